/*
 * Builds the label as a second widget in the button's own superview and keeps it in step with the
 * button. ApplyLabel turns a description into text, font, size, side and alignment, then
 * PlaceLabel computes the position from the two frames. As the label is a sibling and not a child,
 * Qt passes nothing on to it: the move, resize, enabled and visibility overrides do so, after the
 * base class has handled the change. A label made before the button has a superview stays hidden
 * until AddToSuperview.
 */
#include "GUI_Old/Buttons/QRV_Framework_GUI_LabelledButton.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Attributes.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_PList.h"
#include "GUI_Old/Builder/QRV_Framework_Keys.h"
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/Buttons/QRV_Framework_HiddenButton.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtWidgets/QApplication>

#include <cmath>

namespace QRV_Framework_GUI_LabelledButton_Detail {

// The wrap width when a description gives none, wide enough that a label in practice breaks only
// at its own line breaks.
constexpr double UnlimitedWidth = 10000;

// Gives a null string for a missing or non-string value, which lets ApplyLabel tell a missing
// Position from a wrong one.
QString lowerText(const QVariantMap& description, const char* key) {
    const QVariant value = description.value(QLatin1String(key));
    return QRV::isString(value) ? value.toString().toLower() : QString();
}

} // namespace QRV_Framework_GUI_LabelledButton_Detail

using namespace QRV_Framework_GUI_LabelledButton_Detail;

QRV_Framework_GUI_LabelledButton::QRV_Framework_GUI_LabelledButton(QWidget* parent) : QRV_Button(parent) {}

// m_label is a QPointer, so it is null here, and the delete does nothing, if the superview has
// already destroyed the label.
QRV_Framework_GUI_LabelledButton::~QRV_Framework_GUI_LabelledButton() {
    // The label lives in the superview beside the button; it goes with the button.
    delete m_label.data();
}

void QRV_Framework_GUI_LabelledButton::AddLabel(const QVariantMap& label) {
    m_labelDict = label;
    ApplyLabel(m_labelDict);
}

void QRV_Framework_GUI_LabelledButton::ChangeLabel(const QString& text) {
    // Works on a copy: m_labelDict keeps its original text, and labelDescription still returns
    // that after a change.
    QVariantMap description = m_labelDict;
    description.insert(QStringLiteral("Contents"), text);
    ApplyLabel(description);
}

void QRV_Framework_GUI_LabelledButton::ApplyLabel(const QVariantMap& description) {
    QRV_Log(QRV_Log_Trace, "ApplyLabel: %@", QVariant(description));
    const QVariant contents = description.value(QStringLiteral("Contents"));
    const QString text =
        QRV::isString(contents) ? QRV_Framework_LocalizedString(contents.toString()) : QString();
    // With a null text no label is made, and an existing one keeps its text and size, but side and
    // alignment below are still applied.
    if (!text.isNull()) {
        if (!m_label) {
            m_label = new QRV_Framework_HiddenButton;
            m_label->QRV_setTarget(this);
            m_label->QRV_setAction(&LabelAction);
            m_label->setEnabled(isEnabled());
            // Until the button is in a view, the label waits hidden (shown alone it would be a window).
            if (parentWidget()) {
                QRV_Framework_GUI_AddSubview(parentWidget(), m_label);
                m_label->setHidden(isHidden());
            } else {
                m_label->hide();
            }
        }
        QFont font = QApplication::font();
        font.setPixelSize(int(QRV_Framework_GUI_SystemFontSize()));
        m_label->setFont(font);
        m_label->setTextAlignment(QRV_Framework_GUI_QtAlignment(QRV_Framework_GetMyObjectAlignment(
            QRV_Framework_GUI_objectForKey(description, QStringLiteral("Alignment")),
            QRV_TextAlignment::Left)));
        if (const auto shortcut = QRV_Framework_GUI_ParseLabelForShortcut(text)) {
            m_label->setAttributedTitle(shortcut->label);
            QRV_Framework_Keys_SetKeyEquivalent(this, shortcut->key);
        } else {
            m_label->setTitle(text);
        }
        const QVariant width = description.value(QStringLiteral("Width"));
        const QSizeF measured =
            m_label->measureTitle(QRV::isNumber(width) ? QRV::toDouble(width) : UnlimitedWidth);
        // Font and title have to be set before measuring. A text of 57.3 by 14.2 gives a frame of
        // 62 by 15; painting takes the 4 points off again and wraps at 58, no narrower than
        // measured, so the lines break alike.
        QRV_Geometry::setFrameSize(m_label,
                                   QSizeF(std::ceil(measured.width()) + 4, std::ceil(measured.height())));
        m_label->repaint();
    }

    const QString position = lowerText(description, "Position");
    m_position = LabelRight;
    if (position == QLatin1String("left")) {
        m_position = LabelLeft;
    } else if (!position.isNull() && position != QLatin1String("right")) {
        // Descriptions arrive with updates: a bad side is refused, never fatal.
        QRV_Framework_SkinnedGUI_FormatError(QStringLiteral("Label Position is neither left nor right"),
                                             description.value(QStringLiteral("Position")));
    }
    const QString align = lowerText(description, "Align");
    // Unlike a bad Position, an unknown Align is taken as top without an error.
    m_align = align == QLatin1String("center")   ? AlignCenter
              : align == QLatin1String("bottom") ? AlignBottom
                                                 : AlignTop;
    PlaceLabel();
}

void QRV_Framework_GUI_LabelledButton::PlaceLabel() {
    if (!m_label) return;
    const QRectF button = QRV_Geometry::frame(this);
    const QSizeF label = QRV_Geometry::frame(m_label).size();
    QPointF origin(m_position == LabelLeft ? button.x() - label.width() : button.x() + button.width(), 0);
    // The y axis points up here. For a button at y = 100 with height 18 and a label of height 30,
    // top gives 88, center 94 and bottom 100.
    switch (m_align) {
    case AlignTop:
        origin.setY(button.y() + button.height() - label.height());
        break;
    case AlignCenter:
        origin.setY(button.y() + (button.height() - label.height()) / 2);
        break;
    case AlignBottom:
        origin.setY(button.y());
        break;
    }
    // Taken from m_labelDict because moves and resizes come here with no description at hand;
    // without a usable offset nothing is shifted.
    if (const auto offset = ParseLocation(m_labelDict.value(QStringLiteral("Offset")))) origin += *offset;
    QRV_Geometry::setFrameOrigin(m_label, origin);
}

void QRV_Framework_GUI_LabelledButton::AddToSuperview(QWidget* view) {
    QRV_Framework_GUI_AddSubview(view, this);
    if (!m_label) return;
    const bool hidden = isHidden();
    QRV_Framework_GUI_AddSubview(view, m_label);
    m_label->setHidden(hidden);
    PlaceLabel();
}

// show(), hide() and setHidden() all come through this virtual method, so the label follows each
// of them.
void QRV_Framework_GUI_LabelledButton::setVisible(bool visible) {
    QRV_Button::setVisible(visible);
    // A label without a superview would become a window of its own if shown.
    if (m_label && (m_label->parentWidget() || !visible)) m_label->setVisible(visible);
}

void QRV_Framework_GUI_LabelledButton::LabelAction(QObject* button, QObject* sender) {
    auto* labelled = qobject_cast<QRV_Framework_GUI_LabelledButton*>(button);
    QRV_Assert(labelled && sender == labelled->m_label.data());
    labelled->click();
}

void QRV_Framework_GUI_LabelledButton::moveEvent(QMoveEvent* event) {
    QRV_Button::moveEvent(event);
    PlaceLabel();
}

void QRV_Framework_GUI_LabelledButton::resizeEvent(QResizeEvent* event) {
    QRV_Button::resizeEvent(event);
    PlaceLabel();
}

void QRV_Framework_GUI_LabelledButton::changeEvent(QEvent* event) {
    QRV_Button::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && m_label) m_label->setEnabled(isEnabled());
}
