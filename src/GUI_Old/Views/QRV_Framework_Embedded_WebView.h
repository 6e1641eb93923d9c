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

#include <functional>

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

signals:
    void loadFinished(bool ok);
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
    // factory) on the rich text; false when the address cannot be shown.
    bool displayPage(const QUrl& url);
    // HTML text on the rich text (a page view that shows a page is hidden).
    void displayText(const QString& html);

    QString customUserAgent() const { return m_userAgent; }
    void setCustomUserAgent(const QString& userAgent);

    // The page view, once a server page was shown with a factory registered; nullptr before.
    QRV_Framework_PageView* pageView() const { return m_pageView.data(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_userAgent;
    QPointer<QRV_Framework_PageView> m_pageView;
};
