// The read-only text of the skinned windows: plain text or HTML, optionally with a background, sized to
// its text by the builder. A text object that can be neither edited nor selected lets clicks pass
// through it to what lies beneath.
//
// Most texts are only shown: the view draws its document itself, which costs a fraction of a text edit
// (a window is built with about fifty texts before its first paint). A text made editable, selectable
// or otherwise interactive, or whose editor is asked for, gets a QTextEdit over the whole view that shows
// the same document; from then on the editor draws it and takes the input.
//
// A text may bring its own tool tip between "<TT>" and "</TT>" (QRV_Framework_SplitToolTippedString);
// without one the view shows its default tool tip (the one last set with setToolTip). A timed text
// replaces the text after a delay on the framework clock; every new text, HTML or timed text cancels the
// one pending, so the last call wins.
#pragma once

#include "GUI_Old/Toolkit/QRV_FitsContent.h"

#include <QtCore/QByteArray>
#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtGui/QTextCharFormat>
#include <QtWidgets/QWidget>

#include <functional>

class QRV_ClockTimer;
class QTextDocument;
class QTextEdit;

class QRV_Framework_GUI_TextView : public QWidget, public QRV_FitsContent {
    Q_OBJECT
public:
    explicit QRV_Framework_GUI_TextView(QWidget* parent = nullptr);
    ~QRV_Framework_GUI_TextView() override;

    // Cancels a timed text; shows the text without its "<TT>" tool tip, which becomes the view's tool tip
    // (the default tool tip when it brings none). A read-only view that still shows the same text, as the
    // last setString left it, keeps its document and layout.
    void setString(const QString& text);
    QString string() const { return toPlainText(); }
    // Keeps the tool tip as the default and shows it.
    void setToolTip(const QString& toolTip);
    QString defaultToolTip() const { return m_defaultToolTip; }
    // Cancels a timed text and shows the HTML (UTF-8 bytes). Only texts of the application's own: outside
    // text is escaped before it is made into HTML.
    void QRV_Framework_GUI_TextView_SetHTML(const QByteArray& html);

    // After the seconds (on the framework clock) the string is shown as by setString (a null string shows
    // an empty text); cancels the timed text pending before.
    void SetTimer(double seconds, const QString& string);
    bool IsTimed() const { return m_stringTimer != nullptr; }
    void ClearTimer();

    // On: the text stands vertically centred in the view (also when it is taller: then it overflows
    // both edges alike). Off: the last placement stays.
    void SetCenterVertical(bool center);
    bool centersVertically() const { return m_centerVertical; }
    // On: a text taller than the view makes it taller upwards, its bottom edge where it was placed (a
    // status line at a window's bottom edge), and raises it over its neighbours; a text that fits gives
    // the placed height back. A placement made from outside later becomes the new one. Off at first.
    void SetGrowsUpwards(bool grows);
    bool growsUpwards() const { return m_growsUpwards; }
    // The height the text needs at the view's width.
    int neededHeight() const;
    void setEditable(bool editable);
    void setSelectable(bool selectable);
    // No colour: no background.
    void setBackgroundColor(const QColor& color);
    QColor backgroundColor() const { return m_background; }
    // The colour of the text shown and of text set or typed later.
    void setTextColor(const QColor& color);
    QColor textColor() const;
    // Off: each paragraph stays one line, cut off at the view's edge (as QTextEdit::NoWrap). On at first.
    void setWrapping(bool wraps);
    // The alignment of every paragraph, and of text set or typed later.
    void setAlignment(Qt::Alignment alignment);
    Qt::Alignment alignment() const;

    // The text as QTextEdit has it: the same document whether or not an editor shows it. Plain and HTML
    // texts set here are laid out at once for the view's width, as QTextEdit lays them out.
    QTextDocument* document() const { return m_document; }
    QString toPlainText() const;
    QString toHtml() const;
    void setPlainText(const QString& text);
    void setHtml(const QString& html);
    void clear();
    bool isReadOnly() const;
    Qt::TextInteractionFlags textInteractionFlags() const { return m_interaction; }
    // Any interaction but none makes the editor.
    void setTextInteractionFlags(Qt::TextInteractionFlags flags);

    // The editor, made now if there is none yet: for what only a text edit does (a cursor, selections,
    // typing, anchors, scrolling, wrapping modes).
    QTextEdit* editor();
    bool hasEditor() const { return m_editor != nullptr; }
    // The widget the text is drawn on: the editor's viewport once there is an editor, the view before.
    QWidget* viewport() const;

    // The size of the text, laid out without wrapping.
    void sizeToFit() override;

    // Between the two the text is not laid out: a new view's properties are only recorded, and the text
    // is laid out once at the end, for the view's width. sizeToFit still measures the text meanwhile.
    void beginSetUp();
    void endSetUp();

signals:
    // The document's contents changed (as QTextEdit::textChanged).
    void textChanged();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class Editor;

    void StringTimerFire(QRV_ClockTimer* timer);
    void centerVertically();
    void fitHeightUpwards();
    void placeText(int inset);
    // Sets the alignment of every paragraph and of the view's cursor, without laying the text out.
    void mergeAlignment(Qt::Alignment alignment);
    // Makes the change and then lays the text out once for the view's width.
    void layOutOnceAfter(const std::function<void()>& change);
    // Lays the document out for the width it is shown at, as QTextEdit does with its viewport's width.
    void layOut();
    // Replaces the text, plain or HTML, as QTextEdit does, without laying it out.
    void replaceText(const QString& text, bool html);
    void passClicksWhenInert();

    QTextDocument* m_document = nullptr;
    Editor* m_editor = nullptr;
    Qt::TextInteractionFlags m_interaction = Qt::NoTextInteraction;
    // What text set or typed later takes (QTextEdit's cursor format and block alignment).
    QTextCharFormat m_insertionFormat;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    // The text's offset from the top while the view draws it (vertical centring).
    int m_inset = 0;
    QString m_defaultToolTip;
    QRV_ClockTimer* m_stringTimer = nullptr;
    QString m_timedString;
    bool m_centerVertical = false;
    bool m_growsUpwards = false;
    // Where the view was placed, and where it stands grown for its text (a geometry other than this one
    // was given from outside).
    QRect m_placed;
    QRect m_grown;
    bool m_wraps = true;
    bool m_showingToolTip = false;
    bool m_settingUp = false;
    // The last string setString showed (without its tool tip), and whether the document still holds
    // just that, as setString left it.
    QString m_setString;
    bool m_showsSetString = false;
    QColor m_background;
};

// Splits a text at its first "<TT>" and its last "</TT>" (upper case): the text between them is the tool
// tip, the text is the string without everything from the "<TT>" to the end of the "</TT>". Without both
// in that order the text is the whole string and the tool tip null.
void QRV_Framework_SplitToolTippedString(const QString& string, QString* text, QString* toolTip);
