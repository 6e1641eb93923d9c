/*
 * Keeps four stacked labels as children of the button, one for each state, and swaps which one is
 * visible when the state changes. The mouse and enabled handlers record what happened and call
 * QRV_Framework_Button_UpdateText, which works out the state from the two mouse flags and
 * isEnabled() and leaves the switch to SetText. m_shown must name the one visible label, since
 * SetText hides that one and no other.
 */
#include "GUI_Old/Buttons/QRV_Framework_Button_Custom.h"

#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Builder/QRV_Geometry.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QLabel>

namespace QRV_Framework_Button_Custom_Detail {

// A font's size in points; one point is one device-independent pixel here.
double fontSize(const QFont& font) {
    return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF();
}

void setColor(QLabel* text, const QColor& color) {
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    text->setPalette(palette);
}

} // namespace QRV_Framework_Button_Custom_Detail

using namespace QRV_Framework_Button_Custom_Detail;

QRV_Framework_Button_Custom::QRV_Framework_Button_Custom(QWidget* parent) : QRV_Framework_Button(parent) {
    for (QLabel*& text : m_texts) {
        text = new QLabel;
        text->setAlignment(Qt::AlignCenter);
        text->setAutoFillBackground(false);
        text->setTextFormat(Qt::PlainText);
        // A child of a button would draw in the button's text role; the texts keep their own colour.
        text->setForegroundRole(QPalette::WindowText);
        // The button takes the clicks; the texts only show.
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        QRV_Geometry::addSubview(this, text);
        text->hide();
    }
    setColor(m_texts[int(Look::Disabled)], Qt::gray);
    m_texts[int(Look::Up)]->show();
}

QRV_Framework_Button_Custom::~QRV_Framework_Button_Custom() = default;

void QRV_Framework_Button_Custom::QRV_Framework_Button_Custom_Set_UpText(const QString& text) {
    const QSizeF image = normalImage().isNull() ? QSizeF(0, 0) : normalImage().deviceIndependentSize();
    const double w = image.width(), h = image.height();
    const double p = fontSize(m_texts[int(Look::Up)]->font());
    // A 100 by 40 image with a 12 point font gives y = 14 and height 20. The height comes from the
    // up text's font alone, so after a font change this method has to run again for the frames to
    // follow.
    const QRectF frame(0, (h - p) / 2, w, p + 8);
    QRV_Geometry::setFrame(m_texts[int(Look::Up)], frame);
    QRV_Geometry::setFrame(m_texts[int(Look::Disabled)], frame);
    QRV_Geometry::setFrame(m_texts[int(Look::Over)], frame.translated(5, 5));
    QRV_Geometry::setFrame(m_texts[int(Look::Pressed)], frame.translated(10, 10));
    for (QLabel* view : m_texts)
        view->setText(text);
    // Each call puts the disabled text back to gray, so another disabled colour has to be set
    // afterwards.
    setColor(m_texts[int(Look::Disabled)], Qt::gray);
}

void QRV_Framework_Button_Custom::setLookText(Look look, const QString& text) {
    m_texts[int(look)]->setText(text);
}

QString QRV_Framework_Button_Custom::lookText(Look look) const {
    return m_texts[int(look)]->text();
}

QColor QRV_Framework_Button_Custom::lookColor(Look look) const {
    return m_texts[int(look)]->palette().color(QPalette::WindowText);
}

void QRV_Framework_Button_Custom::setTextColor(Look look, const QColor& color) {
    setColor(m_texts[int(look)], color);
}

void QRV_Framework_Button_Custom::setTextFont(Look look, const QFont& font) {
    // Kept apart from the label's own font so that lookFont can tell a font set here from the
    // default, for which it stays empty.
    m_fonts[int(look)] = font;
    m_texts[int(look)]->setFont(font);
}

void QRV_Framework_Button_Custom::setTextsFont(const QFont& font) {
    for (int look = 0; look < 4; ++look)
        setTextFont(Look(look), font);
}

bool QRV_Framework_Button_Custom::SetText(Look look) {
    if (look == m_shown) return false;
    QRV_Log(QRV_Log_Trace, "SetText: %@", m_texts[int(look)]->text());
    m_texts[int(m_shown)]->hide();
    m_texts[int(look)]->show();
    m_shown = look;
    return true;
}

void QRV_Framework_Button_Custom::QRV_Framework_Button_UpdateText() {
    // Over is what remains for an enabled button with the mouse inside and not pressed. If
    // mouseExited comes during a press, Up is shown, and Pressed again after mouseEntered, as
    // m_mousePressed lasts until the release.
    Look look = Look::Over;
    if (!isEnabled())
        look = Look::Disabled;
    else if (!m_mouseEntered)
        look = Look::Up;
    else if (m_mousePressed)
        look = Look::Pressed;
    if (SetText(look)) update();
}

void QRV_Framework_Button_Custom::mouseEntered() {
    QRV_Log(QRV_Log_Trace, "mouseEntered: ");
    m_mouseEntered = true;
    QRV_Framework_Button_UpdateText();
}

void QRV_Framework_Button_Custom::mouseExited() {
    QRV_Log(QRV_Log_Trace, "mouseExited: ");
    m_mouseEntered = false;
    QRV_Framework_Button_UpdateText();
}

void QRV_Framework_Button_Custom::mousePressEvent(QMouseEvent* event) {
    QRV_Log(QRV_Log_Trace, "mouseDown: ");
    m_mousePressed = true;
    QRV_Framework_Button_UpdateText();
    // The press still reaches the button, so that the release inside sends the action.
    QRV_Framework_Button::mousePressEvent(event);
}

void QRV_Framework_Button_Custom::mouseReleaseEvent(QMouseEvent* event) {
    QRV_Log(QRV_Log_Trace, "mouseUp: ");
    // Cleared before the base class handles the release, so that an action it sends finds the text
    // already out of its pressed state.
    m_mousePressed = false;
    QRV_Framework_Button_UpdateText();
    QRV_Framework_Button::mouseReleaseEvent(event);
}

void QRV_Framework_Button_Custom::changeEvent(QEvent* event) {
    QRV_Framework_Button::changeEvent(event);
    // Qt sends this event after the change, so isEnabled() already gives the new value.
    if (event->type() == QEvent::EnabledChange) QRV_Framework_Button_UpdateText();
}
