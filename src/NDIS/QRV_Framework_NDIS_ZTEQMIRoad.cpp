#include "NDIS/QRV_Framework_NDIS_ZTEQMIRoad.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Log.h"
#include "NDIS/QRV_Framework_NDIS.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_ClockTimer.h"
#include "Platform/Foundation/QRV_SystemPaths.h"
#include "Platform/Network/QRV_PlatformNetwork.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// Qt's keyword macros would rewrite fields of the GLib headers.
#undef signals
#undef slots
#include <libqmi-glib.h>

namespace {

using Status = QRV_Framework_NDIS_ZTELibrary::Status;

// Statuses of the family.
constexpr Status kSuccess = 0;
constexpr Status kFailed = 1;
constexpr Status kTimeout = 2;
constexpr Status kBufferTooSmall = 3;
constexpr Status kInvalidHandle = 6;
constexpr Status kNotConnected = 9;
constexpr Status kNotSupported = 11;

// The one device and client the road serves.
constexpr std::uint32_t kDevice = 1;
constexpr std::uint32_t kClient = 1;
constexpr std::uint32_t kEventRegistration = 1;

// libqmi's own time-outs (seconds); the waits for them add a margin on the framework clock.
constexpr guint kOpenTimeoutSeconds = 10;
constexpr guint kStopTimeoutSeconds = 30;
constexpr qint64 kWaitMarginMs = 5000;

// Event records as the library hands them to the event callback: a 32-bit type and the data.
constexpr std::uint32_t kEventPacketServiceStatus = 16;

// --- The GLib thread -------------------------------------------------------------------------------------

// One thread with a main context of its own runs every QMI operation and their callbacks. It lives as
// long as the process.
class GLibLoop {
public:
    static GLibLoop& shared() {
        static GLibLoop* loop = new GLibLoop;
        return *loop;
    }
    void invoke(std::function<void()> function) {
        g_main_context_invoke_full(
            m_context, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(function)),
            [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

private:
    GLibLoop() : m_context(g_main_context_new()), m_loop(g_main_loop_new(m_context, FALSE)) {
        std::thread([this] {
            // Asynchronous calls made here deliver their results here.
            g_main_context_push_thread_default(m_context);
            g_main_loop_run(m_loop);
        }).detach();
    }
    GMainContext* m_context;
    GMainLoop* m_loop;
};

// One asynchronous QMI operation: started on the GLib thread, finished there by its callback, waited for
// on the caller's thread.
struct Call {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    GCancellable* cancellable = g_cancellable_new();
    // Set by the finishing function.
    GError* error = nullptr;
    gpointer object = nullptr; // a new reference (device, client), when the operation makes one
    guint32 handle = 0;
    guint16 reason = 0;
    std::function<void(GObject* source, GAsyncResult* result, Call& call)> finish;

    ~Call() {
        if (error) g_error_free(error);
        if (object) g_object_unref(object);
        g_object_unref(cancellable);
    }
    gpointer takeObject() {
        std::lock_guard lock(mutex);
        return std::exchange(object, nullptr);
    }
};
using CallRef = std::shared_ptr<Call>;

void callReady(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<CallRef> holder(static_cast<CallRef*>(data));
    Call& call = **holder;
    std::lock_guard lock(call.mutex);
    call.finish(source, result, call);
    call.done = true;
    call.finished.notify_all();
}

// Starts the operation on the GLib thread: begin gets the cancellable and the ready callback's data.
CallRef start(std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)> begin,
              std::function<void(GObject*, GAsyncResult*, Call&)> finish) {
    auto call = std::make_shared<Call>();
    call->finish = std::move(finish);
    GLibLoop::shared().invoke(
        [call, begin = std::move(begin)] { begin(call->cancellable, &callReady, new CallRef(call)); });
    return call;
}

// Waits for the operation on the framework clock; one that is not done in time is cancelled.
bool wait(const CallRef& call, qint64 timeoutMs) {
    QRV_Clock& clock = QRV_Clock::current();
    const qint64 deadline = clock.monotonicMs() + timeoutMs;
    std::unique_lock lock(call->mutex);
    while (!call->done) {
        if (clock.monotonicMs() >= deadline) {
            lock.unlock();
            g_cancellable_cancel(call->cancellable);
            return false;
        }
        call->finished.wait_for(lock, std::chrono::milliseconds(50));
    }
    return true;
}

Status statusOf(const CallRef& call, bool waited) {
    if (!waited) return kTimeout;
    std::lock_guard lock(call->mutex);
    if (!call->error) return kSuccess;
    if (g_error_matches(call->error, QMI_CORE_ERROR, QMI_CORE_ERROR_TIMEOUT) ||
        g_error_matches(call->error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return kTimeout;
    return kFailed;
}

QString errorText(const CallRef& call) {
    std::lock_guard lock(call->mutex);
    return call->error ? QString::fromUtf8(call->error->message) : QStringLiteral("timed out");
}

// --- The session ---------------------------------------------------------------------------------------

struct Session {
    std::mutex mutex;
    QmiDevice* device = nullptr;
    QmiClientWds* wds = nullptr;
    guint32 packetDataHandle = 0;
    gulong indication = 0;
    QString interface;
    std::array<std::uint32_t, 14> context{}; // the driver's 56-byte device context
    QRV_Framework_NDIS_ZTEAppReg* registration = nullptr;
    QRV_Framework_NDIS_ZTELibrary::EventCallback callback = nullptr;
    void* userData = nullptr;
    std::thread attacher;
};

Session& session() {
    static Session s;
    return s;
}

void emitEvent(std::uint32_t type, std::uint8_t data) {
    QRV_Framework_NDIS_ZTELibrary::EventCallback callback;
    void* userData;
    {
        std::lock_guard lock(session().mutex);
        callback = session().callback;
        userData = session().userData;
    }
    // Without the session lock: the driver takes its own lock in the callback.
    std::uint8_t event[8] = {};
    std::memcpy(event, &type, sizeof type);
    event[4] = data;
    if (callback) callback(userData, event);
}

void packetServiceStatus(QmiClientWds*, QmiIndicationWdsPacketServiceStatusOutput* output, gpointer) {
    QmiWdsConnectionStatus status = QMI_WDS_CONNECTION_STATUS_UNKNOWN;
    gboolean reconfigure = FALSE;
    if (qmi_indication_wds_packet_service_status_output_get_connection_status(output, &status, &reconfigure,
                                                                              nullptr))
        emitEvent(kEventPacketServiceStatus, std::uint8_t(status));
}

// Releases the client and closes the device on the GLib thread, without waiting.
void closeDevice(QmiDevice* device, QmiClientWds* wds) {
    if (!device) return;
    GLibLoop::shared().invoke([device, wds] {
        if (wds) {
            qmi_device_release_client(
                device, QMI_CLIENT(wds), QMI_DEVICE_RELEASE_CLIENT_FLAGS_RELEASE_CID, 1, nullptr,
                [](GObject* source, GAsyncResult* result, gpointer) {
                    qmi_device_release_client_finish(QMI_DEVICE(source), result, nullptr);
                },
                nullptr);
            g_object_unref(wds);
        }
        qmi_device_close_async(
            device, 1, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer) {
                qmi_device_close_finish(QMI_DEVICE(source), result, nullptr);
                g_object_unref(source);
            },
            nullptr);
    });
}

// Opens the control port and allocates a WDS client: the status of the family, and the objects.
Status openDevice(const QString& port, QmiDevice** device, QmiClientWds** wds) {
    const QByteArray path = QFile::encodeName(port);
    CallRef made = start(
        [path](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
            GFile* file = g_file_new_for_path(path.constData());
            qmi_device_new(file, cancellable, ready, data);
            g_object_unref(file);
        },
        [](GObject*, GAsyncResult* result, Call& call) {
            call.object = qmi_device_new_finish(result, &call.error);
        });
    if (!wait(made, kOpenTimeoutSeconds * 1000 + kWaitMarginMs) || !made->object) {
        QRV_Log(QRV_Log_Error, "QMI device %@: %@", port, errorText(made));
        return kNotConnected;
    }
    *device = QMI_DEVICE(made->takeObject());

    CallRef opened = start(
        [dev = *device](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
            qmi_device_open(dev, QMI_DEVICE_OPEN_FLAGS_NONE, kOpenTimeoutSeconds, cancellable, ready, data);
        },
        [](GObject* source, GAsyncResult* result, Call& call) {
            qmi_device_open_finish(QMI_DEVICE(source), result, &call.error);
        });
    const bool openedInTime = wait(opened, kOpenTimeoutSeconds * 1000 + kWaitMarginMs);
    if (statusOf(opened, openedInTime) != kSuccess) {
        QRV_Log(QRV_Log_Error, "Opening QMI device %@: %@", port, errorText(opened));
        closeDevice(*device, nullptr);
        *device = nullptr;
        return kNotConnected;
    }

    CallRef allocated = start(
        [dev = *device](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
            qmi_device_allocate_client(dev, QMI_SERVICE_WDS, QMI_CID_NONE, kOpenTimeoutSeconds, cancellable,
                                       ready, data);
        },
        [](GObject* source, GAsyncResult* result, Call& call) {
            call.object = qmi_device_allocate_client_finish(QMI_DEVICE(source), result, &call.error);
        });
    const bool allocatedInTime = wait(allocated, kOpenTimeoutSeconds * 1000 + kWaitMarginMs);
    const Status status = statusOf(allocated, allocatedInTime);
    if (status != kSuccess || !allocated->object) {
        QRV_Log(QRV_Log_Error, "No QMI data service on %@: %@", port, errorText(allocated));
        closeDevice(*device, nullptr);
        *device = nullptr;
        return status == kSuccess ? kFailed : status;
    }
    *wds = QMI_CLIENT_WDS(allocated->takeObject());
    return kSuccess;
}

// --- The library's calls ---------------------------------------------------------------------------------

Status dcInit() {
    GLibLoop::shared();
    return kSuccess;
}

Status qmiRegister(QRV_Framework_NDIS_ZTEAppReg* registration, void** handle) {
    *handle = nullptr;
    if (!registration) return kFailed;
    {
        std::lock_guard lock(session().mutex);
        if (session().device) return kFailed; // one connection at a time
    }
    const QRV_Framework_NDISRef driver = QRV_Framework_NDIS::DriverOfModem(QRV_Framework_GetModem());
    const QString interface = driver ? driver->GetEthernet() : QString();
    const QString port = QRV_Framework_NDIS_ZTEQMIRoad::ControlPortOf(interface);
    if (port.isEmpty()) {
        QRV_Log(QRV_Log_Error, "No QMI control port beside interface \"%@\"", interface);
        return kNotConnected;
    }
    QmiDevice* device = nullptr;
    QmiClientWds* wds = nullptr;
    if (const Status status = openDevice(port, &device, &wds); status != kSuccess) return status;
    QRV_Log(QRV_Log_Trace, "QMI device %@ open for %@", port, interface);
    std::lock_guard lock(session().mutex);
    Session& s = session();
    s.device = device;
    s.wds = wds;
    s.packetDataHandle = 0;
    s.interface = interface;
    s.context.fill(0);
    s.registration = registration;
    *handle = &s;
    // The library attaches the device on a thread of its own; the driver connects there.
    s.attacher = std::thread([attach = registration->attach] { attach(kDevice); });
    return kSuccess;
}

void qmiUnregister(void* handle) {
    if (handle != &session()) return;
    std::thread attacher;
    QRV_Framework_NDIS_ZTEAppReg* registration;
    {
        std::lock_guard lock(session().mutex);
        attacher = std::move(session().attacher);
        registration = std::exchange(session().registration, nullptr);
    }
    if (attacher.joinable()) {
        if (attacher.get_id() == std::this_thread::get_id())
            attacher.detach();
        else
            attacher.join();
    }
    if (registration && registration->detach) registration->detach(kDevice);
    QmiDevice* device;
    QmiClientWds* wds;
    {
        std::lock_guard lock(session().mutex);
        device = std::exchange(session().device, nullptr);
        wds = std::exchange(session().wds, nullptr);
        session().packetDataHandle = 0;
    }
    closeDevice(device, wds);
}

void* dcDevGetSoftc(std::uint32_t device) {
    return device == kDevice ? session().context.data() : nullptr;
}

Status dcDevOpen(std::uint32_t* handleWord, std::uint32_t device, std::uint32_t) {
    std::lock_guard lock(session().mutex);
    if (device != kDevice || !session().wds) return kInvalidHandle;
    *handleWord = kClient;
    return kSuccess;
}

void dcDevClose(std::uint32_t) {
    // The device closes when the registration ends.
}

Status qmiGetNetworkInterfaceName(std::uint32_t client, char* buffer, std::uint32_t size, std::uint32_t) {
    if (client != kClient || !buffer) return kInvalidHandle;
    QByteArray name;
    {
        std::lock_guard lock(session().mutex);
        name = session().interface.toUtf8();
    }
    if (std::uint32_t(name.size()) + 1 > size) return kBufferTooSmall;
    std::memcpy(buffer, name.constData(), size_t(name.size()) + 1);
    return kSuccess;
}

Status qmiGetWebuiConnState(std::uint32_t, std::uint8_t*) {
    return kNotSupported; // the modem has no web interface of its own here
}

Status qmiGetSvcVersions(std::uint32_t, void* versions) {
    if (versions) std::memset(versions, 0, 40);
    return kSuccess;
}

Status qmiEventRegister(std::uint32_t client, std::uint32_t* registration, std::uint32_t,
                        QRV_Framework_NDIS_ZTELibrary::EventCallback callback, void* userData) {
    std::lock_guard lock(session().mutex);
    if (client != kClient || !session().wds) return kInvalidHandle;
    session().callback = callback;
    session().userData = userData;
    if (!session().indication)
        session().indication = g_signal_connect(session().wds, "packet-service-status",
                                                G_CALLBACK(packetServiceStatus), nullptr);
    *registration = kEventRegistration;
    return kSuccess;
}

void qmiEventUnregister(std::uint32_t) {
    std::lock_guard lock(session().mutex);
    session().callback = nullptr;
    session().userData = nullptr;
    if (session().indication && session().wds)
        g_signal_handler_disconnect(session().wds, session().indication);
    session().indication = 0;
}

Status qmiGetRuntimeSettings(std::uint32_t, void* buffer, const void*) {
    // The driver does not use the settings.
    if (buffer) std::memset(buffer, 0, 908);
    return kSuccess;
}

// The WDS packet service status of the session's client; nothing when it cannot be read in time.
std::optional<QmiWdsConnectionStatus> packetStatus() {
    QmiClientWds* wds;
    {
        std::lock_guard lock(session().mutex);
        if (!session().wds) return std::nullopt;
        wds = QMI_CLIENT_WDS(g_object_ref(session().wds));
    }
    CallRef queried = start(
        [wds](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
            qmi_client_wds_get_packet_service_status(wds, nullptr, kOpenTimeoutSeconds, cancellable, ready,
                                                     data);
            g_object_unref(wds);
        },
        [](GObject* source, GAsyncResult* result, Call& call) {
            QmiMessageWdsGetPacketServiceStatusOutput* output =
                qmi_client_wds_get_packet_service_status_finish(QMI_CLIENT_WDS(source), result, &call.error);
            if (!output) return;
            QmiWdsConnectionStatus status = QMI_WDS_CONNECTION_STATUS_UNKNOWN;
            if (qmi_message_wds_get_packet_service_status_output_get_result(output, &call.error) &&
                qmi_message_wds_get_packet_service_status_output_get_connection_status(output, &status,
                                                                                       &call.error))
                call.handle = guint32(status);
            qmi_message_wds_get_packet_service_status_output_unref(output);
        });
    if (statusOf(queried, wait(queried, kOpenTimeoutSeconds * 1000 + kWaitMarginMs)) != kSuccess)
        return std::nullopt;
    std::lock_guard lock(queried->mutex);
    if (queried->handle == QMI_WDS_CONNECTION_STATUS_UNKNOWN) return std::nullopt;
    return QmiWdsConnectionStatus(queried->handle);
}

Status qmiConnect(std::uint32_t client, std::uint32_t, const void* parameters, const char* apn,
                  const char* user, const char* password, std::uint32_t timeoutMs, std::uint16_t* reason) {
    *reason = 0;
    QmiClientWds* wds;
    {
        std::lock_guard lock(session().mutex);
        if (client != kClient || !session().wds) return kNotConnected;
        wds = QMI_CLIENT_WDS(g_object_ref(session().wds));
    }
    const std::uint8_t auth = parameters ? static_cast<const std::uint8_t*>(parameters)[22] : 0xFF;
    QmiMessageWdsStartNetworkInput* input = qmi_message_wds_start_network_input_new();
    if (apn && *apn) qmi_message_wds_start_network_input_set_apn(input, apn, nullptr);
    if (user && *user) qmi_message_wds_start_network_input_set_username(input, user, nullptr);
    if (password && *password) qmi_message_wds_start_network_input_set_password(input, password, nullptr);
    // 1 PAP, 2 CHAP; anything else leaves the choice to the modem.
    if (auth == 1 || auth == 2)
        qmi_message_wds_start_network_input_set_authentication_preference(
            input, auth == 1 ? QMI_WDS_AUTHENTICATION_PAP : QMI_WDS_AUTHENTICATION_CHAP, nullptr);
    const guint seconds = std::max<guint>(1, (timeoutMs + 999) / 1000);
    CallRef started = start(
        [wds, input, seconds](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
            qmi_client_wds_start_network(wds, input, seconds, cancellable, ready, data);
            qmi_message_wds_start_network_input_unref(input);
            g_object_unref(wds);
        },
        [](GObject* source, GAsyncResult* result, Call& call) {
            QmiMessageWdsStartNetworkOutput* output =
                qmi_client_wds_start_network_finish(QMI_CLIENT_WDS(source), result, &call.error);
            if (!output) return;
            if (!qmi_message_wds_start_network_output_get_result(output, &call.error)) {
                QmiWdsCallEndReason reason = QMI_WDS_CALL_END_REASON_GENERIC_UNSPECIFIED;
                if (qmi_message_wds_start_network_output_get_call_end_reason(output, &reason, nullptr))
                    call.reason = guint16(reason);
            } else {
                qmi_message_wds_start_network_output_get_packet_data_handle(output, &call.handle, nullptr);
            }
            qmi_message_wds_start_network_output_unref(output);
        });
    const bool inTime = wait(started, qint64(seconds) * 1000 + kWaitMarginMs);
    Status status = statusOf(started, inTime);
    {
        std::lock_guard lock(started->mutex);
        // A network already up on this device is the connection asked for.
        if (started->error &&
            g_error_matches(started->error, QMI_PROTOCOL_ERROR, QMI_PROTOCOL_ERROR_NO_EFFECT))
            status = kSuccess;
        *reason = started->reason;
    }
    if (status != kSuccess) {
        QRV_Log(QRV_Log_Error, "QMI network start: %@", errorText(started));
        if (*reason == 0 && status == kFailed) *reason = 1;
        return status;
    }
    {
        std::lock_guard lock(session().mutex);
        session().packetDataHandle = started->handle;
    }
    // The modem's own report may come later or not at all on this client: its packet status now stands
    // for it (a started network counts as connected when the status cannot be read).
    emitEvent(kEventPacketServiceStatus,
              std::uint8_t(packetStatus().value_or(QMI_WDS_CONNECTION_STATUS_CONNECTED)));
    return kSuccess;
}

Status qmiDisconnect(std::uint32_t client) {
    QmiClientWds* wds;
    guint32 handle;
    {
        std::lock_guard lock(session().mutex);
        if (client != kClient || !session().wds) return kInvalidHandle;
        handle = std::exchange(session().packetDataHandle, 0);
        if (!handle) return kSuccess;
        wds = QMI_CLIENT_WDS(g_object_ref(session().wds));
    }
    CallRef stopped = start(
        [wds, handle](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
            QmiMessageWdsStopNetworkInput* input = qmi_message_wds_stop_network_input_new();
            qmi_message_wds_stop_network_input_set_packet_data_handle(input, handle, nullptr);
            qmi_client_wds_stop_network(wds, input, kStopTimeoutSeconds, cancellable, ready, data);
            qmi_message_wds_stop_network_input_unref(input);
            g_object_unref(wds);
        },
        [](GObject* source, GAsyncResult* result, Call& call) {
            QmiMessageWdsStopNetworkOutput* output =
                qmi_client_wds_stop_network_finish(QMI_CLIENT_WDS(source), result, &call.error);
            if (!output) return;
            qmi_message_wds_stop_network_output_get_result(output, &call.error);
            qmi_message_wds_stop_network_output_unref(output);
        });
    return statusOf(stopped, wait(stopped, kStopTimeoutSeconds * 1000 + kWaitMarginMs));
}

void osSleepNolockMs(std::uint32_t milliseconds) {
    QRV_ClockTimer::sleepFor(qint64(milliseconds) * 1000);
}

} // namespace

QString QRV_Framework_NDIS_ZTEQMIRoad::ControlPortOf(const QString& interface) {
    if (!QRV_PlatformNetwork::isInterfaceName(interface)) return QString();
    // The control port is a child of the interface's USB interface: "usbmisc" (older kernels: "usb").
    for (const char* klass : {"usbmisc", "usb"}) {
        const QDir children(QRV_SystemPath(
            QStringLiteral("/sys/class/net/%1/device/%2").arg(interface, QLatin1String(klass))));
        const QStringList ports =
            children.entryList({QStringLiteral("cdc-wdm*")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        if (!ports.isEmpty()) return QRV_SystemPath(QStringLiteral("/dev/") + ports.first());
    }
    return QString();
}

const QRV_Framework_NDIS_ZTELibrary* QRV_Framework_NDIS_ZTEQMIRoad::Library() {
    static const QRV_Framework_NDIS_ZTELibrary table{
        &qmiRegister,
        &qmiUnregister,
        &qmiGetNetworkInterfaceName,
        &qmiGetWebuiConnState,
        &qmiGetSvcVersions,
        &qmiEventRegister,
        &qmiGetRuntimeSettings,
        &qmiConnect,
        &qmiDisconnect,
        &qmiEventUnregister,
        &dcInit,
        &dcDevGetSoftc,
        &dcDevOpen,
        &dcDevClose,
        &osSleepNolockMs,
    };
    return &table;
}
