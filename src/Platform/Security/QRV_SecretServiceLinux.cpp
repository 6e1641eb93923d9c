#include "Platform/Security/QRV_SecretServiceLinux.h"

#include "Platform/Foundation/QRV_PlatformLog.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Qt's keyword macros would rewrite fields of the GLib headers.
#undef signals
#undef slots
#include <libsecret/secret.h>

namespace {

const SecretSchema* schema() {
    static const SecretSchema kSchema = {"org.ambrel.Secret",
                                         SECRET_SCHEMA_NONE,
                                         {
                                             {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                             {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                             {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         },
                                         0,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr};
    return &kSchema;
}

// Cancels the call it guards when it takes longer than the time-out: a locked collection would
// otherwise wait for a prompt that a headless session never shows.
class Deadline {
public:
    Deadline() : m_cancellable(g_cancellable_new()) {
        m_watch = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_done.wait_for(lock,
                                 std::chrono::seconds(QRV_SecretServiceLinux::kSecretServiceTimeoutSeconds),
                                 [this] { return m_finished; }))
                g_cancellable_cancel(m_cancellable);
        });
    }
    ~Deadline() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_watch.join();
        g_object_unref(m_cancellable);
    }
    GCancellable* cancellable() const { return m_cancellable; }

private:
    GCancellable* m_cancellable;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_watch;
};

// Logs the failure once per call and hands its text to the caller.
void fail(const char* operation, GError* gerror, QString* error) {
    const QString why = gerror ? QString::fromUtf8(gerror->message) : QStringLiteral("unknown failure");
    QRV_PlatformLog(QRV_Log_Error, "The Secret Service is not available (%s): %@", operation, why);
    if (error) *error = QStringLiteral("not available: %1").arg(why);
    if (gerror) g_error_free(gerror);
}

// Secrets are text in every use (PINs, pass phrases, codes); text keeps them readable in the desktop's
// own keyring tool, and anything else is stored as bytes.
const char* contentType(const QByteArray& secret) {
    return !secret.contains('\0') && g_utf8_validate(secret.constData(), secret.size(), nullptr)
               ? "text/plain"
               : "application/octet-stream";
}

} // namespace

namespace QRV_SecretServiceLinux {

bool store(const QString& service, const QString& account, const QByteArray& secret, QString* error) {
    const QByteArray serviceText = service.toUtf8();
    const QByteArray accountText = account.toUtf8();
    const QByteArray label = (service + QStringLiteral(" (") + account + QLatin1Char(')')).toUtf8();
    SecretValue* value = secret_value_new(secret.constData(), secret.size(), contentType(secret));
    GError* gerror = nullptr;
    bool stored;
    {
        Deadline deadline;
        stored = secret_password_store_binary_sync(
            schema(), SECRET_COLLECTION_DEFAULT, label.constData(), value, deadline.cancellable(), &gerror,
            "service", serviceText.constData(), "account", accountText.constData(), nullptr);
    }
    secret_value_unref(value);
    if (!stored) fail("store", gerror, error);
    return stored;
}

std::optional<QByteArray> find(const QString& service, const QString& account, QString* error) {
    const QByteArray serviceText = service.toUtf8();
    const QByteArray accountText = account.toUtf8();
    GError* gerror = nullptr;
    SecretValue* value;
    {
        Deadline deadline;
        value = secret_password_lookup_binary_sync(schema(), deadline.cancellable(), &gerror, "service",
                                                   serviceText.constData(), "account",
                                                   accountText.constData(), nullptr);
    }
    if (gerror) {
        fail("find", gerror, error);
        return std::nullopt;
    }
    if (!value) {
        if (error) *error = QStringLiteral("not found");
        return std::nullopt;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    QByteArray secret(bytes, qsizetype(length));
    secret_value_unref(value);
    return secret;
}

bool remove(const QString& service, const QString& account, QString* error) {
    const QByteArray serviceText = service.toUtf8();
    const QByteArray accountText = account.toUtf8();
    GError* gerror = nullptr;
    bool removed;
    {
        Deadline deadline;
        removed =
            secret_password_clear_sync(schema(), deadline.cancellable(), &gerror, "service",
                                       serviceText.constData(), "account", accountText.constData(), nullptr);
    }
    if (gerror) {
        fail("remove", gerror, error);
        return false;
    }
    if (!removed && error) *error = QStringLiteral("not found");
    return removed;
}

} // namespace QRV_SecretServiceLinux
