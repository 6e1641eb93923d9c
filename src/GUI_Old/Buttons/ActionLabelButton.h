// The object of a "Text" with "Action Label": a borderless button showing the text, whose click clicks
// the control it names. Never in the keyboard loop.
#pragma once

#include "GUI_Old/Toolkit/QRV_Button.h"

class ActionLabelButton : public QRV_Button {
    Q_OBJECT
public:
    explicit ActionLabelButton(QWidget* parent = nullptr);
    ~ActionLabelButton() override;

    // Sets the title and fits the button to it.
    void setString(const QString& text);
};
