#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"

#include "GUI_Old/Builder/QRV_Geometry.h"

#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

#include <cmath>

QRV_Framework_GUI_TextView::QRV_Framework_GUI_TextView(QWidget* parent) : QTextEdit(parent) {
    setFrameStyle(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    document()->setDocumentMargin(0);
    setBackgroundColor(QColor());
    setEditable(false);
    setSelectable(false);
}

QRV_Framework_GUI_TextView::~QRV_Framework_GUI_TextView() = default;

void QRV_Framework_GUI_TextView::setString(const QString& text) {
    const Qt::Alignment alignment = this->alignment();
    setPlainText(text);
    setAlignment(alignment);
}

void QRV_Framework_GUI_TextView::QRV_Framework_GUI_TextView_SetHTML(const QByteArray& html) {
    setHtml(QString::fromUtf8(html));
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
    setPalette(palette);
    viewport()->setAutoFillBackground(color.isValid());
    setAutoFillBackground(false);
}

void QRV_Framework_GUI_TextView::setTextColor(const QColor& color) {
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
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setAlignment(alignment);
    all.mergeBlockFormat(format);
    QTextEdit::setAlignment(alignment);
}

void QRV_Framework_GUI_TextView::sizeToFit() {
    QTextDocument* text = document();
    const double oldWidth = text->textWidth();
    text->setTextWidth(-1);
    const QSizeF size(std::ceil(text->idealWidth()) + 1, std::ceil(text->size().height()));
    text->setTextWidth(oldWidth);
    QRV_Geometry::setFrameSize(this, size);
}

void QRV_Framework_Text_PassClicksWhenInert(QTextEdit* text) {
    if (!text) return;
    const bool inert = text->isReadOnly() && !(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    text->setAttribute(Qt::WA_TransparentForMouseEvents, inert);
    text->viewport()->setAttribute(Qt::WA_TransparentForMouseEvents, inert);
}
