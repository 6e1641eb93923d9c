#include "Platform/UI/QRV_HTMLView.h"

#include "Platform/Foundation/QRV_PlatformLog.h"
#include "Platform/Foundation/QRV_SystemPaths.h"
#include "Platform/Network/QRV_HTTPClient.h"
#include "Platform/UI/QRV_HTMLPageBounds.h"
#include "Platform/UI/QRV_PlatformUI.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <mutex>
#include <optional>
#include <thread>

namespace {

constexpr qint64 MaximumPage = 8 * 1024 * 1024;
constexpr int MaximumRedirects = 10;
// A page that has not arrived by then, its redirects included, or has sent nothing for the shorter time, is
// given up.
constexpr qint64 PageTimeoutMs = 60000;
constexpr qint64 PageStallTimeoutMs = 20000;

std::mutex& htmlSimLock() {
    static std::mutex lock;
    return lock;
}

QList<QPair<QString, QString>>& htmlSimRecord() {
    static QList<QPair<QString, QString>> record;
    return record;
}

void simAppend(const QString& kind, const QString& content) {
    if (!QRV_PlatformIsSim()) return;
    std::lock_guard<std::mutex> guard(htmlSimLock());
    htmlSimRecord().append({kind, content});
}

bool isWebScheme(const QString& scheme) {
    const QString s = scheme.toLower();
    return s == QLatin1String("http") || s == QLatin1String("https");
}

int defaultPort(const QString& scheme) {
    return scheme == QLatin1String("https") ? 443 : 80;
}

// Reads at most MaximumPage bytes of a regular file; nullopt when it cannot be read or is larger.
std::optional<QByteArray> readSmallFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > MaximumPage) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray data = file.read(MaximumPage + 1);
    if (data.size() > MaximumPage) return std::nullopt;
    return data;
}

} // namespace

QRV_HTMLView::QRV_HTMLView(QWidget* parent) : QTextBrowser(parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    connect(this, &QTextBrowser::anchorClicked, this, &QRV_HTMLView::openLink);
}

QRV_HTMLView::~QRV_HTMLView() {
    cancelLoad();
}

void QRV_HTMLView::cancelLoad() {
    // Ends the exchange and the reading of a page that arrived, and waits for their threads; nothing of
    // them arrives afterwards (an answer already posted carries an older generation).
    m_transfer.reset();
    ++m_generation;
    if (m_bounding.joinable()) {
        m_boundingCancel->store(true);
        m_bounding.join();
    }
}

void QRV_HTMLView::displayHTML(const QString& html) {
    cancelLoad();
    simAppend(QStringLiteral("HTML"), html);
    m_resourceFolder.clear();
    setHtml(html);
}

bool QRV_HTMLView::displayURL(const QUrl& url) {
    if (url.isLocalFile()) {
        const QString path = url.toLocalFile();
        const std::optional<QByteArray> data = readSmallFile(path);
        if (!data) {
            QRV_PlatformLog(QRV_Log_Error, "Unable to show %@", url.toString());
            return false;
        }
        cancelLoad();
        simAppend(QStringLiteral("URL"), url.toString(QUrl::FullyEncoded));
        m_resourceFolder = QFileInfo(path).absoluteDir().canonicalPath();
        setHtml(QString::fromUtf8(*data));
        emit loadFinished(true);
        return true;
    }
    if (!url.isValid() || !isWebScheme(url.scheme())) {
        QRV_PlatformLog(QRV_Log_Error, "Not showing %@: only local, http and https pages are shown",
                        url.toString());
        return false;
    }
    if (url.host().isEmpty() || !mayShowPage(url)) {
        QRV_PlatformLog(QRV_Log_Error, "Not showing %@: not a page this view may show", url.toString());
        return false;
    }
    cancelLoad();
    simAppend(QStringLiteral("URL"), url.toString(QUrl::FullyEncoded));
    m_resourceFolder.clear();
    m_pageDeadline.setRemainingTime(m_pageTimeoutMs);
    fetchPage(url, MaximumRedirects);
    return true;
}

bool QRV_HTMLView::mayShowPage(const QUrl&) const {
    return true;
}

void QRV_HTMLView::setPageTimeout(qint64 ms) {
    m_pageTimeoutMs = ms > 0 ? ms : PageTimeoutMs;
}

void QRV_HTMLView::fetchPage(const QUrl& url, int redirectsLeft) {
    QRV_HTTPRequest request;
    request.url = url;
    request.maxBodyBytes = MaximumPage;
    // What is left of the page's one bound: each hop of a redirect spends from it.
    request.timeoutMs = std::max<qint64>(1, m_pageDeadline.remainingTime());
    request.stallTimeoutMs = PageStallTimeoutMs;
    // The view trusts what the program's own exchanges trust beside the system's authorities, and no more.
    if (url.scheme() == QLatin1String("https")) request.authoritiesPem = QRV_HTTPClient_TrustedAuthorities();
    // Redirects are followed here, one by one, so that each is held to the view's rule.
    request.followRedirects = false;
    m_transfer = std::make_unique<QRV_HTTPTransfer>(
        std::move(request), this, [this, url, redirectsLeft](const QRV_HTTPResponse& response) {
            pageArrived(url, redirectsLeft, response);
        });
}

void QRV_HTMLView::pageArrived(const QUrl& url, int redirectsLeft, const QRV_HTTPResponse& response) {
    // The transfer has ended: its thread is joined at once.
    m_transfer.reset();
    const int status = response.status;
    if (response.answered() &&
        (status == 301 || status == 302 || status == 303 || status == 307 || status == 308)) {
        const QUrl next =
            url.resolved(QUrl(QString::fromUtf8(response.header("Location")), QUrl::StrictMode));
        // Only within the page's own site: its scheme, host and port (another port of a host is another
        // server).
        const QString scheme = next.scheme().toLower();
        const bool sameOrigin = isWebScheme(scheme) && scheme == url.scheme().toLower() &&
                                next.host().compare(url.host(), Qt::CaseInsensitive) == 0 &&
                                next.port(defaultPort(scheme)) == url.port(defaultPort(scheme));
        if (redirectsLeft > 0 && next.isValid() && sameOrigin && mayShowPage(next)) {
            if (m_pageDeadline.hasExpired()) {
                QRV_PlatformLog(QRV_Log_Error, "Unable to load %@: no answer within %lld ms", url.toString(),
                                m_pageTimeoutMs);
                emit loadFinished(false);
                return;
            }
            fetchPage(next, redirectsLeft - 1);
            return;
        }
        QRV_PlatformLog(QRV_Log_Error, "Not following the redirect of %@ to %@: %@", url.toString(),
                        next.toString(),
                        redirectsLeft > 0 ? QStringLiteral("another site or a page this view may not show")
                                          : QStringLiteral("too many redirects"));
        emit loadFinished(false);
        return;
    }
    const bool ok = response.answered() && status >= 200 && status < 300;
    if (ok) {
        // Read and reduced away from the GUI thread, which lays out only what takes a bounded time.
        const QByteArray body = response.body;
        const quint64 generation = m_generation;
        m_boundingCancel = std::make_shared<std::atomic<bool>>(false);
        m_bounding = std::thread([this, url, body, generation, cancel = m_boundingCancel] {
            std::optional<QString> page = QRV_HTMLPageBounds::bounded(QString::fromUtf8(body), cancel.get());
            if (cancel->load()) return;
            // The view waits for this thread before it goes, so it is there to take the answer.
            QMetaObject::invokeMethod(
                this, [this, url, page = std::move(page), generation] { pageBounded(url, page, generation); },
                Qt::QueuedConnection);
        });
        return;
    }
    if (response.outcome == QRV_HTTPResponse::Outcome::BodyTooLarge) {
        QRV_PlatformLog(QRV_Log_Error, "Page %@ is larger than %lld bytes", url.toString(), MaximumPage);
    } else {
        QRV_PlatformLog(QRV_Log_Error, "Unable to load %@: %@", url.toString(),
                        response.answered() ? QStringLiteral("HTTP status %1").arg(status) : response.error);
    }
    emit loadFinished(ok);
}

void QRV_HTMLView::pageBounded(const QUrl& url, const std::optional<QString>& page, quint64 generation) {
    if (generation != m_generation) return;
    if (m_bounding.joinable()) m_bounding.join();
    if (!page) {
        QRV_PlatformLog(QRV_Log_Error, "Page %@ cannot be shown: it is more than this view lays out in time",
                        url.toString());
        emit loadFinished(false);
        return;
    }
    setHtml(*page);
    emit loadFinished(true);
}

QVariant QRV_HTMLView::loadResource(int type, const QUrl& name) {
    // Only a local page's own folder is a source of resources; HTML text and web pages get none, so they
    // cannot make the view read local files or reach the network. A refusal answers empty data rather
    // than nothing: for nothing, the document would go and read local files itself.
    const QVariant refused = QVariant(QByteArray());
    if (m_resourceFolder.isEmpty()) return refused;
    QString path;
    if (name.isRelative() && !name.path().isEmpty() && name.scheme().isEmpty()) {
        path = m_resourceFolder + QLatin1Char('/') + name.path();
    } else if (name.isLocalFile()) {
        path = name.toLocalFile();
    } else {
        return refused;
    }
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty() || !canonical.startsWith(m_resourceFolder + QLatin1Char('/'))) return refused;
    const std::optional<QByteArray> data = readSmallFile(canonical);
    if (!data) return refused;
    if (type == QTextDocument::HtmlResource || type == QTextDocument::StyleSheetResource)
        return QString::fromUtf8(*data);
    return *data;
}

void QRV_HTMLView::openLink(const QUrl& url) {
    if (url.isRelative() && url.path().isEmpty() && url.hasFragment()) {
        scrollToAnchor(url.fragment());
        return;
    }
    if (!url.isValid() || !isWebScheme(url.scheme()) || url.host().isEmpty()) {
        QRV_PlatformLog(QRV_Log_GUI, "Link not opened (only http and https are): %@", url.toString());
        return;
    }
    QRV_PlatformUI::openURL(url);
}

QList<QPair<QString, QString>> QRV_HTMLView::simDisplayed() {
    std::lock_guard<std::mutex> guard(htmlSimLock());
    return htmlSimRecord();
}

void QRV_HTMLView::simClearDisplayed() {
    std::lock_guard<std::mutex> guard(htmlSimLock());
    htmlSimRecord().clear();
}
