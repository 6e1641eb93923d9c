/*
 * Measures and paints the title through one shared text layout. measureTitle and paintEvent both
 * call fill with the same font, alignment and wrap rule, so a widget as wide as the measured text
 * plus both margins breaks its lines as measured. The document is built anew each time and nothing
 * of it is kept.
 */
#include "GUI_Old/Buttons/QRV_Framework_HiddenButton.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QPainter>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

namespace QRV_Framework_HiddenButton_Detail {

constexpr double Margin = 2; // of the 4 points a label is wider than its text, half on each side

void fill(QTextDocument& document, const QRV_Button& button, Qt::Alignment alignment, double width) {
    document.setDocumentMargin(0);
    document.setDefaultFont(button.font());
    QTextOption option(alignment);
    // A word wider than the line is broken inside rather than running out of the label.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(option);
    document.setTextWidth(width);
    QTextCursor cursor(&document);
    if (button.attributedTitle())
        button.attributedTitle()->insertInto(cursor);
    else
        cursor.insertText(button.title());
}

} // namespace QRV_Framework_HiddenButton_Detail

using namespace QRV_Framework_HiddenButton_Detail;

QRV_Framework_HiddenButton::QRV_Framework_HiddenButton(QWidget* parent) : QRV_Button(parent) {
    setBordered(false);
    setButtonType(MomentaryLight);
    setFocusPolicy(Qt::NoFocus);
    setRefusesFirstResponder(true);
}

QRV_Framework_HiddenButton::~QRV_Framework_HiddenButton() = default;

void QRV_Framework_HiddenButton::setTextAlignment(Qt::Alignment alignment) {
    m_alignment = alignment;
    update();
}

QSizeF QRV_Framework_HiddenButton::measureTitle(double wrapWidth) const {
    QTextDocument document;
    fill(document, *this, m_alignment, wrapWidth);
    return QSizeF(document.idealWidth(), document.size().height());
}

void QRV_Framework_HiddenButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QTextDocument document;
    // QTextDocument takes a negative width as no wrapping, so a widget narrower than both margins
    // gets 0.
    fill(document, *this, m_alignment, std::max(0.0, width() - 2 * Margin));
    painter.translate(Margin, 0);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    // The layout draws uncoloured text in the Text role, while the label's colour is in
    // WindowText.
    context.palette.setColor(
        QPalette::Text,
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    document.documentLayout()->draw(&painter, context);
}
