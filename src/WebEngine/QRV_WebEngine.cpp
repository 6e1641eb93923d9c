#include "WebEngine/QRV_WebEngine.h"

#include "Core/QRV_Framework_Log.h"
#include "System/QRV_Framework_LaunchBrowser.h"

#include <QtGui/QResizeEvent>
#include <QtWebEngineCore/QWebEngineNewWindowRequest>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineScript>
#include <QtWebEngineCore/QWebEngineScriptCollection>
#include <QtWebEngineCore/QWebEngineSettings>
#include <QtWebEngineCore/QWebEngineUrlRequestInterceptor>
#include <QtWebEngineWidgets/QWebEngineView>

namespace {

bool isWebPage(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// Runs in every document the engine starts, before any script of the page, and takes the peer connection
// interfaces away. The engine starts no user script in the first, empty document of a new frame, which the
// page can reach at once (a frame's window, its index in window, its name); so every window of the page's
// origin has them taken away too, and its ways of adding frames (in its own realm as well, whose methods the
// page could borrow) sweep the frames again before they answer. Frames the parser adds are swept by an
// observer, whose records arrive before the parser runs the next script.
constexpr char NoPeerConnectionsScript[] = R"js((() => {
  'use strict';
  const names = ['RTCPeerConnection', 'webkitRTCPeerConnection', 'RTCIceTransport'];
  const home = window;
  const root = () => {
    let w = home;
    try { while (w.parent !== w && w.parent.document) w = w.parent; } catch (e) {}
    return w;
  };
  const sweep = (w) => {
    guard(w);
    let count = 0;
    try { count = w.length; } catch (e) { return; }
    for (let i = 0; i < count; ++i) {
      let child = null;
      try { child = w[i]; child.document; } catch (e) { continue; }
      if (child) sweep(child);
    }
  };
  const sweepAll = () => sweep(root());
  const define = (object, name, value) => {
    try { Object.defineProperty(object, name, {value, writable: false, configurable: false}); } catch (e) {}
  };
  const wrapMethod = (proto, name) => {
    const original = proto && proto[name];
    if (typeof original !== 'function') return;
    define(proto, name, function (...args) {
      try { return original.apply(this, args); } finally { sweepAll(); }
    });
  };
  const wrapAccessor = (proto, name, before) => {
    const d = proto && Object.getOwnPropertyDescriptor(proto, name);
    if (!d || !d.configurable) return;
    Object.defineProperty(proto, name, {
      configurable: false, enumerable: d.enumerable,
      get: d.get && function () { if (before) sweepAll(); try { return d.get.call(this); } finally { sweepAll(); } },
      set: d.set && function (v) { try { d.set.call(this, v); } finally { sweepAll(); } },
    });
  };
  function guard(w) {
    try {
      for (const name of names) delete w[name];
      // A realm whose methods are wrapped already (a frame's window stays when its document changes).
      const marked = Object.getOwnPropertyDescriptor(w.Node.prototype, 'appendChild');
      if (marked && !marked.configurable) return;
      for (const type of ['Node', 'Element', 'Document', 'DocumentFragment', 'CharacterData', 'DocumentType', 'Range']) {
        const proto = w[type] && w[type].prototype;
        for (const m of ['appendChild', 'insertBefore', 'replaceChild', 'append', 'prepend', 'before', 'after',
                         'replaceWith', 'replaceChildren', 'insertAdjacentElement', 'insertAdjacentHTML',
                         'insertNode', 'surroundContents', 'write', 'writeln', 'open', 'execCommand'])
          if (proto && Object.prototype.hasOwnProperty.call(proto, m)) wrapMethod(proto, m);
      }
      for (const type of ['Element', 'ShadowRoot']) {
        const proto = w[type] && w[type].prototype;
        wrapAccessor(proto, 'innerHTML', false);
        wrapAccessor(proto, 'outerHTML', false);
      }
      for (const type of ['HTMLIFrameElement', 'HTMLFrameElement', 'HTMLObjectElement']) {
        const proto = w[type] && w[type].prototype;
        wrapAccessor(proto, 'contentWindow', true);
        wrapAccessor(proto, 'contentDocument', true);
      }
      wrapMethod(w, 'open');
      new w.MutationObserver(sweepAll).observe(w.document, {childList: true, subtree: true});
    } catch (e) {}
  }
  sweepAll();
})();)js";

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
    // Peer connections ask STUN and TURN servers of the page's choosing, with texts of its choosing, over
    // the engine's own sockets, which the request rule never sees, and the engine has no switch that turns
    // them off. The view's pages need no real-time media, so their documents have none: see the script.
    QWebEngineScript noPeerConnections;
    noPeerConnections.setName(QStringLiteral("No peer connections"));
    noPeerConnections.setInjectionPoint(QWebEngineScript::DocumentCreation);
    noPeerConnections.setWorldId(QWebEngineScript::MainWorld);
    noPeerConnections.setRunsOnSubFrames(true);
    noPeerConnections.setSourceCode(QString::fromLatin1(NoPeerConnectionsScript));
    m_profile->scripts()->insert(noPeerConnections);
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
