#include "GUI_Old/Views/QRV_Framework_GUI_Scrollview.h"

QRV_Framework_GUI_Scrollview::QRV_Framework_GUI_Scrollview(QWidget* parent) : QRV_ScrollView(parent) {}

QRV_Framework_GUI_Scrollview::~QRV_Framework_GUI_Scrollview() = default;
