/*
 * Shows http and https pages in a page view laid over the HTML view, and everything else in the
 * HTML view itself. A factory shared by the whole program makes the page view when the first
 * permitted web page is asked for; without one, web pages go to the HTML view too. The page rule
 * and user agent are stored here, so they can be set before the page view exists, and are passed
 * on when it is made or when they change.
 */
#include "GUI_Old/Views/QRV_Framework_Embedded_WebView.h"

#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Builder/QRV_Geometry.h"

#include <QtGui/QResizeEvent>

namespace {

// A function-local static is built on first use, so a factory can be installed even during static
// initialisation.
QRV_Framework_PageViewFactory& pageViewFactory() {
    static QRV_Framework_PageViewFactory factory;
    return factory;
}

bool isWebScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

bool QRV_Framework_PageRule::allows(const QUrl& url) const {
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || !isWebScheme(url) || (httpsOnly && scheme != QLatin1String("https"))) return false;
    // Without a domain list every host passes, and only the scheme checks above count.
    if (!domains) return true;
    // A user name in the address could dress another host up as one of the domains.
    if (!url.userInfo().isEmpty()) return false;
    const QString host = url.host().toLower();
    if (host.isEmpty()) return false;
    for (const QString& domain : *domains)
        if (!domain.isEmpty() && (host == domain || host.endsWith(QLatin1Char('.') + domain))) return true;
    return false;
}

QRV_Framework_PageView::~QRV_Framework_PageView() = default;

// Replacing the factory leaves page views already made as they are.
void QRV_Framework_SetPageViewFactory(QRV_Framework_PageViewFactory factory) {
    pageViewFactory() = std::move(factory);
}

bool QRV_Framework_HasPageViewFactory() {
    return bool(pageViewFactory());
}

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

bool QRV_Framework_Embedded_WebView::displayPage(const QUrl& url) {
    // Only http and https addresses are held to the rule here; other schemes go on to displayURL.
    if (isWebScheme(url) && !m_rule.allows(url)) {
        QRV_Log(QRV_Log_Error, "Not showing \"%@\": not a page of the sites this view may show",
                url.toString());
        return false;
    }
    if (isWebScheme(url) && url.isValid() && (m_pageView || pageViewFactory())) {
        if (!m_pageView) {
            // Made on the first server page: the engine's processes start only now.
            m_pageView = pageViewFactory()(this);
            // A null result falls through to displayURL, and the next web page asks the factory
            // again.
            if (m_pageView) {
                m_pageView->setGeometry(rect());
                m_pageView->setUserAgent(m_userAgent);
                m_pageView->setPageRule(m_rule);
                connect(m_pageView.data(), &QRV_Framework_PageView::loadFinished, this,
                        &QRV_HTMLView::loadFinished);
            }
        }
        if (m_pageView) {
            m_pageView->show();
            m_pageView->raise();
            return m_pageView->displayPage(url);
        }
    }
    // Hidden but kept, so the HTML view is uncovered and the next web page reuses the page view.
    if (m_pageView) m_pageView->hide();
    return displayURL(url);
}

void QRV_Framework_Embedded_WebView::displayText(const QString& html) {
    if (m_pageView) m_pageView->hide();
    displayHTML(html);
}

void QRV_Framework_Embedded_WebView::setPageRule(const QRV_Framework_PageRule& rule) {
    m_rule = rule;
    if (m_pageView) m_pageView->setPageRule(rule);
}

void QRV_Framework_Embedded_WebView::setCustomUserAgent(const QString& userAgent) {
    m_userAgent = userAgent;
    if (m_pageView) m_pageView->setUserAgent(userAgent);
}

void QRV_Framework_Embedded_WebView::resizeEvent(QResizeEvent* event) {
    QRV_HTMLView::resizeEvent(event);
    // No layout manages the page view, so it has to follow each resize by hand.
    if (m_pageView) m_pageView->setGeometry(rect());
}
