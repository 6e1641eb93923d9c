/*
 * A plain Qt progress bar whose percentage text is turned off on construction.
 */
#include "GUI_Old/Controls/QRV_Framework_NSProgressIndicator.h"

QRV_Framework_NSProgressIndicator::QRV_Framework_NSProgressIndicator(QWidget* parent) : QProgressBar(parent) {
    setTextVisible(false);
}

QRV_Framework_NSProgressIndicator::~QRV_Framework_NSProgressIndicator() = default;
