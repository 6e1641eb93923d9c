// The browser engine for pages from a server (Qt WebEngine), linked only into the programs that show such
// pages: the application and the engine's own tests. QRV_WebEngine_Install registers the page view
// factory of the skinned web views; it runs before the application object exists, since the engine needs
// contexts shared between windows from the start, and as root (the engine's sandbox cannot run there) it
// switches the engine's sandbox off. Nothing of the engine starts before the first server page.
#pragma once

#include "GUI_Old/Views/QRV_Framework_Embedded_WebView.h"

#include <QtCore/QUrl>

class QWebEngineProfile;
class QWebEngineView;

// Call once, in main() before the application object is made.
void QRV_WebEngine_Install();

// A page view on the engine: links, redirects and scripts load pages in the view, but only http and https
// pages the view's page rule allows, in every frame (anything else is refused and logged); a page's new
// window opens in the user's browser only when the user clicked for it (a link with a target, a script's
// window.open in answer to a click) and it is an http or https page, and nowhere otherwise. The profile keeps
// nothing on disk (no cookies, cache or history outlive the view), and pages get no device or location
// permission.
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
