// The read-only text of the skinned windows: plain text or HTML, optionally with a background, sized to
// its text by the builder. A text object that can be neither edited nor selected lets clicks pass
// through it to what lies beneath (QRV_Framework_Text_PassClicksWhenInert).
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
#include <QtWidgets/QTextEdit>

#include <functional>

class QRV_ClockTimer;

class QRV_Framework_GUI_TextView : public QTextEdit, public QRV_FitsContent {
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
    void setEditable(bool editable);
    void setSelectable(bool selectable);
    // No colour: no background.
    void setBackgroundColor(const QColor& color);
    QColor backgroundColor() const { return m_background; }
    void setTextColor(const QColor& color);
    void setAlignment(Qt::Alignment alignment);

    // The size of the text, laid out without wrapping.
    void sizeToFit() override;

    // Between the two the text is not laid out: a new view's properties are only recorded, and the text
    // is laid out once at the end, for the view's width. sizeToFit still measures the text meanwhile.
    void beginSetUp();
    void endSetUp();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void StringTimerFire(QRV_ClockTimer* timer);
    void centerVertically();
    // Sets the alignment of every paragraph and of the view's cursor, without laying the text out.
    void mergeAlignment(Qt::Alignment alignment);
    // Makes the change and then lays the text out once for the view's width.
    void layOutOnceAfter(const std::function<void()>& change);

    QString m_defaultToolTip;
    QRV_ClockTimer* m_stringTimer = nullptr;
    QString m_timedString;
    bool m_centerVertical = false;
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

// Clicks pass through a text object that is neither editable nor selectable; they reach it otherwise.
void QRV_Framework_Text_PassClicksWhenInert(QTextEdit* text);
