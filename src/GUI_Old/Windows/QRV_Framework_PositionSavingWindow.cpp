#include "GUI_Old/Windows/QRV_Framework_PositionSavingWindow.h"

QRV_Framework_PositionSavingWindow::QRV_Framework_PositionSavingWindow(const QSizeF& contentSize,
                                                                       unsigned styleMask)
    : QRV_Window(contentSize, styleMask) {}

QRV_Framework_PositionSavingWindow::~QRV_Framework_PositionSavingWindow() = default;
