// The HTML view of the platform: a QTextBrowser that shows HTML text or a page, runs no scripts (it has
// none), loads nothing on its own from HTML text it is given, and opens links only for http and https
// (in the user's browser, through QRV_PlatformUI::openURL); links to a place in the same page scroll
// there, every other link is ignored.
//
// Pages: a local file (its images and other resources are read from the page's own folder and below,
// nothing else), or an http/https page fetched through the bounded client (QRV_HTTPClient.h: at most
// 8 MiB, read no further than that, without cookies), within one time-out for the page and all its
// redirects, following redirects only within the page's origin (scheme, host and port) and only to pages
// the view may show (mayShowPage). A web page is read on a thread of its own and reduced to what lays out
// in a bounded time (QRV_HTMLPageBounds.h), or not shown, so that the window keeps answering whatever the
// page holds. In the sim backend every display is also recorded, so that a test can read it.
#pragma once

#include <QtCore/QDeadlineTimer>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QUrl>
#include <QtWidgets/QTextBrowser>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

class QRV_HTTPTransfer;
struct QRV_HTTPResponse;

class QRV_HTMLView : public QTextBrowser {
    Q_OBJECT
public:
    explicit QRV_HTMLView(QWidget* parent = nullptr);
    ~QRV_HTMLView() override;

    // Shows the HTML text with no base URL: resources it names are not loaded.
    void displayHTML(const QString& html);
    // Shows the page; false (and nothing changes) for a scheme other than file, http and https, a web page
    // the view may not show, or a local file that cannot be read. A web page arrives later (loadFinished).
    bool displayURL(const QUrl& url);

    // The bound of a web page, its redirects included (60 s unless set; 0 sets that again).
    void setPageTimeout(qint64 ms);

    // The sim record: ("HTML", text) or ("URL", url) for each display, in order. Thread-safe.
    static QList<QPair<QString, QString>> simDisplayed();
    static void simClearDisplayed();

signals:
    void loadFinished(bool ok);

protected:
    QVariant loadResource(int type, const QUrl& name) override;
    // Whether the view may show this web page, the first one and every one a redirect leads to; a view
    // held to some sites says so here. Every page by default.
    virtual bool mayShowPage(const QUrl& url) const;

private:
    void openLink(const QUrl& url);
    void cancelLoad();
    void fetchPage(const QUrl& url, int redirectsLeft);
    void pageArrived(const QUrl& url, int redirectsLeft, const QRV_HTTPResponse& response);
    void pageBounded(const QUrl& url, const std::optional<QString>& page, quint64 generation);

    std::unique_ptr<QRV_HTTPTransfer> m_transfer;
    qint64 m_pageTimeoutMs = 60000;
    QDeadlineTimer m_pageDeadline; // of the page being fetched
    // A page that arrived is read on a thread of its own (QRV_HTMLPageBounds); each load is a generation.
    std::thread m_bounding;
    std::shared_ptr<std::atomic<bool>> m_boundingCancel;
    quint64 m_generation = 0;
    QString m_resourceFolder; // the folder of a local page; empty: no resources
};
