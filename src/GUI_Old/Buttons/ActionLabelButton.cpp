/*
 * Shows text as a frameless button that takes no keyboard focus and is refitted whenever setString
 * changes its title.
 */
#include "GUI_Old/Buttons/ActionLabelButton.h"

ActionLabelButton::ActionLabelButton(QWidget* parent) : QRV_Button(parent) {
    setButtonType(MomentaryPushIn);
    setBordered(false);
    setFocusPolicy(Qt::NoFocus);
}

ActionLabelButton::~ActionLabelButton() = default;

void ActionLabelButton::setString(const QString& text) {
    setTitle(text);
    sizeToFit();
}
