/*
 * Stores, finds, removes and looks up secrets in the desktop's Secret Service, keyed by a service
 * and an account attribute, through libsecret functions resolved at run time. Each public call
 * first asks unavailable, which loads the function table; S() relies on that having succeeded. A
 * Deadline then supplies the cancellable that ends calls running too long, and fail turns a GError
 * into the caller's text and frees it. store, find and remove use libsecret's password calls,
 * while lookup works with item paths, so that it can tell a locked item from a missing one.
 */
#include "Platform/Security/QRV_SecretServiceLinux.h"

#include "Platform/Foundation/QRV_LateLibrary.h"
#include "Platform/Foundation/QRV_PlatformLog.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Qt's keyword macros would rewrite fields of the GLib headers.
#undef signals
#undef slots
// The path-level calls tell locked items from missing ones without a prompt; they are part of the API
// that libsecret marks as open to change (stable in practice since 0.18).
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

namespace {

// libsecret, and GIO and GObject below it, are loaded with the first secret, not by every start
// (docs/ARCHITECTURE.md, "Libraries loaded on first use"). GLib's functions come from the same table:
// looked up through libsecret, they are those of the GLib it was built for.
// clang-format off
#define QRV_SECRET_FUNCTIONS(X)                      \
    X(secret_attributes_build)                       \
    X(secret_collection_for_alias_sync)              \
    X(secret_password_clear_sync)                    \
    X(secret_password_lookup_binary_sync)            \
    X(secret_password_store_binary_sync)             \
    X(secret_service_get_secret_for_dbus_path_sync)  \
    X(secret_service_get_sync)                       \
    X(secret_service_lock_sync)                      \
    X(secret_service_search_for_dbus_paths_sync)     \
    X(secret_service_unlock_dbus_paths_sync)         \
    X(secret_value_get)                              \
    X(secret_value_new)                              \
    X(secret_value_unref)                            \
    X(g_cancellable_cancel)                          \
    X(g_cancellable_new)                             \
    X(g_clear_error)                                 \
    X(g_error_free)                                  \
    X(g_hash_table_unref)                            \
    X(g_list_append)                                 \
    X(g_list_free)                                   \
    X(g_object_unref)                                \
    X(g_strfreev)                                    \
    X(g_utf8_validate)
// clang-format on

struct Secret {
    // Expands to one member for each name in the list above; a call written S().name compiles only
    // when the name is listed there.
    QRV_SECRET_FUNCTIONS(QRV_LATE_FUNCTION)
};

const Secret* secretLibrary(QString* error) {
    static Secret table;
    // Static, so the library is opened once and the outcome is kept: after a failure, later calls
    // get the same text without another try.
    static const QString failure =
        QRV_LateLibrary_Open("libsecret-1.so.0", {QRV_SECRET_FUNCTIONS(QRV_LATE_SYMBOL)});
    return QRV_LateLibrary_Table(table, failure, error);
}

// The library of a call that found it (every call asks secretLibrary first).
const Secret& S() {
    return *secretLibrary(nullptr);
}

// Without the library the store is not available, as without a Secret Service.
bool unavailable(const char* operation, QString* error) {
    QString why;
    if (secretLibrary(&why)) return false;
    QRV_PlatformLog(QRV_Log_Trace, "The Secret Service is not available (%s): %@", operation, why);
    if (error) *error = QStringLiteral("not available: %1").arg(why);
    return true;
}

const SecretSchema* schema() {
    // With SECRET_SCHEMA_NONE the schema's name is matched along with the attributes, so changing
    // the name or an attribute would put items already stored out of reach. The entry with the
    // null name ends the attribute list.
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
    Deadline() : m_cancellable(S().g_cancellable_new()) {
        // Started in the constructor's body, when the mutex, the condition and the flag already
        // exist; as an earlier member with its own initialiser, the thread could use them too
        // soon.
        m_watch = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            // wait_for returns false only when m_finished is still false at the time-out, so a
            // call that ends in time is not cancelled.
            if (!m_done.wait_for(lock,
                                 std::chrono::seconds(QRV_SecretServiceLinux::kSecretServiceTimeoutSeconds),
                                 [this] { return m_finished; }))
                S().g_cancellable_cancel(m_cancellable);
        });
    }
    // The flag changes under the mutex, so the watcher cannot miss it between testing the
    // condition and going to sleep. The join comes before the unref because the watcher may still
    // be cancelling through the object.
    ~Deadline() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_watch.join();
        S().g_object_unref(m_cancellable);
    }
    GCancellable* cancellable() const { return m_cancellable; }

private:
    GCancellable* m_cancellable;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_watch;
};

// Hands the failure's text to the caller; the front (QRV_Security) tells the user once that the store is
// not available, not at every item.
void fail(const char* operation, GError* gerror, QString* error) {
    // Takes over gerror: its text is copied and the error freed below, so callers must not use it
    // afterwards. A null gerror is allowed and reads "unknown failure".
    const QString why = gerror ? QString::fromUtf8(gerror->message) : QStringLiteral("unknown failure");
    QRV_PlatformLog(QRV_Log_Trace, "The Secret Service is not available (%s): %@", operation, why);
    if (error) *error = QStringLiteral("not available: %1").arg(why);
    if (gerror) S().g_error_free(gerror);
}

// Secrets are text in every use (PINs, pass phrases, codes); text keeps them readable in the desktop's
// own keyring tool, and anything else is stored as bytes.
const char* contentType(const QByteArray& secret) {
    // The bytes of "1234" pass both tests and give text/plain; a zero byte, or 0xFF, which UTF-8
    // never contains, gives application/octet-stream. The type only labels the value and does not
    // change the bytes.
    return !secret.contains('\0') && S().g_utf8_validate(secret.constData(), secret.size(), nullptr)
               ? "text/plain"
               : "application/octet-stream";
}

} // namespace

namespace QRV_SecretServiceLinux {

// Storing again under the same service and account updates the existing item. The label is only
// for display: service "modem" and account "pin1" give "modem (pin1)", while find and remove match
// the attributes.
bool store(const QString& service, const QString& account, const QByteArray& secret, QString* error) {
    if (unavailable("store", error)) return false;
    // The UTF-8 texts are kept in named variables because the library gets bare pointers into
    // them, which must stay valid until its call returns.
    const QByteArray serviceText = service.toUtf8();
    const QByteArray accountText = account.toUtf8();
    const QByteArray label = (service + QStringLiteral(" (") + account + QLatin1Char(')')).toUtf8();
    SecretValue* value = S().secret_value_new(secret.constData(), secret.size(), contentType(secret));
    GError* gerror = nullptr;
    bool stored;
    {
        // The inner scope ends the deadline as soon as the call returns, so the watcher is joined
        // before the result is handled.
        Deadline deadline;
        stored = S().secret_password_store_binary_sync(
            schema(), SECRET_COLLECTION_DEFAULT, label.constData(), value, deadline.cancellable(), &gerror,
            "service", serviceText.constData(), "account", accountText.constData(), nullptr);
    }
    S().secret_value_unref(value);
    if (!stored) fail("store", gerror, error);
    return stored;
}

std::optional<QByteArray> find(const QString& service, const QString& account, QString* error) {
    if (unavailable("find", error)) return std::nullopt;
    const QByteArray serviceText = service.toUtf8();
    const QByteArray accountText = account.toUtf8();
    GError* gerror = nullptr;
    SecretValue* value;
    {
        Deadline deadline;
        value = S().secret_password_lookup_binary_sync(schema(), deadline.cancellable(), &gerror, "service",
                                                       serviceText.constData(), "account",
                                                       accountText.constData(), nullptr);
    }
    // A null value means either a failure or no match, and only gerror tells them apart, so it is
    // tested first.
    if (gerror) {
        fail("find", gerror, error);
        return std::nullopt;
    }
    if (!value) {
        if (error) *error = QStringLiteral("not found");
        return std::nullopt;
    }
    gsize length = 0;
    const gchar* bytes = S().secret_value_get(value, &length);
    // Copied before the unref, since bytes points into the value. The explicit length brings back
    // secrets with zero bytes whole.
    QByteArray secret(bytes, qsizetype(length));
    S().secret_value_unref(value);
    return secret;
}

bool remove(const QString& service, const QString& account, QString* error) {
    if (unavailable("remove", error)) return false;
    const QByteArray serviceText = service.toUtf8();
    const QByteArray accountText = account.toUtf8();
    GError* gerror = nullptr;
    bool removed;
    {
        Deadline deadline;
        removed = S().secret_password_clear_sync(schema(), deadline.cancellable(), &gerror, "service",
                                                 serviceText.constData(), "account", accountText.constData(),
                                                 nullptr);
    }
    // The clear call returns false both when it fails and when nothing matched; without a gerror
    // it is the latter, reported as "not found".
    if (gerror) {
        fail("remove", gerror, error);
        return false;
    }
    if (!removed && error) *error = QStringLiteral("not found");
    return removed;
}

} // namespace QRV_SecretServiceLinux

namespace QRV_SecretServiceLinux {

// Early returns set only the error text and leave the status at SecretLookup's default. For a
// locked item without interaction the path stays null, so the result is Refused and nothing is
// read. With interaction, a granted unlock supplies the path and the read turns Refused into
// Found.
QRV_Security::SecretLookup lookup(const QString& service, const QString& account, bool allowInteraction) {
    QRV_Security::SecretLookup result;
    if (unavailable("lookup", &result.error)) return result;
    const QByteArray serviceText = service.toUtf8();
    const QByteArray accountText = account.toUtf8();
    GError* gerror = nullptr;
    // One deadline spans the whole lookup, so connecting, searching, unlocking and reading share a
    // single time limit, including the time a user spends at the prompt.
    Deadline deadline;
    SecretService* secrets =
        S().secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, deadline.cancellable(), &gerror);
    if (!secrets) {
        fail("lookup", gerror, &result.error);
        return result;
    }
    GHashTable* attributes = S().secret_attributes_build(schema(), "service", serviceText.constData(),
                                                         "account", accountText.constData(), nullptr);
    gchar** unlocked = nullptr;
    gchar** locked = nullptr;
    // The store tells unlocked items from locked ones; nothing is unlocked (no prompt) by the search.
    const bool searched = S().secret_service_search_for_dbus_paths_sync(
        secrets, schema(), attributes, deadline.cancellable(), &unlocked, &locked, &gerror);
    S().g_hash_table_unref(attributes);
    if (!searched) {
        fail("lookup", gerror, &result.error);
        S().g_object_unref(secrets);
        return result;
    }
    // The lists end with a null entry, so an array that exists may still be empty. When several
    // items match, the first unlocked one is used, and a locked one is tried only if there is
    // none.
    const gchar* path = unlocked && unlocked[0] ? unlocked[0] : nullptr;
    gchar** madeUnlocked = nullptr;
    if (!path && locked && locked[0]) {
        // Set before the unlock is tried, so a dismissed prompt, a time-out and an unlock error
        // all end as Refused.
        result.status = QRV_Security::SecretStatus::Refused;
        result.error = QStringLiteral("access refused");
        if (allowInteraction) {
            const gchar* wanted[] = {locked[0], nullptr};
            if (S().secret_service_unlock_dbus_paths_sync(secrets, wanted, deadline.cancellable(),
                                                          &madeUnlocked, &gerror) > 0 &&
                madeUnlocked && madeUnlocked[0])
                path = madeUnlocked[0];
            // The read below passes gerror again, and GLib requires it to be null on entry.
            // Clearing it also keeps an unlock error from being taken for a failed read.
            if (gerror) S().g_clear_error(&gerror);
        }
    } else if (!path) {
        result.status = QRV_Security::SecretStatus::NotFound;
        result.error = QStringLiteral("not found");
    }
    if (path) {
        SecretValue* value =
            S().secret_service_get_secret_for_dbus_path_sync(secrets, path, deadline.cancellable(), &gerror);
        if (value) {
            gsize length = 0;
            const gchar* bytes = S().secret_value_get(value, &length);
            result.status = QRV_Security::SecretStatus::Found;
            result.secret = QByteArray(bytes, qsizetype(length));
            // Removes the "access refused" that the locked branch left before its unlock
            // succeeded.
            result.error.clear();
            S().secret_value_unref(value);
        } else if (gerror) {
            result.status = QRV_Security::SecretStatus::Failed;
            fail("lookup", gerror, &result.error);
        } else {
            // Locked again between the search and the read.
            result.status = QRV_Security::SecretStatus::Refused;
            result.error = QStringLiteral("access refused");
        }
    }
    // path points into one of these arrays, so they are freed only after the read. g_strfreev
    // accepts null, so lists that were never filled need no test.
    S().g_strfreev(madeUnlocked);
    S().g_strfreev(unlocked);
    S().g_strfreev(locked);
    S().g_object_unref(secrets);
    return result;
}

// Locks the collection behind the default alias, the one store writes to, so that reading its
// items needs an unlock again.
bool lockDefaultCollection(QString* error) {
    if (unavailable("lock", error)) return false;
    GError* gerror = nullptr;
    Deadline deadline;
    // No session is opened, as no secret is transferred here; lookup asks for one because it reads
    // a value.
    SecretService* secrets =
        S().secret_service_get_sync(SECRET_SERVICE_NONE, deadline.cancellable(), &gerror);
    if (!secrets) {
        fail("lock", gerror, error);
        return false;
    }
    SecretCollection* collection = S().secret_collection_for_alias_sync(
        secrets, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, deadline.cancellable(), &gerror);
    bool locked = false;
    if (collection) {
        // The list only borrows the collection: g_list_free releases the list's nodes, and the
        // collection's own reference is dropped separately.
        GList* objects = S().g_list_append(nullptr, collection);
        locked = S().secret_service_lock_sync(secrets, objects, deadline.cancellable(), nullptr, &gerror) > 0;
        S().g_list_free(objects);
        S().g_object_unref(collection);
    }
    // An alias with no collection behind it can come back null without a GError; fail then reports
    // "unknown failure". A lock call that locked no object also counts as a failure.
    if (!locked) fail("lock", gerror, error);
    S().g_object_unref(secrets);
    return locked;
}

} // namespace QRV_SecretServiceLinux
