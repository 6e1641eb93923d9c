// The browser engine for pages from a server (Qt WebEngine), built as a module of its own
// ("Contents/PlugIns/QRV_WebEngine.so") that the application loads on its first server page
// (QRV_WebEngineLoader.h): a start of the program loads none of the engine's libraries. The module uses the
// framework's functions and classes from the program that loads it, which exports them.
#pragma once

#include "GUI_Old/Views/QRV_Framework_Embedded_WebView.h"

#include <QtCore/QUrl>

class QWebEngineProfile;
class QWebEngineView;

// A page view on the engine: links, redirects and scripts load pages in the view, but only http and https
// pages the view's page rule allows, in every frame (anything else is refused and logged); whatever a page
// loads (images, style sheets, scripts, fetches, beacons, prefetches, WebSockets) is held to the same rule.
// A page's new window opens in the user's browser only when the user clicked for it (a link with a target,
// a script's window.open in answer to a click) and it is an http or https page, and nowhere otherwise. The
// profile keeps nothing on disk (no cookies, cache or history outlive the view), and pages get no device or
// location permission.
class QRV_WebEnginePageView : public QRV_Framework_PageView {
    Q_OBJECT
public:
    explicit QRV_WebEnginePageView(QWidget* parent = nullptr);
    ~QRV_WebEnginePageView() override;

    bool displayPage(const QUrl& url) override;
    void setUserAgent(const QString& userAgent) override;

    QWebEngineView* engineView() const { return m_view; }
    QWebEngineProfile* profile() const { return m_profile; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWebEngineProfile* m_profile;
    QWebEngineView* m_view;
    QString m_engineUserAgent;
};

// The module's one entry, found by name when it is loaded.
extern "C" Q_DECL_EXPORT QRV_Framework_PageView* QRV_WebEngine_CreatePageView(QWidget* parent);
