#include "Platform/UI/QRV_HTMLView.h"

#include "Platform/Foundation/QRV_PlatformLog.h"
#include "Platform/Foundation/QRV_SystemPaths.h"
#include "Platform/UI/QRV_PlatformUI.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <mutex>
#include <optional>

namespace {

constexpr qint64 MaximumPage = 8 * 1024 * 1024;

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
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
    m_reply = nullptr;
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
    cancelLoad();
    simAppend(QStringLiteral("URL"), url.toString(QUrl::FullyEncoded));
    m_resourceFolder.clear();
    if (!m_network) m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    QNetworkReply* reply = m_network->get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64) {
        if (received > MaximumPage && reply == m_reply) {
            QRV_PlatformLog(QRV_Log_Error, "Page %@ is larger than %lld bytes", reply->url().toString(),
                            MaximumPage);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (reply != m_reply) return;
        m_reply = nullptr;
        const QByteArray data =
            reply->error() == QNetworkReply::NoError ? reply->read(MaximumPage + 1) : QByteArray();
        const bool ok = reply->error() == QNetworkReply::NoError && data.size() <= MaximumPage;
        if (ok) {
            setHtml(QString::fromUtf8(data));
        } else {
            QRV_PlatformLog(QRV_Log_Error, "Unable to load %@: %@", reply->url().toString(),
                            reply->errorString());
        }
        emit loadFinished(ok);
    });
    return true;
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
