#include "GUI_Old/Views/QRV_Framework_Embedded_WebView.h"

#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Builder/QRV_Geometry.h"

QRV_Framework_Embedded_WebView::QRV_Framework_Embedded_WebView(QWidget* parent) : QRV_HTMLView(parent) {
    connect(this, &QTextBrowser::anchorClicked, this,
            [](const QUrl& url) { QRV_Log(QRV_Log_Trace, "%@", url.toString()); });
}

QRV_Framework_Embedded_WebView::~QRV_Framework_Embedded_WebView() = default;

QRV_Framework_Embedded_WebView* QRV_Framework_Embedded_WebView::QRV_Framework_Embedded_WebView_Init() {
    auto* view = new QRV_Framework_Embedded_WebView;
    QRV_Geometry::setFrame(view, QRectF(0, 0, 1, 1));
    return view;
}
