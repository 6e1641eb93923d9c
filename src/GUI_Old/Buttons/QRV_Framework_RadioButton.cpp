/*
 * A borderless momentary button that shows its selection by swapping two pixmaps between its
 * normal and alternate image; the selected flag changes in setIntValue only.
 */
#include "GUI_Old/Buttons/QRV_Framework_RadioButton.h"

QRV_Framework_RadioButton::QRV_Framework_RadioButton(const QPixmap& selected, const QPixmap& unselected,
                                                     QWidget* parent)
    : QRV_Framework_GUI_LabelledButton(parent), m_selected(selected), m_unselected(unselected) {
    setButtonType(MomentaryChange);
    setBordered(false);
    // As the system's buttons do, the images dim while the button is disabled.
    setImageDimsWhenDisabled(true);
    setIntValue(0);
    sizeToFit();
}

QRV_Framework_RadioButton::~QRV_Framework_RadioButton() = default;

void QRV_Framework_RadioButton::setIntValue(int value) {
    m_isSelected = value != 0;
    setImage(m_isSelected ? m_selected : m_unselected);
    // While held down, the button previews the opposite state.
    setAlternateImage(m_isSelected ? m_unselected : m_selected);
}
