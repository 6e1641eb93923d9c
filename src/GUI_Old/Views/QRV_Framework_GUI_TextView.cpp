#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"

#include "Core/QRV_Framework_Assert.h"
#include "GUI_Old/Builder/QRV_Geometry.h"
#include "Platform/Foundation/QRV_ClockTimer.h"

#include <QtGui/QAbstractTextDocumentLayout>

#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QScrollBar>

#include <cmath>
#include <functional>
#include <memory>

QRV_Framework_GUI_TextView::QRV_Framework_GUI_TextView(QWidget* parent) : QTextEdit(parent) {
    setFrameStyle(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    document()->setDocumentMargin(0);
    setBackgroundColor(QColor());
    setEditable(false);
    setSelectable(false);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] {
        if (m_centerVertical) centerVertically();
    });
    connect(document(), &QTextDocument::contentsChange, this, [this] { m_showsSetString = false; });
}

QRV_Framework_GUI_TextView::~QRV_Framework_GUI_TextView() {
    ClearTimer();
}

void QRV_Framework_GUI_TextView::setString(const QString& string) {
    ClearTimer();
    QString text;
    QString toolTip;
    QRV_Framework_SplitToolTippedString(string, &text, &toolTip);
    // The status redraws set most texts to what they already show (a speed of 0, the same state): a
    // read-only text that nothing has changed since the same string was set is neither set nor laid out
    // again.
    const QTextCursor cursor = textCursor();
    const bool unchanged = m_showsSetString && text == m_setString && isReadOnly() &&
                           cursor.position() == 0 && !cursor.hasSelection() &&
                           verticalScrollBar()->value() == 0 && horizontalScrollBar()->value() == 0;
    if (!unchanged) {
        const Qt::Alignment alignment = this->alignment();
        layOutOnceAfter([&] {
            setPlainText(text);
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
    QTextEdit::setToolTip(toolTip.isNull() ? m_defaultToolTip : plainTip);
    m_showingToolTip = false;
}

void QRV_Framework_GUI_TextView::setToolTip(const QString& toolTip) {
    // The ToolTipChange event keeps it as the default.
    QTextEdit::setToolTip(toolTip);
}

bool QRV_Framework_GUI_TextView::event(QEvent* event) {
    // A tool tip set from outside (the builder sets it through QWidget) is the default tool tip.
    if (event->type() == QEvent::ToolTipChange && !m_showingToolTip) m_defaultToolTip = toolTip();
    return QTextEdit::event(event);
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
    QTextEdit::resizeEvent(event);
    if (m_centerVertical) centerVertically();
}

void QRV_Framework_GUI_TextView::centerVertically() {
    // The same inset above and below the text, as large as the room left over; negative when the text is
    // taller than the view, so that it overflows both edges alike.
    const double used = document()->documentLayout()->documentSize().height();
    const int inset = int(std::floor((height() - used) / 2));
    setViewportMargins(0, inset, 0, inset);
}

void QRV_Framework_GUI_TextView::setEditable(bool editable) {
    setReadOnly(!editable);
    QRV_Framework_Text_PassClicksWhenInert(this);
}

void QRV_Framework_GUI_TextView::setSelectable(bool selectable) {
    Qt::TextInteractionFlags flags = textInteractionFlags();
    flags.setFlag(Qt::TextSelectableByMouse, selectable);
    flags.setFlag(Qt::TextSelectableByKeyboard, selectable);
    setTextInteractionFlags(flags);
    QRV_Framework_Text_PassClicksWhenInert(this);
}

void QRV_Framework_GUI_TextView::setBackgroundColor(const QColor& color) {
    m_background = color;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, color.isValid() ? color : QColor(Qt::transparent));
    // The view's own surface too: a centred text's viewport does not cover all of it.
    palette.setColor(QPalette::Window, color.isValid() ? color : QColor(Qt::transparent));
    setPalette(palette);
    viewport()->setAutoFillBackground(color.isValid());
    setAutoFillBackground(color.isValid());
}

void QRV_Framework_GUI_TextView::setTextColor(const QColor& color) {
    m_showsSetString = false;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, color);
    setPalette(palette);
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    QTextCharFormat format;
    format.setForeground(color);
    all.mergeCharFormat(format);
    QTextEdit::setTextColor(color);
}

void QRV_Framework_GUI_TextView::setAlignment(Qt::Alignment alignment) {
    m_showsSetString = false;
    layOutOnceAfter([&] { mergeAlignment(alignment); });
}

void QRV_Framework_GUI_TextView::mergeAlignment(Qt::Alignment alignment) {
    QTextCursor all(document());
    all.beginEditBlock();
    all.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setAlignment(alignment);
    all.mergeBlockFormat(format);
    // The view's own cursor carries the alignment into text typed or inserted later.
    QTextCursor cursor = textCursor();
    cursor.mergeBlockFormat(format);
    setTextCursor(cursor);
    all.endEditBlock();
}

void QRV_Framework_GUI_TextView::layOutOnceAfter(const std::function<void()>& change) {
    // A window's texts are most of what building it costs, and QTextEdit lays a text out after every
    // change while its document has a page size. Without one the changes are only recorded; the text
    // is then laid out once, for the width the view gives it, as QTextEdit itself does after a new
    // alignment or wrap width.
    document()->setPageSize(QSizeF(0, 0));
    change();
    if (!m_settingUp) setLineWrapColumnOrWidth(lineWrapColumnOrWidth());
}

void QRV_Framework_GUI_TextView::beginSetUp() {
    m_settingUp = true;
    document()->setPageSize(QSizeF(0, 0));
}

void QRV_Framework_GUI_TextView::endSetUp() {
    m_settingUp = false;
    setLineWrapColumnOrWidth(lineWrapColumnOrWidth());
    // The layout reports no new document size when the text is as tall as before.
    if (m_centerVertical) centerVertically();
}

void QRV_Framework_GUI_TextView::sizeToFit() {
    QTextDocument* text = document();
    // The page size comes back as it was: none while the view is set up, so that nothing is laid out again.
    const QSizeF oldPage = text->pageSize();
    text->setTextWidth(-1);
    const QSizeF size(std::ceil(text->idealWidth()) + 1, std::ceil(text->size().height()));
    text->setPageSize(oldPage);
    QRV_Geometry::setFrameSize(this, size);
}

void QRV_Framework_Text_PassClicksWhenInert(QTextEdit* text) {
    if (!text) return;
    const bool inert = text->isReadOnly() && !(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    text->setAttribute(Qt::WA_TransparentForMouseEvents, inert);
    text->viewport()->setAttribute(Qt::WA_TransparentForMouseEvents, inert);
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
