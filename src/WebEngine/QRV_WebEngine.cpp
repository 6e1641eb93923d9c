#include "WebEngine/QRV_WebEngine.h"

#include "Core/QRV_Framework_Log.h"
#include "System/QRV_Framework_LaunchBrowser.h"

#include <QtGui/QResizeEvent>
#include <QtWebEngineCore/QWebEngineNewWindowRequest>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineSettings>
#include <QtWebEngineCore/QWebEngineUrlRequestInterceptor>
#include <QtWebEngineWidgets/QWebEngineView>

namespace {

bool isWebPage(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// The view's rule for everything its pages ask for, not only where they go: images, style sheets, scripts,
// fonts, frames, fetches, beacons, prefetches and WebSockets alike. A WebSocket is held to the rule of the
// web page of its address (ws as http, wss as https). Data and blob addresses reach no host and pass.
class QRV_WebEngineRequestRule : public QWebEngineUrlRequestInterceptor {
public:
    QRV_WebEngineRequestRule(const QRV_Framework_PageView* owner, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent), m_owner(owner) {}

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QUrl url = info.requestUrl();
        if (allows(url)) return;
        info.block(true);
        QRV_Log(QRV_Log_Error, "Not requesting \"%@\" (%d) for a page: not a site this view may show",
                url.toString(), int(info.resourceType()));
    }

private:
    bool allows(const QUrl& url) const {
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("data") || scheme == QLatin1String("blob")) return true;
        if (url.toString() == QLatin1String("about:blank")) return true;
        if (scheme == QLatin1String("ws") || scheme == QLatin1String("wss")) {
            QUrl web = url;
            web.setScheme(scheme == QLatin1String("ws") ? QStringLiteral("http") : QStringLiteral("https"));
            return m_owner->pageRule().allows(web);
        }
        return m_owner->pageRule().allows(url);
    }

    const QRV_Framework_PageView* m_owner;
};

class QRV_WebEnginePage : public QWebEnginePage {
public:
    QRV_WebEnginePage(QWebEngineProfile* profile, const QRV_Framework_PageView* owner, QObject* parent)
        : QWebEnginePage(profile, parent), m_owner(owner) {
        connect(this, &QWebEnginePage::newWindowRequested, this, [](QWebEngineNewWindowRequest& request) {
            // Never adopted, so no window of the engine opens. A window the user asked for (a click on a
            // link with a target) opens in the user's browser when it is a web page; one a script asks for
            // on its own opens nowhere.
            const QUrl url = request.requestedUrl();
            if (!request.isUserInitiated())
                QRV_Log(QRV_Log_Error, "A page asked for a window on \"%@\" without a click: not opened",
                        url.toString());
            else if (isWebPage(url))
                QRV_Framework_Launch_Browser(url);
            else
                QRV_Log(QRV_Log_Error, "A page asked for a window on \"%@\": not opened", url.toString());
        });
        connect(this, &QWebEnginePage::featurePermissionRequested, this,
                [this](const QUrl& origin, QWebEnginePage::Feature feature) {
                    setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
                });
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        // about:blank is the engine's own empty document.
        if (url.toString() == QLatin1String("about:blank")) return true;
        if (!isWebPage(url)) {
            QRV_Log(QRV_Log_Error, "Not loading \"%@\"%s: only http and https pages are shown",
                    url.toString(), isMainFrame ? "" : " in a frame");
            return false;
        }
        // Links, redirects, forms and scripts all come here, in every frame: the view stays among the
        // sites of its rule whoever asks. The engine does not tell a click from a script's navigation,
        // so a page elsewhere is not handed to the user's browser from here (a click on a link with a
        // target is, as a new window).
        if (m_owner->pageRule().allows(url)) return true;
        QRV_Log(QRV_Log_Error, "Not loading \"%@\"%s (%d): not a page of the sites this view may show",
                url.toString(), isMainFrame ? "" : " in a frame", int(type));
        return false;
    }

private:
    const QRV_Framework_PageView* m_owner;
};

} // namespace

QRV_WebEnginePageView::QRV_WebEnginePageView(QWidget* parent)
    : QRV_Framework_PageView(parent), m_profile(new QWebEngineProfile(this)),
      m_view(new QWebEngineView(this)) {
    // A profile without a storage name keeps nothing on disk.
    // The rule goes after the profile (a child made later), which does not own it.
    m_profile->setUrlRequestInterceptor(new QRV_WebEngineRequestRule(this, this));
    m_engineUserAgent = m_profile->httpUserAgent();
    QWebEngineSettings* settings = m_profile->settings();
    // A script opens a window only in answer to a click.
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    m_view->setPage(new QRV_WebEnginePage(m_profile, this, m_view));
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    connect(m_view, &QWebEngineView::loadFinished, this, &QRV_Framework_PageView::loadFinished);
    m_view->setGeometry(rect());
}

QRV_WebEnginePageView::~QRV_WebEnginePageView() {
    // The page goes before its profile.
    delete m_view;
    m_view = nullptr;
}

bool QRV_WebEnginePageView::displayPage(const QUrl& url) {
    if (!isWebPage(url)) {
        QRV_Log(QRV_Log_Error, "Not showing \"%@\": only http and https pages are shown", url.toString());
        return false;
    }
    m_view->load(url);
    return true;
}

void QRV_WebEnginePageView::setUserAgent(const QString& userAgent) {
    m_profile->setHttpUserAgent(userAgent.isEmpty() ? m_engineUserAgent : userAgent);
}

void QRV_WebEnginePageView::resizeEvent(QResizeEvent* event) {
    QRV_Framework_PageView::resizeEvent(event);
    m_view->setGeometry(rect());
}

QRV_Framework_PageView* QRV_WebEngine_CreatePageView(QWidget* parent) {
    return new QRV_WebEnginePageView(parent);
}
