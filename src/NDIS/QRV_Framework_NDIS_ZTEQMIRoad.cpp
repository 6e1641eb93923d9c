/*
 * Answers a table of C calls by speaking QMI to the modem's control port through libqmi-glib.
 * qmiRegister() finds the port beside the network interface, opens the device with a data service
 * client, keeps both in one process-wide session and starts a thread that runs the registration's
 * attach function; qmiUnregister() ends that thread, calls detach and closes the device. Connect,
 * status and disconnect calls go through start(), which hands an operation to the GLib thread, and
 * wait(), which blocks the caller until its callback has run or time is up. Status indications go
 * the other way, from the GLib thread through emitEvent() to the driver's callback.
 */
#include "NDIS/QRV_Framework_NDIS_ZTEQMIRoad.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Log.h"
#include "NDIS/QRV_Framework_NDIS.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_ClockTimer.h"
#include "Platform/Foundation/QRV_LateLibrary.h"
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
// Makes the wait longer than libqmi's own time-out, so that libqmi normally reports the time-out
// itself and the cancelling in wait() is the last resort: an open waits 10 * 1000 + 5000 = 15000
// ms.
constexpr qint64 kWaitMarginMs = 5000;

// Event records as the library hands them to the event callback: a 32-bit type and the data.
constexpr std::uint32_t kEventPacketServiceStatus = 16;

// --- The library ---------------------------------------------------------------------------------------

// libqmi-glib, and GIO, GObject, libmbim and libqrtr below it, are loaded by the first driver that takes
// this road, not by every start (docs/ARCHITECTURE.md, "Libraries loaded on first use"). GLib's functions
// come from the same table: looked up through libqmi-glib, they are those of the GLib it was built for.
// clang-format off
#define QRV_QMI_FUNCTIONS(X)                                                   \
    X(qmi_device_new)                                                          \
    X(qmi_device_new_finish)                                                   \
    X(qmi_device_open)                                                         \
    X(qmi_device_open_finish)                                                  \
    X(qmi_device_allocate_client)                                              \
    X(qmi_device_allocate_client_finish)                                       \
    X(qmi_device_release_client)                                               \
    X(qmi_device_release_client_finish)                                        \
    X(qmi_device_close_async)                                                  \
    X(qmi_device_close_finish)                                                 \
    X(qmi_client_wds_get_packet_service_status)                                \
    X(qmi_client_wds_get_packet_service_status_finish)                         \
    X(qmi_message_wds_get_packet_service_status_output_get_result)             \
    X(qmi_message_wds_get_packet_service_status_output_get_connection_status)  \
    X(qmi_message_wds_get_packet_service_status_output_unref)                  \
    X(qmi_indication_wds_packet_service_status_output_get_connection_status)   \
    X(qmi_message_wds_start_network_input_new)                                 \
    X(qmi_message_wds_start_network_input_set_apn)                             \
    X(qmi_message_wds_start_network_input_set_username)                        \
    X(qmi_message_wds_start_network_input_set_password)                        \
    X(qmi_message_wds_start_network_input_set_authentication_preference)       \
    X(qmi_message_wds_start_network_input_unref)                               \
    X(qmi_client_wds_start_network)                                            \
    X(qmi_client_wds_start_network_finish)                                     \
    X(qmi_message_wds_start_network_output_get_result)                         \
    X(qmi_message_wds_start_network_output_get_call_end_reason)                \
    X(qmi_message_wds_start_network_output_get_packet_data_handle)             \
    X(qmi_message_wds_start_network_output_unref)                              \
    X(qmi_message_wds_stop_network_input_new)                                  \
    X(qmi_message_wds_stop_network_input_set_packet_data_handle)               \
    X(qmi_message_wds_stop_network_input_unref)                                \
    X(qmi_client_wds_stop_network)                                             \
    X(qmi_client_wds_stop_network_finish)                                      \
    X(qmi_message_wds_stop_network_output_get_result)                          \
    X(qmi_message_wds_stop_network_output_unref)                               \
    X(qmi_core_error_quark)                                                    \
    X(qmi_protocol_error_quark)                                                \
    X(g_io_error_quark)                                                        \
    X(g_cancellable_cancel)                                                    \
    X(g_cancellable_new)                                                       \
    X(g_error_free)                                                            \
    X(g_error_matches)                                                         \
    X(g_file_new_for_path)                                                     \
    X(g_main_context_invoke_full)                                              \
    X(g_main_context_new)                                                      \
    X(g_main_context_push_thread_default)                                      \
    X(g_main_loop_new)                                                         \
    X(g_main_loop_run)                                                         \
    X(g_object_ref)                                                            \
    X(g_object_unref)                                                          \
    X(g_signal_connect_data)                                                   \
    X(g_signal_handler_disconnect)
// clang-format on

struct QMI {
    // The same list makes the members here and the symbols looked up in qmiLibrary(), so a
    // function added to the list reaches both.
    QRV_QMI_FUNCTIONS(QRV_LATE_FUNCTION)
};

const QMI* qmiLibrary(QString* error) {
    static QMI table;
    // Initialised once, by the first call, while other threads wait for it: the library is tried a
    // single time, and a failure and its text hold for the rest of the process.
    static const QString failure =
        QRV_LateLibrary_Open("libqmi-glib.so.5", {QRV_QMI_FUNCTIONS(QRV_LATE_SYMBOL)});
    return QRV_LateLibrary_Table(table, failure, error);
}

// The library of a road that found it (the calls that start the road ask qmiLibrary first).
const QMI& Q() {
    // qmiLibrary() answers null when the library is not there, so qmiLoaded() must have answered
    // true before anything here uses Q().
    return *qmiLibrary(nullptr);
}

// Whether the library is there; its absence is logged as the road's failure.
bool qmiLoaded() {
    QString why;
    if (qmiLibrary(&why)) return true;
    QRV_Log(QRV_Log_Error, "No QMI road: %@", why);
    return false;
}

// GObject's checked casts would call the library's type functions from the program.
QmiDevice* asDevice(gpointer object) {
    return static_cast<QmiDevice*>(object);
}
QmiClientWds* asWds(gpointer object) {
    return static_cast<QmiClientWds*>(object);
}
QmiClient* asClient(QmiClientWds* wds) {
    return reinterpret_cast<QmiClient*>(wds);
}

// --- The GLib thread -------------------------------------------------------------------------------------

// One thread with a main context of its own runs every QMI operation and their callbacks. It lives as
// long as the process.
class GLibLoop {
public:
    static GLibLoop& shared() {
        // Held by a pointer and never deleted: the detached thread goes on using the context and
        // the loop until the process ends, also while static objects are being destroyed.
        static GLibLoop* loop = new GLibLoop;
        return *loop;
    }
    // From another thread the function is queued and this returns without waiting for it; on the
    // GLib thread itself it runs at once. The heap copy made here is deleted by the last argument
    // after the run.
    void invoke(std::function<void()> function) {
        Q().g_main_context_invoke_full(
            m_context, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                // One run only: with G_SOURCE_CONTINUE GLib would call the function again.
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(function)),
            [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

private:
    GLibLoop() : m_context(Q().g_main_context_new()), m_loop(Q().g_main_loop_new(m_context, FALSE)) {
        std::thread([this] {
            // Asynchronous calls made here deliver their results here.
            Q().g_main_context_push_thread_default(m_context);
            Q().g_main_loop_run(m_loop);
        }).detach();
    }
    // Must stay declared before m_loop: members are initialised in this order, and the loop is
    // made from the context.
    GMainContext* m_context;
    GMainLoop* m_loop;
};

// One asynchronous QMI operation: started on the GLib thread, finished there by its callback, waited for
// on the caller's thread.
struct Call {
    // Guards done and the results below. finish runs with it held and so must not lock it again.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    GCancellable* cancellable = Q().g_cancellable_new();
    // Set by the finishing function.
    GError* error = nullptr;
    gpointer object = nullptr; // a new reference (device, client), when the operation makes one
    // The number an operation yields: the packet data handle of a started network or, in
    // packetStatus(), the connection status.
    guint32 handle = 0;
    // The modem's call end reason for a refused network start; 0 when it gave none.
    guint16 reason = 0;
    std::function<void(GObject* source, GAsyncResult* result, Call& call)> finish;

    // Runs when the last CallRef goes, which is on the GLib thread if the waiting caller gave up
    // first. An object that nobody took is released here, so a device or client arriving after the
    // time-out does not leak.
    ~Call() {
        if (error) Q().g_error_free(error);
        if (object) Q().g_object_unref(object);
        Q().g_object_unref(cancellable);
    }
    // Hands the reference to the caller and clears the field, so that the destructor does not
    // release it a second time.
    gpointer takeObject() {
        std::lock_guard lock(mutex);
        return std::exchange(object, nullptr);
    }
};
using CallRef = std::shared_ptr<Call>;

void callReady(GObject* source, GAsyncResult* result, gpointer data) {
    // data is the CallRef that start() put on the heap for this one callback. The holder deletes
    // it on return and until then keeps the Call alive, even when the waiting caller has left.
    std::unique_ptr<CallRef> holder(static_cast<CallRef*>(data));
    Call& call = **holder;
    // Declared after the holder and so destroyed before it: the mutex is unlocked before the
    // holder may destroy the Call that contains it.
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
    // The queued function holds the Call and, once begun, so does the CallRef made for
    // callReady(); the caller may drop its own at any time. begin must start exactly one operation
    // with the data it gets: without a callback that CallRef would stay allocated and the waiter
    // would run into its time-out.
    GLibLoop::shared().invoke(
        [call, begin = std::move(begin)] { begin(call->cancellable, &callReady, new CallRef(call)); });
    return call;
}

// Waits for the operation on the framework clock; one that is not done in time is cancelled.
bool wait(const CallRef& call, qint64 timeoutMs) {
    // Must not run on the GLib thread: the callback it waits for is delivered there, so the wait
    // could end only by its time-out.
    QRV_Clock& clock = QRV_Clock::current();
    const qint64 deadline = clock.monotonicMs() + timeoutMs;
    std::unique_lock lock(call->mutex);
    while (!call->done) {
        if (clock.monotonicMs() >= deadline) {
            // Cancelling runs the handlers connected to the cancellable on this thread, so it
            // happens without the mutex that callReady() takes. The callback may still come
            // afterwards; its results then go with the Call.
            lock.unlock();
            Q().g_cancellable_cancel(call->cancellable);
            return false;
        }
        // The deadline is on the framework clock, which the condition variable does not know. The
        // wait therefore goes in steps of 50 ms and reads that clock again after each; a finished
        // operation wakes it sooner.
        call->finished.wait_for(lock, std::chrono::milliseconds(50));
    }
    return true;
}

// waited is the answer of wait(). An operation given up counts as timed out whatever its callback
// stores later; an error from libqmi's own time-out or from a cancellation gives the same status,
// and other errors give kFailed.
Status statusOf(const CallRef& call, bool waited) {
    if (!waited) return kTimeout;
    std::lock_guard lock(call->mutex);
    if (!call->error) return kSuccess;
    if (Q().g_error_matches(call->error, Q().qmi_core_error_quark(), QMI_CORE_ERROR_TIMEOUT) ||
        Q().g_error_matches(call->error, Q().g_io_error_quark(), G_IO_ERROR_CANCELLED))
        return kTimeout;
    return kFailed;
}

QString errorText(const CallRef& call) {
    std::lock_guard lock(call->mutex);
    // No error is set when the caller gave up before the callback ran, hence the fixed text.
    return call->error ? QString::fromUtf8(call->error->message) : QStringLiteral("timed out");
}

// --- The session ---------------------------------------------------------------------------------------

struct Session {
    // Guards what the driver's calls, the attach thread and the GLib thread share. It is let go
    // before an operation is waited for and before the driver's functions are called, because
    // those come back to calls that lock it.
    std::mutex mutex;
    QmiDevice* device = nullptr;
    // The session's own reference. Each operation takes one more, so that closing the device in
    // the meantime does not free the client under it.
    QmiClientWds* wds = nullptr;
    // 0 when there is no network for this session to stop: none was started, it was stopped
    // already, or it was up before the session asked for it.
    guint32 packetDataHandle = 0;
    // The id of the connected signal handler; 0 while none is connected.
    gulong indication = 0;
    QString interface;
    std::array<std::uint32_t, 14> context{}; // the driver's 56-byte device context
    QRV_Framework_NDIS_ZTEAppReg* registration = nullptr;
    QRV_Framework_NDIS_ZTELibrary::EventCallback callback = nullptr;
    void* userData = nullptr;
    // Assigning to a std::thread that is still joinable ends the program. qmiUnregister() moves
    // the thread out before it clears device, and qmiRegister() refuses while device is set, so
    // the field is empty at the next assignment.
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
        // Both are read under one lock, so a callback does not get the user data of another
        // registration.
        std::lock_guard lock(session().mutex);
        callback = session().callback;
        userData = session().userData;
    }
    // Without the session lock: the driver takes its own lock in the callback.
    std::uint8_t event[8] = {};
    // Bytes 0 to 3 hold the type in host byte order, byte 4 the data, and bytes 5 to 7 stay 0: a
    // connected report is type 16 with data 2.
    std::memcpy(event, &type, sizeof type);
    event[4] = data;
    if (callback) callback(userData, event);
}

void packetServiceStatus(QmiClientWds*, QmiIndicationWdsPacketServiceStatusOutput* output, gpointer) {
    // Runs on the GLib thread, and so does the driver's event callback below it: neither may wait
    // there for a QMI operation. An indication without a readable status is dropped.
    QmiWdsConnectionStatus status = QMI_WDS_CONNECTION_STATUS_UNKNOWN;
    gboolean reconfigure = FALSE;
    if (Q().qmi_indication_wds_packet_service_status_output_get_connection_status(output, &status,
                                                                                  &reconfigure, nullptr))
        emitEvent(kEventPacketServiceStatus, std::uint8_t(status));
}

// Releases the client and closes the device on the GLib thread, without waiting.
void closeDevice(QmiDevice* device, QmiClientWds* wds) {
    // Takes over the caller's references to both objects. wds may be null, as when no client could
    // be allocated.
    if (!device) return;
    GLibLoop::shared().invoke([device, wds] {
        if (wds) {
            // The flag has the modem free the client id too; without it only the object on this
            // side would go.
            Q().qmi_device_release_client(
                device, asClient(wds), QMI_DEVICE_RELEASE_CLIENT_FLAGS_RELEASE_CID, 1, nullptr,
                [](GObject* source, GAsyncResult* result, gpointer) {
                    Q().qmi_device_release_client_finish(asDevice(source), result, nullptr);
                },
                nullptr);
            Q().g_object_unref(wds);
        }
        Q().qmi_device_close_async(
            device, 1, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer) {
                Q().qmi_device_close_finish(asDevice(source), result, nullptr);
                // The device reference is given up only here, when the close has finished, so the
                // device lives through both operations.
                Q().g_object_unref(source);
            },
            nullptr);
    });
}

// Opens the control port and allocates a WDS client: the status of the family, and the objects.
Status openDevice(const QString& port, QmiDevice** device, QmiClientWds** wds) {
    // Makes the device object, opens it and allocates the client, each step waited for before the
    // next begins. Each may take up to 15 s, so the whole call can block for about 45 s. On
    // success the caller owns a reference to both objects; after a failure it has nothing to
    // release.
    const QByteArray path = QFile::encodeName(port);
    CallRef made = start(
        [path](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
            GFile* file = Q().g_file_new_for_path(path.constData());
            Q().qmi_device_new(file, cancellable, ready, data);
            Q().g_object_unref(file);
        },
        [](GObject*, GAsyncResult* result, Call& call) {
            call.object = Q().qmi_device_new_finish(result, &call.error);
        });
    // object is looked at only after a wait that succeeded: before that the GLib thread may still
    // be writing it.
    if (!wait(made, kOpenTimeoutSeconds * 1000 + kWaitMarginMs) || !made->object) {
        QRV_Log(QRV_Log_Error, "QMI device %@: %@", port, errorText(made));
        return kNotConnected;
    }
    *device = asDevice(made->takeObject());

    CallRef opened = start(
        [dev = *device](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
            Q().qmi_device_open(dev, QMI_DEVICE_OPEN_FLAGS_NONE, kOpenTimeoutSeconds, cancellable, ready,
                                data);
        },
        [](GObject* source, GAsyncResult* result, Call& call) {
            Q().qmi_device_open_finish(asDevice(source), result, &call.error);
        });
    const bool openedInTime = wait(opened, kOpenTimeoutSeconds * 1000 + kWaitMarginMs);
    if (statusOf(opened, openedInTime) != kSuccess) {
        QRV_Log(QRV_Log_Error, "Opening QMI device %@: %@", port, errorText(opened));
        // The device object exists although its open failed, so its reference still has to be
        // given up; there is no client yet.
        closeDevice(*device, nullptr);
        *device = nullptr;
        return kNotConnected;
    }

    CallRef allocated = start(
        [dev = *device](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
            // QMI_CID_NONE asks the modem for a new client id instead of naming an existing one.
            Q().qmi_device_allocate_client(dev, QMI_SERVICE_WDS, QMI_CID_NONE, kOpenTimeoutSeconds,
                                           cancellable, ready, data);
        },
        [](GObject* source, GAsyncResult* result, Call& call) {
            call.object = Q().qmi_device_allocate_client_finish(asDevice(source), result, &call.error);
        });
    const bool allocatedInTime = wait(allocated, kOpenTimeoutSeconds * 1000 + kWaitMarginMs);
    const Status status = statusOf(allocated, allocatedInTime);
    if (status != kSuccess || !allocated->object) {
        QRV_Log(QRV_Log_Error, "No QMI data service on %@: %@", port, errorText(allocated));
        closeDevice(*device, nullptr);
        *device = nullptr;
        // No error but no client either becomes kFailed, so that success is not answered without
        // the objects.
        return status == kSuccess ? kFailed : status;
    }
    *wds = asWds(allocated->takeObject());
    return kSuccess;
}

// --- The library's calls ---------------------------------------------------------------------------------

Status dcInit() {
    if (!qmiLoaded()) return kFailed;
    // Starts the GLib thread. It must come after qmiLoaded(), because the constructor of the loop
    // already calls through Q().
    GLibLoop::shared();
    return kSuccess;
}

Status qmiRegister(QRV_Framework_NDIS_ZTEAppReg* registration, void** handle) {
    *handle = nullptr;
    if (!registration || !qmiLoaded()) return kFailed;
    {
        std::lock_guard lock(session().mutex);
        if (session().device) return kFailed; // one connection at a time
    }
    // The calling thread must have the driver's modem as its current one: the interface, and from
    // it the control port, is found through that modem.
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
    // Held until the return. The attach thread may run at once, but its first dcDevOpen() waits
    // for this mutex and so finds the session complete and the handle set.
    std::lock_guard lock(session().mutex);
    Session& s = session();
    s.device = device;
    s.wds = wds;
    s.packetDataHandle = 0;
    s.interface = interface;
    // Each registration starts with a zeroed device context, whatever the last one left in it.
    s.context.fill(0);
    s.registration = registration;
    *handle = &s;
    // The library attaches the device on a thread of its own; the driver connects there.
    s.attacher = std::thread([attach = registration->attach] { attach(kDevice); });
    return kSuccess;
}

void qmiUnregister(void* handle) {
    // The handle is the session's address; null and other values are ignored. A second call with
    // the right handle finds the fields already emptied and has nothing to end.
    if (handle != &session()) return;
    std::thread attacher;
    QRV_Framework_NDIS_ZTEAppReg* registration;
    {
        std::lock_guard lock(session().mutex);
        // Moved out under the lock and joined without it: the attach function may be inside a call
        // that needs the mutex, and joining with the lock held would then block both threads.
        attacher = std::move(session().attacher);
        registration = std::exchange(session().registration, nullptr);
    }
    if (attacher.joinable()) {
        // The attach function may end the registration itself. This is then the attach thread, and
        // a thread cannot join itself.
        if (attacher.get_id() == std::this_thread::get_id())
            attacher.detach();
        else
            attacher.join();
    }
    // Called while the device and the client are still in the session, so the driver can still
    // disconnect and unregister its events from here.
    if (registration && registration->detach) registration->detach(kDevice);
    QmiDevice* device;
    QmiClientWds* wds;
    {
        std::lock_guard lock(session().mutex);
        // Taken out under the lock, so later calls find no client and the references go to
        // closeDevice() once.
        device = std::exchange(session().device, nullptr);
        wds = std::exchange(session().wds, nullptr);
        session().packetDataHandle = 0;
    }
    closeDevice(device, wds);
}

void* dcDevGetSoftc(std::uint32_t device) {
    // The area is part of the process-long session, so the pointer stays valid after the
    // registration ends. It has 14 words of 4 bytes, 56 in all; the registration's softc_size is
    // not read.
    return device == kDevice ? session().context.data() : nullptr;
}

Status dcDevOpen(std::uint32_t* handleWord, std::uint32_t device, std::uint32_t) {
    std::lock_guard lock(session().mutex);
    // Nothing is opened here, as qmiRegister() has already done that: the call only checks that
    // the session has a client and gives out the fixed handle.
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
    // The buffer must hold the name and its NUL: "wwan0" needs 6 bytes, so a size of 5 is refused
    // and the buffer stays untouched.
    if (std::uint32_t(name.size()) + 1 > size) return kBufferTooSmall;
    // The extra byte is the NUL, which QByteArray keeps behind its data.
    std::memcpy(buffer, name.constData(), size_t(name.size()) + 1);
    return kSuccess;
}

Status qmiGetWebuiConnState(std::uint32_t, std::uint8_t*) {
    return kNotSupported; // the modem has no web interface of its own here
}

Status qmiGetSvcVersions(std::uint32_t, void* versions) {
    // 40 bytes are the ten words that the device context has for the versions (words 3 to 12).
    // They are zeroed because no versions are asked of the modem.
    if (versions) std::memset(versions, 0, 40);
    return kSuccess;
}

Status qmiEventRegister(std::uint32_t client, std::uint32_t* registration, std::uint32_t,
                        QRV_Framework_NDIS_ZTELibrary::EventCallback callback, void* userData) {
    std::lock_guard lock(session().mutex);
    if (client != kClient || !session().wds) return kInvalidHandle;
    // The event mask is not looked at: packet service status is the one event this road makes.
    session().callback = callback;
    session().userData = userData;
    // Registering again replaces the callback and its user data but keeps the one signal
    // connection; a second connection would deliver each indication twice.
    if (!session().indication)
        session().indication =
            Q().g_signal_connect_data(session().wds, "packet-service-status", G_CALLBACK(packetServiceStatus),
                                      nullptr, nullptr, GConnectFlags(0));
    *registration = kEventRegistration;
    return kSuccess;
}

void qmiEventUnregister(std::uint32_t) {
    std::lock_guard lock(session().mutex);
    session().callback = nullptr;
    session().userData = nullptr;
    // After qmiUnregister() has taken the client there is nothing left to disconnect from. The id
    // is cleared in either case, so that the next registration connects to its own client.
    if (session().indication && session().wds)
        Q().g_signal_handler_disconnect(session().wds, session().indication);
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
        // A reference for the operation, taken under the lock because qmiUnregister() may take the
        // session's client away as soon as the lock is free. The parentheses around the member
        // keep GLib's macro of the same name from expanding here.
        wds = asWds((Q().g_object_ref)(session().wds));
    }
    CallRef queried = start(
        [wds](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
            Q().qmi_client_wds_get_packet_service_status(wds, nullptr, kOpenTimeoutSeconds, cancellable,
                                                         ready, data);
            // Released on the GLib thread once the request is started, so the reference goes even
            // when the caller has stopped waiting.
            Q().g_object_unref(wds);
        },
        [](GObject* source, GAsyncResult* result, Call& call) {
            QmiMessageWdsGetPacketServiceStatusOutput* output =
                Q().qmi_client_wds_get_packet_service_status_finish(asWds(source), result, &call.error);
            if (!output) return;
            QmiWdsConnectionStatus status = QMI_WDS_CONNECTION_STATUS_UNKNOWN;
            // A request can fail in two ways: without output, when finish sets the error itself,
            // or with an answer in which the modem refuses, which get_result turns into an error.
            // Both reach statusOf() through call.error.
            if (Q().qmi_message_wds_get_packet_service_status_output_get_result(output, &call.error) &&
                Q().qmi_message_wds_get_packet_service_status_output_get_connection_status(output, &status,
                                                                                           &call.error))
                call.handle = guint32(status);
            Q().qmi_message_wds_get_packet_service_status_output_unref(output);
        });
    if (statusOf(queried, wait(queried, kOpenTimeoutSeconds * 1000 + kWaitMarginMs)) != kSuccess)
        return std::nullopt;
    std::lock_guard lock(queried->mutex);
    // Also the case of a status that was not filled in: handle starts at 0, which is the value of
    // UNKNOWN.
    if (queried->handle == QMI_WDS_CONNECTION_STATUS_UNKNOWN) return std::nullopt;
    return QmiWdsConnectionStatus(queried->handle);
}

Status qmiConnect(std::uint32_t client, std::uint32_t, const void* parameters, const char* apn,
                  const char* user, const char* password, std::uint32_t timeoutMs, std::uint16_t* reason) {
    *reason = 0;
    // The call blocks twice, for the start and then for the status query at the end: with a
    // timeoutMs of 30000 that is up to 35 s and then up to 15 s. It must therefore not come from
    // the GLib thread.
    QmiClientWds* wds;
    {
        std::lock_guard lock(session().mutex);
        if (client != kClient || !session().wds) return kNotConnected;
        wds = asWds((Q().g_object_ref)(session().wds));
    }
    // Only byte 22 of the 24-byte block is read. Without a block, 0xFF stands for no preference,
    // since it is neither 1 nor 2 below.
    const std::uint8_t auth = parameters ? static_cast<const std::uint8_t*>(parameters)[22] : 0xFF;
    QmiMessageWdsStartNetworkInput* input = Q().qmi_message_wds_start_network_input_new();
    // Texts that are null or empty are left out of the request instead of being sent as empty
    // values.
    if (apn && *apn) Q().qmi_message_wds_start_network_input_set_apn(input, apn, nullptr);
    if (user && *user) Q().qmi_message_wds_start_network_input_set_username(input, user, nullptr);
    if (password && *password) Q().qmi_message_wds_start_network_input_set_password(input, password, nullptr);
    // 1 PAP, 2 CHAP; anything else leaves the choice to the modem.
    if (auth == 1 || auth == 2)
        Q().qmi_message_wds_start_network_input_set_authentication_preference(
            input, auth == 1 ? QMI_WDS_AUTHENTICATION_PAP : QMI_WDS_AUTHENTICATION_CHAP, nullptr);
    // Rounded up to whole seconds, and at least one: 1500 ms gives 2 and 0 gives 1.
    const guint seconds = std::max<guint>(1, (timeoutMs + 999) / 1000);
    CallRef started = start(
        [wds, input, seconds](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
            Q().qmi_client_wds_start_network(wds, input, seconds, cancellable, ready, data);
            Q().qmi_message_wds_start_network_input_unref(input);
            Q().g_object_unref(wds);
        },
        [](GObject* source, GAsyncResult* result, Call& call) {
            QmiMessageWdsStartNetworkOutput* output =
                Q().qmi_client_wds_start_network_finish(asWds(source), result, &call.error);
            if (!output) return;
            // The call end reason belongs to a refusal and the packet data handle to a success, so
            // one or the other is read. An end reason that cannot be read leaves call.reason at 0.
            if (!Q().qmi_message_wds_start_network_output_get_result(output, &call.error)) {
                QmiWdsCallEndReason reason = QMI_WDS_CALL_END_REASON_GENERIC_UNSPECIFIED;
                if (Q().qmi_message_wds_start_network_output_get_call_end_reason(output, &reason, nullptr))
                    call.reason = guint16(reason);
            } else {
                Q().qmi_message_wds_start_network_output_get_packet_data_handle(output, &call.handle,
                                                                                nullptr);
            }
            Q().qmi_message_wds_start_network_output_unref(output);
        });
    // Waits 5 s longer than libqmi does: 30 seconds give 30 * 1000 + 5000 = 35000 ms.
    const bool inTime = wait(started, qint64(seconds) * 1000 + kWaitMarginMs);
    Status status = statusOf(started, inTime);
    {
        std::lock_guard lock(started->mutex);
        // A network already up on this device is the connection asked for.
        if (started->error &&
            Q().g_error_matches(started->error, Q().qmi_protocol_error_quark(), QMI_PROTOCOL_ERROR_NO_EFFECT))
            status = kSuccess;
        *reason = started->reason;
    }
    if (status != kSuccess) {
        QRV_Log(QRV_Log_Error, "QMI network start: %@", errorText(started));
        // A failed start gets a reason other than 0 even when the modem named none; a time-out
        // keeps 0.
        if (*reason == 0 && status == kFailed) *reason = 1;
        return status;
    }
    {
        std::lock_guard lock(session().mutex);
        // The handle is 0 when the network was already up, because that answer carries none.
        // qmiDisconnect() then finds nothing to stop and leaves that network alone.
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
        // Taken out before the stop is sent, so a second call meanwhile finds 0 and answers
        // success without sending another stop.
        handle = std::exchange(session().packetDataHandle, 0);
        if (!handle) return kSuccess;
        wds = asWds((Q().g_object_ref)(session().wds));
    }
    CallRef stopped = start(
        [wds, handle](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
            QmiMessageWdsStopNetworkInput* input = Q().qmi_message_wds_stop_network_input_new();
            Q().qmi_message_wds_stop_network_input_set_packet_data_handle(input, handle, nullptr);
            Q().qmi_client_wds_stop_network(wds, input, kStopTimeoutSeconds, cancellable, ready, data);
            Q().qmi_message_wds_stop_network_input_unref(input);
            Q().g_object_unref(wds);
        },
        [](GObject* source, GAsyncResult* result, Call& call) {
            QmiMessageWdsStopNetworkOutput* output =
                Q().qmi_client_wds_stop_network_finish(asWds(source), result, &call.error);
            if (!output) return;
            // The return value is not needed: a refusal sets call.error, which statusOf() turns
            // into a status.
            Q().qmi_message_wds_stop_network_output_get_result(output, &call.error);
            Q().qmi_message_wds_stop_network_output_unref(output);
        });
    // Blocks for up to 30 * 1000 + 5000 = 35000 ms, so it too must stay off the GLib thread.
    return statusOf(stopped, wait(stopped, kStopTimeoutSeconds * 1000 + kWaitMarginMs));
}

void osSleepNolockMs(std::uint32_t milliseconds) {
    // Widened before the multiplication: 5000000 ms times 1000 is 5000000000, more than 32 bits
    // can hold.
    QRV_ClockTimer::sleepFor(qint64(milliseconds) * 1000);
}

} // namespace

QString QRV_Framework_NDIS_ZTEQMIRoad::ControlPortOf(const QString& interface) {
    // The name becomes part of a path below, so text that is not an interface name is refused
    // first.
    if (!QRV_PlatformNetwork::isInterfaceName(interface)) return QString();
    // The control port is a child of the interface's USB interface: "usbmisc" (older kernels: "usb").
    for (const char* klass : {"usbmisc", "usb"}) {
        const QDir children(QRV_SystemPath(
            QStringLiteral("/sys/class/net/%1/device/%2").arg(interface, QLatin1String(klass))));
        // Sorted by name, so that of several ports the same one is chosen each time: cdc-wdm0
        // before cdc-wdm1.
        const QStringList ports =
            children.entryList({QStringLiteral("cdc-wdm*")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        // The directory's name is also the name of the device node: for wwan0, an entry
        // usbmisc/cdc-wdm0 leads to /dev/cdc-wdm0. The first class with a port ends the search.
        if (!ports.isEmpty()) return QRV_SystemPath(QStringLiteral("/dev/") + ports.first());
    }
    // Empty means that neither class has a port; qmiRegister() answers kNotConnected for it.
    return QString();
}

const QRV_Framework_NDIS_ZTELibrary* QRV_Framework_NDIS_ZTEQMIRoad::Library() {
    // The entries must keep the order of the table type. qmiEventUnregister, dcDevClose and
    // osSleepNolockMs have the same signature, so the compiler would not notice if two of them
    // were swapped.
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
