#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"

#include "Core/QRV_Framework_Assert.h"
#include "GUI_Old/Builder/QRV_Geometry.h"
#include "Platform/Foundation/QRV_ClockTimer.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QAccessible>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>

#include <cmath>
#include <functional>
#include <memory>

namespace {

// Clicks pass through a text that is neither editable nor selectable; they reach it otherwise.
void passClicksWhenInert(QTextEdit* text) {
    const bool inert = text->isReadOnly() && !(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    text->setAttribute(Qt::WA_TransparentForMouseEvents, inert);
    text->viewport()->setAttribute(Qt::WA_TransparentForMouseEvents, inert);
}

// What assistive technology reads of a text the view draws itself: a static text whose name is the text
// (unless a name was given), as a read-only QTextEdit told it. An editor, once made, speaks for itself.
class TextViewAccessible : public QAccessibleWidget {
public:
    explicit TextViewAccessible(QWidget* view) : QAccessibleWidget(view, QAccessible::StaticText) {}
    QString text(QAccessible::Text kind) const override {
        QString text = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Name && text.isEmpty())
            text = static_cast<const QRV_Framework_GUI_TextView*>(widget())->toPlainText();
        return text;
    }
};

QAccessibleInterface* textViewAccessible(const QString& className, QObject* object) {
    if (className != QLatin1String("QRV_Framework_GUI_TextView") || !object || !object->isWidgetType())
        return nullptr;
    return new TextViewAccessible(static_cast<QWidget*>(object));
}

} // namespace

// The editor's viewport margins place a centred text; they are the scroll area's to set.
class QRV_Framework_GUI_TextView::Editor : public QTextEdit {
public:
    using QTextEdit::QTextEdit;
    using QTextEdit::setViewportMargins;
};

QRV_Framework_GUI_TextView::QRV_Framework_GUI_TextView(QWidget* parent) : QWidget(parent) {
    static const bool accessible = (QAccessible::installFactory(textViewAccessible), true);
    Q_UNUSED(accessible);
    m_document = new QTextDocument(this);
    m_document->setDocumentMargin(0);
    // As QTextEdit: nothing is laid out until the text has a width.
    m_document->setPageSize(QSizeF(0, 0));
    m_document->documentLayout()->setPaintDevice(this);
    m_document->setDefaultFont(font());
    // QTextEdit's wrapping: at word boundaries only.
    QTextOption option = m_document->defaultTextOption();
    option.setWrapMode(QTextOption::WordWrap);
    m_document->setDefaultTextOption(option);
    setFocusPolicy(Qt::NoFocus);
    setBackgroundColor(QColor());
    passClicksWhenInert();
    connect(m_document->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] {
        if (m_growsUpwards) fitHeightUpwards();
        if (m_centerVertical) centerVertically();
    });
    connect(m_document->documentLayout(), &QAbstractTextDocumentLayout::update, this, [this] {
        if (!m_editor) update();
    });
    connect(m_document, &QTextDocument::contentsChange, this, [this] { m_showsSetString = false; });
    connect(m_document, &QTextDocument::contentsChanged, this, &QRV_Framework_GUI_TextView::textChanged);
    connect(m_document, &QTextDocument::contentsChanged, this, [this] {
        if (!QAccessible::isActive()) return;
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    });
}

QRV_Framework_GUI_TextView::~QRV_Framework_GUI_TextView() {
    ClearTimer();
    // The editor shows the document but does not own it: it goes first.
    delete m_editor;
    m_editor = nullptr;
}

QTextEdit* QRV_Framework_GUI_TextView::editor() {
    if (m_editor) return m_editor;
    const Qt::Alignment alignment = this->alignment();
    auto* editor = new Editor(this);
    editor->setFrameStyle(QFrame::NoFrame);
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->viewport()->setAutoFillBackground(m_background.isValid());
    editor->setDocument(m_document);
    if (!m_wraps) editor->setLineWrapMode(QTextEdit::NoWrap);
    m_document->documentLayout()->setPaintDevice(editor->viewport());
    editor->setReadOnly(isReadOnly());
    editor->setTextInteractionFlags(m_interaction);
    editor->setCurrentCharFormat(m_insertionFormat);
    m_editor = editor;
    {
        // Text typed later takes the alignment the text has.
        QTextCursor cursor = editor->textCursor();
        QTextBlockFormat format;
        format.setAlignment(alignment);
        cursor.mergeBlockFormat(format);
        editor->setTextCursor(cursor);
    }
    editor->setGeometry(rect());
    editor->setViewportMargins(0, m_inset, 0, m_inset);
    if (!m_settingUp) layOut();
    passClicksWhenInert();
    editor->show();
    // Keyboard focus goes to the editor, which takes the typing.
    setFocusProxy(editor);
    setFocusPolicy(editor->focusPolicy());
    return editor;
}

QWidget* QRV_Framework_GUI_TextView::viewport() const {
    return m_editor ? m_editor->viewport() : const_cast<QRV_Framework_GUI_TextView*>(this);
}

QString QRV_Framework_GUI_TextView::toPlainText() const {
    // An editor shows the same document.
    return m_document->toPlainText();
}

QString QRV_Framework_GUI_TextView::toHtml() const {
    return m_document->toHtml();
}

void QRV_Framework_GUI_TextView::setPlainText(const QString& text) {
    layOutOnceAfter([&] { replaceText(text, false); });
}

void QRV_Framework_GUI_TextView::setHtml(const QString& html) {
    layOutOnceAfter([&] { replaceText(html, true); });
}

void QRV_Framework_GUI_TextView::clear() {
    setPlainText(QString());
}

void QRV_Framework_GUI_TextView::replaceText(const QString& text, bool html) {
    if (m_editor) {
        if (html)
            m_editor->setHtml(text);
        else
            m_editor->setPlainText(text);
        return;
    }
    // As QTextEdit: a new text is no step to undo, and plain text takes the format text typed later
    // would take, in one edit.
    const bool undo = m_document->isUndoRedoEnabled();
    m_document->setUndoRedoEnabled(false);
    if (html) {
        m_document->setHtml(text);
    } else {
        QTextCursor format(m_document);
        format.beginEditBlock();
        m_document->setPlainText(text);
        format.select(QTextCursor::Document);
        format.setCharFormat(m_insertionFormat);
        format.endEditBlock();
    }
    m_document->setUndoRedoEnabled(undo);
}

void QRV_Framework_GUI_TextView::setString(const QString& string) {
    ClearTimer();
    QString text;
    QString toolTip;
    QRV_Framework_SplitToolTippedString(string, &text, &toolTip);
    // The status redraws set most texts to what they already show (a speed of 0, the same state): a
    // read-only text that nothing has changed since the same string was set is neither set nor laid out
    // again.
    bool unchanged = m_showsSetString && text == m_setString && isReadOnly();
    if (unchanged && m_editor) {
        const QTextCursor cursor = m_editor->textCursor();
        unchanged = cursor.position() == 0 && !cursor.hasSelection() &&
                    m_editor->verticalScrollBar()->value() == 0 &&
                    m_editor->horizontalScrollBar()->value() == 0;
    }
    if (!unchanged) {
        const Qt::Alignment alignment = this->alignment();
        layOutOnceAfter([&] {
            replaceText(text, false);
            mergeAlignment(alignment);
        });
        m_setString = text;
        m_showsSetString = true;
    }
    m_showingToolTip = true;
    // The text, tool tip and all, may come from outside (a message, a server): Qt shows a tool tip that
    // looks like markup as rich text, so such a one is handed over as the rich text of its plain text.
    const QString plainTip = toolTip.isEmpty() || !Qt::mightBeRichText(toolTip)
                                 ? toolTip
                                 : Qt::convertFromPlainText(toolTip, Qt::WhiteSpaceNormal);
    QWidget::setToolTip(toolTip.isNull() ? m_defaultToolTip : plainTip);
    m_showingToolTip = false;
}

void QRV_Framework_GUI_TextView::setToolTip(const QString& toolTip) {
    // The ToolTipChange event keeps it as the default.
    QWidget::setToolTip(toolTip);
}

bool QRV_Framework_GUI_TextView::event(QEvent* event) {
    // A tool tip set from outside (the builder sets it through QWidget) is the default tool tip.
    if (event->type() == QEvent::ToolTipChange && !m_showingToolTip) m_defaultToolTip = toolTip();
    return QWidget::event(event);
}

void QRV_Framework_GUI_TextView::changeEvent(QEvent* event) {
    // As QTextEdit: the view's font is the text's default font (an editor, a child, is told as well).
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange)
        m_document->setDefaultFont(font());
    QWidget::changeEvent(event);
}

void QRV_Framework_GUI_TextView::paintEvent(QPaintEvent* event) {
    if (m_editor) return;
    QPainter painter(this);
    const QRect area = event->rect();
    painter.setClipRect(area);
    painter.translate(0, m_inset);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    context.clip = QRectF(area.translated(0, -m_inset));
    m_document->documentLayout()->draw(&painter, context);
}

void QRV_Framework_GUI_TextView::QRV_Framework_GUI_TextView_SetHTML(const QByteArray& html) {
    ClearTimer();
    setHtml(QString::fromUtf8(html));
}

void QRV_Framework_GUI_TextView::SetTimer(double seconds, const QString& string) {
    ClearTimer();
    m_timedString = string.isNull() ? QStringLiteral("") : string;
    // The timer tells which timer fired, so that a stale one is caught.
    auto self = std::make_shared<QRV_ClockTimer*>(nullptr);
    m_stringTimer = *self = new QRV_ClockTimer([this, self] { StringTimerFire(*self); }, this);
    m_stringTimer->startIn(std::max<qint64>(0, qint64(std::llround(seconds * 1000))));
}

void QRV_Framework_GUI_TextView::ClearTimer() {
    if (!m_stringTimer) return;
    m_stringTimer->stop();
    m_stringTimer->deleteLater();
    m_stringTimer = nullptr;
}

void QRV_Framework_GUI_TextView::StringTimerFire(QRV_ClockTimer* timer) {
    QRV_Assert(timer == m_stringTimer);
    ClearTimer();
    setString(m_timedString);
}

void QRV_Framework_GUI_TextView::SetCenterVertical(bool center) {
    m_centerVertical = center;
    if (center) centerVertically();
}

void QRV_Framework_GUI_TextView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_editor)
        m_editor->setGeometry(rect());
    else if (!m_settingUp && m_document->pageSize().width() != width())
        layOut();
    if (m_growsUpwards && geometry() != m_grown) fitHeightUpwards();
    if (m_centerVertical) centerVertically();
}

void QRV_Framework_GUI_TextView::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (m_growsUpwards && geometry() != m_grown) fitHeightUpwards();
}

void QRV_Framework_GUI_TextView::SetGrowsUpwards(bool grows) {
    if (grows == m_growsUpwards) return;
    m_growsUpwards = grows;
    if (grows) {
        m_grown = QRect();
        fitHeightUpwards();
    } else if (!m_grown.isNull() && geometry() == m_grown) {
        setGeometry(m_placed);
    }
}

int QRV_Framework_GUI_TextView::neededHeight() const {
    // Laid out at the view's width (no width yet: nothing is laid out, and the text needs nothing).
    const int text = int(std::ceil(m_document->documentLayout()->documentSize().height()));
    if (!m_editor) return text;
    const QMargins margins = m_editor->contentsMargins();
    return text + margins.top() + margins.bottom();
}

void QRV_Framework_GUI_TextView::fitHeightUpwards() {
    if (geometry() != m_grown) m_placed = geometry();
    QRect place = m_placed;
    // While the view is set up its text is not laid out: it keeps its place until it is.
    const int needed = m_settingUp ? 0 : neededHeight();
    if (needed > place.height()) place.setTop(std::max(0, place.bottom() + 1 - needed));
    m_grown = place;
    if (geometry() != place) setGeometry(place);
    // Over the neighbours it now reaches into (a panel's lower edge above a status line).
    if (place != m_placed) raise();
}

void QRV_Framework_GUI_TextView::centerVertically() {
    // The same inset above and below the text, as large as the room left over; negative when the text is
    // taller than the view, so that it overflows both edges alike.
    const double used = m_document->documentLayout()->documentSize().height();
    placeText(int(std::floor((height() - used) / 2)));
}

void QRV_Framework_GUI_TextView::placeText(int inset) {
    m_inset = inset;
    if (m_editor)
        m_editor->setViewportMargins(0, inset, 0, inset);
    else
        update();
}

void QRV_Framework_GUI_TextView::setEditable(bool editable) {
    if (editable) {
        // As QTextEdit made editable: typing and selecting with mouse and keyboard.
        setTextInteractionFlags(Qt::TextEditorInteraction);
    } else {
        setTextInteractionFlags(m_interaction & ~Qt::TextInteractionFlags(Qt::TextEditable));
    }
}

void QRV_Framework_GUI_TextView::setSelectable(bool selectable) {
    Qt::TextInteractionFlags flags = m_interaction;
    flags.setFlag(Qt::TextSelectableByMouse, selectable);
    flags.setFlag(Qt::TextSelectableByKeyboard, selectable);
    setTextInteractionFlags(flags);
}

void QRV_Framework_GUI_TextView::setTextInteractionFlags(Qt::TextInteractionFlags flags) {
    m_interaction = flags;
    if (flags != Qt::NoTextInteraction) editor();
    if (m_editor) {
        m_editor->setReadOnly(isReadOnly());
        m_editor->setTextInteractionFlags(flags);
        setFocusPolicy(m_editor->focusPolicy());
    }
    passClicksWhenInert();
}

bool QRV_Framework_GUI_TextView::isReadOnly() const {
    return !(m_interaction & Qt::TextEditable);
}

void QRV_Framework_GUI_TextView::passClicksWhenInert() {
    const bool inert = isReadOnly() && !(m_interaction & Qt::TextSelectableByMouse);
    setAttribute(Qt::WA_TransparentForMouseEvents, inert);
    if (m_editor) ::passClicksWhenInert(m_editor);
}

void QRV_Framework_GUI_TextView::setBackgroundColor(const QColor& color) {
    m_background = color;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, color.isValid() ? color : QColor(Qt::transparent));
    // The view's own surface too: a centred text's editor viewport does not cover all of it.
    palette.setColor(QPalette::Window, color.isValid() ? color : QColor(Qt::transparent));
    setPalette(palette);
    if (m_editor) m_editor->viewport()->setAutoFillBackground(color.isValid());
    setAutoFillBackground(color.isValid());
}

void QRV_Framework_GUI_TextView::setTextColor(const QColor& color) {
    m_showsSetString = false;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, color);
    setPalette(palette);
    QTextCursor all(m_document);
    all.select(QTextCursor::Document);
    QTextCharFormat format;
    format.setForeground(color);
    all.mergeCharFormat(format);
    m_insertionFormat.setForeground(color);
    if (m_editor) m_editor->setTextColor(color);
}

QColor QRV_Framework_GUI_TextView::textColor() const {
    return m_editor ? m_editor->textColor() : m_insertionFormat.foreground().color();
}

void QRV_Framework_GUI_TextView::setWrapping(bool wraps) {
    m_wraps = wraps;
    if (m_editor) {
        m_editor->setLineWrapMode(wraps ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
        return;
    }
    // The page keeps the view's width, so that an alignment still places the line in the view.
    QTextOption option = m_document->defaultTextOption();
    option.setWrapMode(wraps ? QTextOption::WordWrap : QTextOption::NoWrap);
    layOutOnceAfter([&] { m_document->setDefaultTextOption(option); });
}

void QRV_Framework_GUI_TextView::setAlignment(Qt::Alignment alignment) {
    m_showsSetString = false;
    layOutOnceAfter([&] { mergeAlignment(alignment); });
}

Qt::Alignment QRV_Framework_GUI_TextView::alignment() const {
    // As QTextEdit: the alignment where text would be typed, the start of a text not yet edited.
    return m_editor ? m_editor->alignment() : m_document->firstBlock().blockFormat().alignment();
}

void QRV_Framework_GUI_TextView::mergeAlignment(Qt::Alignment alignment) {
    QTextCursor all(m_document);
    all.beginEditBlock();
    all.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setAlignment(alignment);
    all.mergeBlockFormat(format);
    // The editor's cursor carries the alignment into text typed or inserted later.
    if (m_editor) {
        QTextCursor cursor = m_editor->textCursor();
        cursor.mergeBlockFormat(format);
        m_editor->setTextCursor(cursor);
    }
    all.endEditBlock();
}

void QRV_Framework_GUI_TextView::layOutOnceAfter(const std::function<void()>& change) {
    // A window's texts are most of what building it costs, and a document lays its text out after
    // every change while it has a page size. Without one the changes are only recorded; the text is
    // then laid out once, for the width the view gives it.
    m_document->setPageSize(QSizeF(0, 0));
    change();
    if (!m_settingUp) layOut();
}

void QRV_Framework_GUI_TextView::layOut() {
    if (m_editor) {
        // QTextEdit lays its text out again for its wrapping, which this keeps.
        m_editor->setLineWrapColumnOrWidth(m_editor->lineWrapColumnOrWidth());
        return;
    }
    // As QTextEdit wrapping at the widget's width: the page is as wide as the view and of any height.
    m_document->setPageSize(QSizeF(width(), -1));
}

void QRV_Framework_GUI_TextView::beginSetUp() {
    m_settingUp = true;
    m_document->setPageSize(QSizeF(0, 0));
}

void QRV_Framework_GUI_TextView::endSetUp() {
    m_settingUp = false;
    layOut();
    // The layout reports no new document size when the text is as tall as before.
    if (m_growsUpwards) fitHeightUpwards();
    if (m_centerVertical) centerVertically();
}

void QRV_Framework_GUI_TextView::sizeToFit() {
    // The page size comes back as it was: none while the view is set up, so that nothing is laid out again.
    const QSizeF oldPage = m_document->pageSize();
    m_document->setTextWidth(-1);
    const QSizeF size(std::ceil(m_document->idealWidth()) + 1, std::ceil(m_document->size().height()));
    m_document->setPageSize(oldPage);
    QRV_Geometry::setFrameSize(this, size);
}

void QRV_Framework_SplitToolTippedString(const QString& string, QString* text, QString* toolTip) {
    static const QString open = QStringLiteral("<TT>");
    static const QString close = QStringLiteral("</TT>");
    const qsizetype start = string.indexOf(open);
    const qsizetype end = string.lastIndexOf(close);
    if (start < 0 || end < 0 || start >= end) {
        *text = string;
        *toolTip = QString();
        return;
    }
    // An empty tool tip between the marks is still a tool tip (not null).
    *toolTip = QString(string.constData() + start + open.size(), end - start - open.size());
    *text = string.left(start) + string.mid(end + close.size());
}
