// A radio button drawn by two images, one for selected and one for unselected.
#pragma once

#include "GUI_Old/Buttons/QRV_Framework_GUI_LabelledButton.h"

class QRV_Framework_RadioButton : public QRV_Framework_GUI_LabelledButton {
    Q_OBJECT
public:
    QRV_Framework_RadioButton(const QPixmap& selected, const QPixmap& unselected, QWidget* parent = nullptr);
    ~QRV_Framework_RadioButton() override;

    // 1 selected, 0 unselected.
    void setIntValue(int value);
    int intValue() const { return m_isSelected ? 1 : 0; }

private:
    QPixmap m_selected;
    QPixmap m_unselected;
    bool m_isSelected = false;
};
