// The web view of the skinned windows: an HTML view that never opens windows of its own; links and
// pages that would open one go to the user's browser.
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
