// The web view of the skinned windows: an HTML view on Qt's rich text. It never opens a window or goes
// to another page of its own: a link, whatever window it names, opens in the user's browser when it is
// http or https and is dropped otherwise (links within the page scroll there). It runs no scripts, so no
// page can open a window by script either.
#pragma once

#include "Platform/UI/QRV_HTMLView.h"

class QRV_Framework_Embedded_WebView : public QRV_HTMLView {
    Q_OBJECT
public:
    explicit QRV_Framework_Embedded_WebView(QWidget* parent = nullptr);
    ~QRV_Framework_Embedded_WebView() override;

    // A view of 1 x 1 (the builder then sizes it).
    static QRV_Framework_Embedded_WebView* QRV_Framework_Embedded_WebView_Init();
};
