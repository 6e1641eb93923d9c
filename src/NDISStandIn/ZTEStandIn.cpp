// The project's stand-in for the ZTE QMI library, with exactly its calls. It speaks 3GPP packet-domain
// commands on the modem's AT port (QRV_NDIS_SIM_PORT): "AT+CGDCONT" and "AT+CGAUTH" set the context up,
// "AT+CGACT=1,1" connects, "AT+CGACT=0,1" disconnects, "AT+CGACT?" tells whether the device is already
// connected, and "+CGEV:" reports become the library's events. The device is attached on a thread of the
// library after registering and detached while unregistering; events come from a thread of their own.
// QRV_NDIS_SIM_RECORD, when set, names a file that receives "attach <status>" and "detach" lines.
#include "StandInModem.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

using Status = std::int32_t;
using EventCallback = void (*)(void*, const void*);

// qmi_register copies this struct whole, so the application's own one may go after the call, while
// the text behind name is only pointed to. The order and types of the fields have to match what
// the application passes in.
struct AppReg {
    const char* name;
    std::uint32_t softc_size;
    std::int32_t (*attach)(std::uint32_t);
    void (*detach)(std::uint32_t);
};

// The only device number here: attach and detach receive it, and dc_dev_get_softc and dc_dev_open
// refuse any other.
constexpr std::uint32_t kDevice = 1;
// Handed out by dc_dev_open and compared by the calls after it, so a client word left at 0 is
// refused.
constexpr std::uint32_t kClient = 7;

std::mutex g_mutex; // the registration and the device
AppReg g_registration{};
bool g_registered = false;
// Runs the application's attach. qmi_unregister moves it out and joins it before it clears
// g_registered, so a new registration never assigns over a thread that still runs.
std::thread g_attachThread;
// True once attach has returned, whatever its status, so a failed attach is followed by detach as
// well.
bool g_attached = false;
// The zeroed block that dc_dev_get_softc points into. Unregistering leaves it in place, so detach
// can still use it; the next registration refills it and may move it.
std::vector<unsigned char> g_softc;
StandInModem g_modem;

// Events are handed to the application on one thread of the library. That thread lives as long as the
// process, so what it waits on is never destroyed (a condition variable destroyed under a waiter would
// hold the process's exit).
struct EventQueue {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::vector<unsigned char>> events;
    EventCallback callback = nullptr;
    void* userData = nullptr;
};
EventQueue& eventQueue() {
    static EventQueue* const queue = new EventQueue;
    return *queue;
}

// The file is opened and closed for each line, so a reader finds the line as soon as this returns.
// A file that cannot be opened is passed over.
void record(const std::string& line) {
    const char* path = std::getenv("QRV_NDIS_SIM_RECORD");
    if (!path) return;
    if (FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

// The callback and its user data are copied under the lock and called after it is released. The
// callback may therefore register, unregister or cause another event without blocking on this
// mutex. An event taken while no callback is set is dropped.
void eventLoop() {
    for (;;) {
        std::vector<unsigned char> event;
        EventCallback callback;
        void* userData;
        {
            EventQueue& queue = eventQueue();
            std::unique_lock lock(queue.mutex);
            // The condition also covers events queued before this thread began to wait, and
            // wakeups without an event.
            queue.arrived.wait(lock, [&] { return !queue.events.empty(); });
            event = std::move(queue.events.front());
            queue.events.pop_front();
            callback = queue.callback;
            userData = queue.userData;
        }
        if (callback) callback(userData, event.data());
    }
}

// Builds a 16-byte event: the type in bytes 0 to 3 in the machine's byte order, data in byte 4,
// zeros after it. On a little-endian machine (32, 1) starts 20 00 00 00 01 in hexadecimal. The
// first event starts the thread that delivers them.
void queueEvent(std::uint32_t type, std::uint8_t data) {
    static std::once_flag started;
    std::call_once(started, [] { std::thread(eventLoop).detach(); });
    std::vector<unsigned char> event(16, 0);
    std::memcpy(event.data(), &type, sizeof type);
    event[4] = data;
    EventQueue& queue = eventQueue();
    std::lock_guard lock(queue.mutex);
    queue.events.push_back(std::move(event));
    queue.arrived.notify_all();
}

// Given to g_modem.open as the handler of reported lines. "DEACT" is looked for first because it
// contains "ACT"; the other order would turn each loss of the link into a connection. A line with
// neither is ignored. The event is only queued, so the application's callback does not run on the
// modem's calling thread.
void report(const std::string& line) {
    // "+CGEV: NW DEACT ..." / "+CGEV: ME DEACT ..." end the link; "... ACT ..." brings it up.
    if (line.find("DEACT") != std::string::npos)
        queueEvent(32, 1);
    else if (line.find("ACT") != std::string::npos)
        queueEvent(32, 2);
}

// Maps the outcome of a command to the library's numbers; dc_dev_open also gives 9 when the port
// cannot be opened.
Status statusOf(const StandInModem::Reply& reply) {
    switch (reply.status) {
    case StandInModem::Status::Ok:
        return 0;
    case StandInModem::Status::Error:
        return 1;
    case StandInModem::Status::Timeout:
        return 2;
    case StandInModem::Status::Gone:
        return 9;
    }
    // Reached only for a value outside the enumeration, which counts as an ordinary error.
    return 1;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) Status dc_init() {
    return 0;
}

__attribute__((visibility("default"))) Status qmi_register(AppReg* registration, void** handle) {
    if (!registration || !handle || !registration->attach || !registration->detach) return 4;
    std::lock_guard lock(g_mutex);
    // One registration at a time: a second gets 12 until qmi_unregister has finished with the
    // first.
    if (g_registered) return 12;
    g_registration = *registration;
    g_registered = true;
    g_softc.assign(registration->softc_size, 0);
    *handle = &g_registration;
    // The device is there when its port is.
    if (std::getenv("QRV_NDIS_SIM_PORT")) {
        // The function pointer is captured by value and called without g_mutex, since attach may
        // call dc_dev_get_softc, which locks it. The lock is taken only afterwards, to set
        // g_attached.
        g_attachThread = std::thread([attach = registration->attach] {
            const std::int32_t status = attach(kDevice);
            record("attach " + std::to_string(status));
            std::lock_guard lock(g_mutex);
            g_attached = true;
        });
    }
    return 0;
}

__attribute__((visibility("default"))) void qmi_unregister(void* handle) {
    std::thread attaching;
    {
        std::lock_guard lock(g_mutex);
        if (!g_registered || handle != &g_registration) return;
        // The thread is taken out under the lock but joined after it: its last step locks g_mutex,
        // so joining with the lock held would never end.
        attaching = std::move(g_attachThread);
    }
    if (attaching.joinable()) attaching.join();
    void (*detach)(std::uint32_t) = nullptr;
    {
        // After the join g_attached is final. Both flags are cleared before detach runs, and
        // detach is called unlocked so that it may still ask for its softc.
        std::lock_guard lock(g_mutex);
        if (g_attached) detach = g_registration.detach;
        g_attached = false;
        g_registered = false;
    }
    if (detach) {
        detach(kDevice);
        record("detach");
    }
}

__attribute__((visibility("default"))) void* dc_dev_get_softc(std::uint32_t device) {
    std::lock_guard lock(g_mutex);
    // A registration with softc_size 0 leaves the block empty and gets null here.
    return device == kDevice && !g_softc.empty() ? g_softc.data() : nullptr;
}

__attribute__((visibility("default"))) Status dc_dev_open(std::uint32_t* handleWord, std::uint32_t device,
                                                          std::uint32_t) {
    if (!handleWord || device != kDevice) return 6;
    // Lines that begin with "+CGEV:" are asked for here and go to report. The handle word is
    // written only when the port opened.
    if (!g_modem.open(report, {"+CGEV:"})) return 9;
    *handleWord = kClient;
    return 0;
}

__attribute__((visibility("default"))) void dc_dev_close(std::uint32_t client) {
    if (client == kClient) g_modem.close();
}

__attribute__((visibility("default"))) Status
qmi_get_network_interface_name(std::uint32_t client, char* buffer, std::uint32_t size, std::uint32_t) {
    if (client != kClient || !buffer || size == 0) return 4;
    const char* name = std::getenv("QRV_NDIS_SIM_INTERFACE");
    if (!name) name = "wwan0";
    // The terminating zero needs room too: "wwan0" has 5 characters, so size 5 gives 3 and size 6
    // succeeds.
    if (std::strlen(name) >= size) return 3;
    std::strcpy(buffer, name);
    return 0;
}

__attribute__((visibility("default"))) Status qmi_get_svc_versions(std::uint32_t client, void* versions) {
    if (client != kClient || !versions) return 4;
    // No size is passed, so the caller's block must hold at least 40 bytes.
    std::memset(versions, 0, 40);
    return 0;
}

__attribute__((visibility("default"))) Status qmi_event_register(std::uint32_t client,
                                                                 std::uint32_t* registration, std::uint32_t,
                                                                 EventCallback callback, void* userData) {
    if (client != kClient || !registration || !callback) return 4;
    EventQueue& queue = eventQueue();
    // There is one slot, so a later registration replaces the earlier one. Both fields change
    // under one lock, so eventLoop never pairs a callback with another's user data.
    std::lock_guard lock(queue.mutex);
    queue.callback = callback;
    queue.userData = userData;
    *registration = 1;
    return 0;
}

__attribute__((visibility("default"))) void qmi_event_unregister(std::uint32_t) {
    EventQueue& queue = eventQueue();
    std::lock_guard lock(queue.mutex);
    queue.callback = nullptr;
    queue.userData = nullptr;
}

__attribute__((visibility("default"))) Status qmi_get_webui_conn_state(std::uint32_t client,
                                                                       std::uint8_t* state) {
    if (client != kClient || !state) return 4;
    // The state is written even when the command fails: a timeout returns 2 and leaves state 0.
    // Only a successful reply with "+CGACT: 1,1" makes it 2.
    const StandInModem::Reply reply = g_modem.command("AT+CGACT?");
    std::string rest;
    *state =
        reply.status == StandInModem::Status::Ok && StandInModem::field(reply, "+CGACT: 1,1", &rest) ? 2 : 0;
    return statusOf(reply);
}

__attribute__((visibility("default"))) Status qmi_get_runtime_settings(std::uint32_t client, void* buffer,
                                                                       const void*) {
    if (client != kClient || !buffer) return 4;
    // The caller's block must hold at least 908 bytes; they are all zeroed and no setting is
    // filled in.
    std::memset(buffer, 0, 908);
    return 0;
}

__attribute__((visibility("default"))) Status
qmi_connect(std::uint32_t client, std::uint32_t, const void* parameters, const char* apn, const char* user,
            const char* password, std::uint32_t timeoutMs, std::uint16_t* callEndReason) {
    if (client != kClient || !parameters || !apn || !user || !password || !callEndReason) return 4;
    *callEndReason = 0;
    // The three texts go between quotes in AT commands, so one that cannot be quoted is refused
    // before anything is sent.
    if (!StandInModem::quotable(apn) || !StandInModem::quotable(user) || !StandInModem::quotable(password))
        return 4;
    StandInModem::Reply reply = g_modem.command(std::string("AT+CGDCONT=1,\"IP\",\"") + apn + "\"");
    if (reply.status != StandInModem::Status::Ok) return statusOf(reply);
    // An empty user means no authentication, and AT+CGAUTH is not sent.
    if (*user) {
        // Byte 22 picks the protocol, so parameters must hold at least 23 bytes. 1 and 2 pass
        // through; anything else, such as 3, becomes 0.
        const std::uint8_t auth = static_cast<const std::uint8_t*>(parameters)[22];
        const int protocol = auth == 1 ? 1 : auth == 2 ? 2 : 0;
        reply = g_modem.command("AT+CGAUTH=1," + std::to_string(protocol) + ",\"" + user + "\",\"" +
                                password + "\"");
        if (reply.status != StandInModem::Status::Ok) return statusOf(reply);
    }
    // Only the activation uses the caller's timeout; the commands before it keep the default of
    // the modem class.
    reply = g_modem.command("AT+CGACT=1,1", int(timeoutMs));
    // The prefix is 11 characters long and atoi skips the blank after it: "+CME ERROR: 33" gives
    // 33. A plain "ERROR" leaves the reason at 0.
    if (reply.status == StandInModem::Status::Error && reply.final.rfind("+CME ERROR:", 0) == 0)
        *callEndReason = std::uint16_t(std::atoi(reply.final.c_str() + 11));
    const Status status = statusOf(reply);
    if (status == 0) queueEvent(16, 2);
    return status;
}

__attribute__((visibility("default"))) Status qmi_disconnect(std::uint32_t client) {
    if (client != kClient) return 6;
    const Status status = statusOf(g_modem.command("AT+CGACT=0,1"));
    // The event is queued only when the modem accepted the command; a failed disconnect reports no
    // change.
    if (status == 0) queueEvent(32, 1);
    return status;
}

__attribute__((visibility("default"))) void os_sleep_nolock_ms(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // extern "C"
