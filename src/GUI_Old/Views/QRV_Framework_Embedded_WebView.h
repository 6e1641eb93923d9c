// The web view of the skinned windows. The program's own texts (HTML text, local pages) are shown on Qt's
// rich text (QRV_HTMLView): no scripts, and a link, whatever window it names, opens in the user's browser
// when it is http or https and is dropped otherwise.
//
// Pages from a server (http and https) are shown in a browser engine when the program links one: such a
// program registers a page view factory (QRV_Framework_SetPageViewFactory) before it starts, and the web
// view makes its page view on the first page it is to show, so that a program that never shows a page
// never starts the engine. Without a factory (the toolkit's own tests, a build without the engine) server
// pages are shown on the rich text as well. The user agent ("customUserAgent"; empty: the engine's own)
// goes to the page view. Main thread only.
#pragma once

#include "Platform/UI/QRV_HTMLView.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <functional>
#include <optional>

// Which pages a view may show and go to: every web page, or the pages of some domains (and of the names
// below them), https only when asked. Pages from outside choose where they go (links, redirects,
// scripts), so a view that must stay among some sites holds every navigation to this, not only the first.
struct QRV_Framework_PageRule {
    std::optional<QStringList> domains; // lower case; absent: every host
    bool httpsOnly = false;
    bool allows(const QUrl& url) const;
};

// A view of server pages in a browser engine, made by the program that links the engine.
class QRV_Framework_PageView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    ~QRV_Framework_PageView() override;

    // Loads the http or https page; false (nothing changes) for any other address.
    virtual bool displayPage(const QUrl& url) = 0;
    // Empty: the engine's own user agent.
    virtual void setUserAgent(const QString& userAgent) = 0;
    // Every navigation of the view, of its frames too, stays with what the rule allows.
    void setPageRule(const QRV_Framework_PageRule& rule) { m_rule = rule; }
    const QRV_Framework_PageRule& pageRule() const { return m_rule; }

signals:
    void loadFinished(bool ok);

private:
    QRV_Framework_PageRule m_rule;
};

using QRV_Framework_PageViewFactory = std::function<QRV_Framework_PageView*(QWidget* parent)>;
// Registers the factory of page views (before the first web view shows a page); an empty one removes it.
void QRV_Framework_SetPageViewFactory(QRV_Framework_PageViewFactory factory);
bool QRV_Framework_HasPageViewFactory();

class QRV_Framework_Embedded_WebView : public QRV_HTMLView {
    Q_OBJECT
    Q_PROPERTY(QString customUserAgent READ customUserAgent WRITE setCustomUserAgent)
public:
    explicit QRV_Framework_Embedded_WebView(QWidget* parent = nullptr);
    ~QRV_Framework_Embedded_WebView() override;

    // A view of 1 x 1 (the builder then sizes it).
    static QRV_Framework_Embedded_WebView* QRV_Framework_Embedded_WebView_Init();

    // A server page in the page view when there is a factory, anything else (and every page without a
    // factory) on the rich text; false when the address cannot be shown or the page rule refuses it. The
    // rule holds on the rich text too: a redirect to a page it refuses is not followed.
    bool displayPage(const QUrl& url);
    // HTML text on the rich text (a page view that shows a page is hidden).
    void displayText(const QString& html);

    // The pages the view may show (every web page until one is set); the page view follows it.
    void setPageRule(const QRV_Framework_PageRule& rule);
    const QRV_Framework_PageRule& pageRule() const { return m_rule; }

    QString customUserAgent() const { return m_userAgent; }
    void setCustomUserAgent(const QString& userAgent);

    // The page view, once a server page was shown with a factory registered; nullptr before.
    QRV_Framework_PageView* pageView() const { return m_pageView.data(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    // The rich text's server pages, and where their redirects lead, are held to the page rule as well.
    bool mayShowPage(const QUrl& url) const override { return m_rule.allows(url); }

private:
    QString m_userAgent;
    QRV_Framework_PageRule m_rule;
    QPointer<QRV_Framework_PageView> m_pageView;
};
