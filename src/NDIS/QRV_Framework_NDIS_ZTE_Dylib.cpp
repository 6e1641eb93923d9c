/*
 * Connects a ZTE modem through a table of C functions, filled from the vendor library or by the
 * QMI control port road. Connect_Init makes this driver the current one and registers; the library
 * then calls back into MyAttach, which opens a client, registers for events and dials. Events
 * become progress numbers stored under ConnectionStateKey, and a subscription set up for the
 * connect thread passes them to SetProgressWithDHCP. Callbacks carry no driver pointer, so they
 * find the driver through one process-wide record guarded by currentMutex. Unregistering leads to
 * MyDetach, which hangs up and clears that record.
 */
#include "NDIS/QRV_Framework_NDIS_ZTE_Dylib.h"

#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage_Subscription.h"
#include "NDIS/QRV_Framework_NDIS_LibraryLoader.h"
#include "NDIS/QRV_Framework_NDIS_ZTEQMIRoad.h"
#include "Platform/Foundation/QRV_Bundle.h"

#include <cstring>
#include <mutex>

// Callbacks write the state here and the connect thread's methods read it back. The values are
// ProgressForEvent's results, plus -1 from a failed attach.
const QString QRV_Framework_NDIS_ZTE_Dylib::ConnectionStateKey =
    QStringLiteral("QRV ZTE-Dylib Connection State");

namespace {

QRV_Framework_NDIS_ZTELibrary g_zteTable{};

// Size of the per-device context requested at registration. The code views it as 32-bit words, so
// 56 bytes give 14 words, and the ZTEContext_ indices have to stay inside them.
constexpr std::uint32_t kSoftcSize = 56;
// Each failed attempt is followed by a 2000 ms pause, so six failures spend 12 seconds in pauses
// alone.
constexpr int kConnectAttempts = 6;

// Recursive because the callbacks hold it while calling the driver, whose MyAttach and StoreState
// lock it again; a plain mutex would block its own thread. It guards the current driver and
// m_interfaceName.
std::recursive_mutex& currentMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}
// The driver whose connection is being made; weak, so a callback never reaches a freed driver.
std::weak_ptr<QRV_Framework_NDIS_ZTE_Dylib>& current() {
    static std::weak_ptr<QRV_Framework_NDIS_ZTE_Dylib> driver;
    return driver;
}
// Only compared, not dereferenced. It still identifies the driver inside its destructor, when the
// weak pointer has already expired.
const QRV_Framework_NDIS_ZTE_Dylib* g_currentDriver = nullptr;

// The caller must hold currentMutex. The returned shared pointer keeps the driver alive while a
// callback uses it; null means no driver is current.
std::shared_ptr<QRV_Framework_NDIS_ZTE_Dylib> currentLocked() {
    auto driver = current().lock();
    return driver && driver.get() == g_currentDriver ? driver : nullptr;
}

void clearCurrentLocked() {
    current().reset();
    g_currentDriver = nullptr;
}

std::uint32_t* words(void* context) {
    return static_cast<std::uint32_t*>(context);
}

// The library's callbacks.
std::int32_t MyAttach(std::uint32_t device) {
    // The lock stays held for the whole attach, dial retries included, so InterfaceName() and
    // event callbacks on other threads wait until it returns.
    std::lock_guard lock(currentMutex());
    const auto driver = currentLocked();
    // Without a current driver the attach is refused with 1, "Operation failed".
    return driver ? driver->MyAttach(device) : 1;
}

void MyDetach(std::uint32_t device) {
    std::lock_guard lock(currentMutex());
    if (const auto driver = currentLocked()) driver->MyDetach(device);
    // Runs even if no driver was found. Whoever unregisters and wants to register again has to
    // make itself current anew, as Connect_Init does.
    clearCurrentLocked();
}

void qmi_event_cb(void* context, const void* event) {
    std::lock_guard lock(currentMutex());
    if (const auto driver = currentLocked()) driver->qmi_event_cb_event(context, event);
}

} // namespace

const QRV_Framework_NDIS_ZTELibrary* QRV_Framework_NDIS_ZTELibrary::GetLibrary() {
    // Gives the loader the address of a table field as void**, whatever the field's function type,
    // so it can store the symbol found under that name.
    auto slot = [](auto& field) { return reinterpret_cast<void**>(&field); };
    // Built once, on the first call; later calls reuse this loader and the same table.
    static QRV_Framework_NDIS_LibraryLoader loader(
        QStringLiteral("Contents/Resources/Drivers/ZTE/libqmi_api.dylib"),
        {{"qmi_register", slot(g_zteTable.qmi_register)},
         {"qmi_unregister", slot(g_zteTable.qmi_unregister)},
         {"qmi_get_network_interface_name", slot(g_zteTable.qmi_get_network_interface_name)},
         {"qmi_get_webui_conn_state", slot(g_zteTable.qmi_get_webui_conn_state)},
         {"qmi_get_svc_versions", slot(g_zteTable.qmi_get_svc_versions)},
         {"qmi_event_register", slot(g_zteTable.qmi_event_register)},
         {"qmi_get_runtime_settings", slot(g_zteTable.qmi_get_runtime_settings)},
         {"qmi_connect", slot(g_zteTable.qmi_connect)},
         {"qmi_disconnect", slot(g_zteTable.qmi_disconnect)},
         {"qmi_event_unregister", slot(g_zteTable.qmi_event_unregister)},
         {"os_sleep_nolock_ms", slot(g_zteTable.os_sleep_nolock_ms)},
         {"dc_init", slot(g_zteTable.dc_init)},
         {"dc_dev_get_softc", slot(g_zteTable.dc_dev_get_softc)},
         {"dc_dev_open", slot(g_zteTable.dc_dev_open)},
         {"dc_dev_close", slot(g_zteTable.dc_dev_close)}});
    return loader.Load() ? &g_zteTable : nullptr;
}

const char* QRV_Framework_NDIS_ZTE_Dylib::dc_status2str(int status) {
    static const char* const texts[] = {"Success",
                                        "Operation failed",
                                        "Timeout occurred",
                                        "Buffer too small",
                                        "Invalid parameter",
                                        "Invalid device request",
                                        "Invalid device handle",
                                        "Access violation",
                                        "Device busy",
                                        "Device not connected",
                                        "Insufficient resources",
                                        "Not supported",
                                        "Operation already done",
                                        "Bad or corrupt message",
                                        "Bad message size",
                                        "Protocol error",
                                        "Interrupted",
                                        "Bad state"};
    // The bound follows the table: 18 texts, indices 0 to 17. Status 9 gives "Device not
    // connected", while -1 or 18 gives "Unknown error".
    if (status < 0 || status > 17) return "Unknown error";
    return texts[status];
}

// An empty result means the event type is of no interest and the stored state stays as it is; -1
// is a real result and gets stored. The same data byte can differ by type: data 3 gives 13 for
// type 16 but -1 for type 32.
std::optional<int> QRV_Framework_NDIS_ZTE_Dylib::ProgressForEvent(std::uint32_t type, std::uint8_t data) {
    if (type == 16) {
        switch (data) {
        case 1:
            return 0;
        case 2:
        case 3:
            return 13;
        case 4:
            return 11;
        default:
            return -1;
        }
    }
    if (type == 32) {
        switch (data) {
        case 1:
            return 0;
        case 2:
            return 13;
        case 5:
            return 11;
        case 6:
            return 16;
        default:
            return -1;
        }
    }
    return std::nullopt;
}

std::shared_ptr<QRV_Framework_NDIS_ZTE_Dylib> QRV_Framework_NDIS_ZTE_Dylib::Create() {
    // The vendor library when the bundle has one that loads; else QMI on the device's control port.
    const QRV_Framework_NDIS_ZTELibrary* library = QRV_Framework_NDIS_ZTELibrary::GetLibrary();
    if (!library) {
        QRV_Log(QRV_Log_Trace,
                "No ZTE QMI library: the connection goes through the device's QMI control port");
        library = QRV_Framework_NDIS_ZTEQMIRoad::Library();
    }
    // The driver must be owned by a shared_ptr, because Connect_Init calls shared_from_this().
    return std::make_shared<QRV_Framework_NDIS_ZTE_Dylib>(library);
}

QRV_Framework_NDIS_ZTE_Dylib::QRV_Framework_NDIS_ZTE_Dylib(const QRV_Framework_NDIS_ZTELibrary* library)
    : m_library(library) {}

QRV_Framework_NDIS_ZTE_Dylib::~QRV_Framework_NDIS_ZTE_Dylib() {
    QRV_Log(QRV_Log_Calls, "~QRV_Framework_NDIS_ZTE_Dylib");
    // The library detaches the device while unregistering; the callbacks find no driver from here on.
    if (m_appHandle) m_library->qmi_unregister(m_appHandle);
    // Taken only after the unregister, so a detach callback on another thread can get the mutex in
    // the meantime.
    std::lock_guard lock(currentMutex());
    if (g_currentDriver == this) clearCurrentLocked();
}

QString QRV_Framework_NDIS_ZTE_Dylib::InterfaceName() const {
    std::lock_guard lock(currentMutex());
    return m_interfaceName;
}

// Setup and cleanup must come in pairs, which the assertion checks. The subscription turns each
// reported change of the state key into UpdateConnectionState.
void QRV_Framework_NDIS_ZTE_Dylib::ConnectThreadSetup() {
    QRV_Framework_NDIS::ConnectThreadSetup();
    QRV_Assert(m_connectSubscriptions.empty());
    if (const QRV_Framework_StorageRef node = GetStorage()) {
        QRV_Framework_Storage_SubscriptionRef subscription = node->Subscribe(ConnectionStateKey);
        subscription->SetInvocation([this](const QRV_Framework_StorageRef&, const QString&, const QVariant&) {
            UpdateConnectionState();
        });
        m_connectSubscriptions.push_back(std::move(subscription));
    }
}

void QRV_Framework_NDIS_ZTE_Dylib::ConnectThreadCleanup() {
    // The invocation captures a bare this, so the subscriptions are dropped here, before the base
    // class cleans up.
    m_connectSubscriptions.clear();
    QRV_Framework_NDIS::ConnectThreadCleanup();
}

// Connect_Done means only that the registration was accepted; whether the modem gets online shows
// later in the stored state. Connect_NoNDIS means another driver holds the library, and
// Connect_Failed that dc_init or qmi_register failed.
int QRV_Framework_NDIS_ZTE_Dylib::Connect_Init(const QVariantMap&, const QVariantMap& gprs) {
    AssertConnectThread("Connect_Init");
    {
        // Check and claim happen under one lock, so two drivers cannot both become current. The
        // claim precedes qmi_register because the attach callback looks the driver up.
        std::lock_guard lock(currentMutex());
        const auto other = currentLocked();
        if (other && other.get() != this) {
            // The library makes one connection at a time: this modem connects another way.
            QRV_Log(QRV_Log_Error, "Another modem is connecting through the QMI library");
            return Connect_NoNDIS;
        }
        current() = std::static_pointer_cast<QRV_Framework_NDIS_ZTE_Dylib>(shared_from_this());
        g_currentDriver = this;
    }
    // A registration left from a failed attempt goes first.
    if (m_appHandle) {
        m_library->qmi_unregister(m_appHandle);
        m_appHandle = nullptr;
        // Unregistering can run the detach callback, which clears the current driver, so the claim
        // is made again.
        std::lock_guard lock(currentMutex());
        current() = std::static_pointer_cast<QRV_Framework_NDIS_ZTE_Dylib>(shared_from_this());
        g_currentDriver = this;
    }
    const std::int32_t initialized = m_library->dc_init();
    if (initialized != 0) {
        QRV_Log(QRV_Log_Error, "dc_init(): %s", dc_status2str(initialized));
    } else {
        // m_appReg keeps a bare pointer into these bytes, so they live in a member rather than in
        // a temporary.
        m_bundleIdentifier = QRV_Bundle::bundleIdentifier().toUtf8();
        m_appReg = {m_bundleIdentifier.constData(), kSoftcSize, &::MyAttach, &::MyDetach};
        // Must be set before registering: MyAttach reads the dial settings and may run on another
        // thread as soon as the registration exists.
        m_gprs = gprs;
        const std::int32_t registered = m_library->qmi_register(&m_appReg, &m_appHandle);
        if (registered != 0)
            QRV_Log(QRV_Log_Error, "qmi_register(): %s", dc_status2str(registered));
        else
            QRV_Log(QRV_Log_Trace, "qmi_register(): %s", dc_status2str(registered));
        if (registered == 0) return Connect_Done;
        // Keeps Disconnect and the destructor from unregistering a registration that was not made.
        m_appHandle = nullptr;
    }
    std::lock_guard lock(currentMutex());
    // Gives up the claim so that another modem can use the library.
    if (g_currentDriver == this) clearCurrentLocked();
    return Connect_Failed;
}

// Returns 0 once connected, otherwise a status that dc_status2str can name. The online state
// itself is not stored here; it arrives through events.
std::int32_t QRV_Framework_NDIS_ZTE_Dylib::MyAttach(std::uint32_t device) {
    QRV_Log(QRV_Log_Calls, "MyAttach");
    void* context = m_library->dc_dev_get_softc(device);
    if (!context) return 6;
    std::uint32_t* word = words(context);
    word[ZTEContext_Device] = device;
    std::int32_t status = m_library->dc_dev_open(&word[ZTEContext_ClientHandle], device, 0);
    // No client is open yet, so errorExit would have nothing to undo.
    if (status != 0) return status;
    const std::uint32_t client = word[ZTEContext_ClientHandle];

    std::uint16_t reason = 0;
    // Usable at any later stage, since MyDetach undoes only what the context words show as done.
    // It captures status by reference and returns the value current at the call.
    auto errorExit = [&] {
        QRV_Log(QRV_Log_Error, "error, %d(%s)", status, dc_status2str(status));
        StoreState(-1);
        MyDetach(device);
        return status;
    };

    char name[16] = {};
    status = m_library->qmi_get_network_interface_name(client, name, sizeof name, 0);
    if (status != 0) {
        QRV_Log(QRV_Log_Error, "can't get interface name");
        return errorExit();
    }
    {
        std::lock_guard lock(currentMutex());
        // strnlen stops at 16 bytes, so a name that fills the buffer without a terminator is still
        // read within bounds.
        m_interfaceName = QString::fromUtf8(name, int(strnlen(name, sizeof name)));
    }
    QRV_Log(QRV_Log_Trace, "%@", InterfaceName());
    m_library->qmi_get_svc_versions(client, &word[ZTEContext_ServiceVersions]);
    // Registered before dialing so that state changes during the dial are reported. The context
    // passed here comes back as the first argument of qmi_event_cb.
    status = m_library->qmi_event_register(client, &word[ZTEContext_EventRegistration], 0x3F, &::qmi_event_cb,
                                           context);
    if (status != 0) return errorExit();

    std::uint8_t webState = 0;
    // A failed query counts as not connected and leads to a dial. If the state is 2, dialing is
    // skipped, but the connection is still marked below and so ended by MyDetach.
    const bool alreadyConnected =
        m_library->qmi_get_webui_conn_state(client, &webState) == 0 && webState == 2;
    if (!alreadyConnected) {
        const int auth = int(QRV::toInt64(m_gprs.value(QStringLiteral("Authentication")), 0));
        const QByteArray apn = m_gprs.value(QStringLiteral("APN")).toString().toUtf8();
        const QByteArray user = m_gprs.value(QStringLiteral("User")).toString().toUtf8();
        const QByteArray password = m_gprs.value(QStringLiteral("Password")).toString().toUtf8();
        for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
            std::uint8_t parameters[24] = {};
            // Settings 1 and 2 pass through; anything else, such as 0 or 3, becomes 0xFF.
            parameters[22] = auth == 1 ? 1 : auth == 2 ? 2 : 0xFF;
            // Cleared for each attempt, or the end reason of an earlier failure could make a later
            // success look failed.
            reason = 0;
            status = m_library->qmi_connect(client, 128, parameters, apn.constData(), user.constData(),
                                            password.constData(), 30000, &reason);
            // With the device gone, further attempts are pointless, so the loop ends at once.
            if (status == 9) {
                QRV_Log(QRV_Log_Error, "Failed to connect (no device). Exiting.");
                return errorExit();
            }
            if (status == 0 && reason == 0) break;
            QRV_Log(QRV_Log_Error, "Failed to connect, err \"%s\", call_end_reason %d", dc_status2str(status),
                    int(reason));
            m_library->os_sleep_nolock_ms(2000);
        }
        if (status != 0 || reason != 0) {
            // The call can succeed and still report an end reason: status 0 with reason 3 becomes
            // 1, so the library does not take the attach as successful.
            if (status == 0) status = 1;
            return errorExit();
        }
    }
    word[ZTEContext_Connected] = 1;
    return 0;
}

// Undoes the attach in reverse order; the client handle is closed last because disconnecting needs
// it. Each word is zeroed once handled, so a second call, such as the library's detach after
// errorExit, returns at the handle check.
void QRV_Framework_NDIS_ZTE_Dylib::MyDetach(std::uint32_t device) {
    QRV_Log(QRV_Log_Calls, "MyDetach");
    void* context = m_library->dc_dev_get_softc(device);
    if (!context) return;
    std::uint32_t* word = words(context);
    if (!word[ZTEContext_ClientHandle]) return;
    if (word[ZTEContext_Connected]) {
        const std::int32_t status = m_library->qmi_disconnect(word[ZTEContext_ClientHandle]);
        if (status != 0)
            QRV_Log(QRV_Log_Error, "Failed to disconnect, %d(%s)", status, dc_status2str(status));
        word[ZTEContext_Connected] = 0;
    }
    if (word[ZTEContext_EventRegistration]) {
        m_library->qmi_event_unregister(word[ZTEContext_EventRegistration]);
        word[ZTEContext_EventRegistration] = 0;
    }
    m_library->dc_dev_close(word[ZTEContext_ClientHandle]);
    word[ZTEContext_ClientHandle] = 0;
    QRV_Log(QRV_Log_Trace, "done");
}

void QRV_Framework_NDIS_ZTE_Dylib::qmi_event_cb_event(void* context, const void* event) {
    if (!context || !event) return;
    std::uint32_t type;
    // The event starts with a 4-byte type followed by one data byte at offset 4. Copying avoids
    // relying on the pointer's alignment.
    std::memcpy(&type, event, sizeof type);
    const std::uint8_t data = static_cast<const std::uint8_t*>(event)[4];
    const std::optional<int> progress = ProgressForEvent(type, data);
    if (!progress) return;
    std::uint32_t* word = words(context);
    // The connection has already ended, so a later MyDetach must not disconnect it again.
    if ((type == 16 || type == 32) && data == 1) word[ZTEContext_Connected] = 0;
    if (type == 32 && data == 1) QRV_Log(QRV_Log_Trace, "  disconnected...");
    if (data == 2) {
        QRV_Log(QRV_Log_Trace, "Connected...");
        if (type == 32) word[ZTEContext_Connected] = 1;
        if (type == 16) {
            std::uint8_t settings[908] = {};
            std::uint8_t request[12] = {};
            const std::uint32_t mask = 0x1FFF;
            std::memcpy(request, &mask, sizeof mask);
            const std::int32_t status =
                m_library->qmi_get_runtime_settings(word[ZTEContext_ClientHandle], settings, request);
            if (status != 0)
                QRV_Log(QRV_Log_Error, "qmi_get_runtime_settings failed: %s", dc_status2str(status));
        }
    }
    StoreState(*progress);
}

// Writes to the current driver's storage node and drops the value when no driver is current, for
// instance after the detach callback has run.
void QRV_Framework_NDIS_ZTE_Dylib::StoreState(int progress) {
    std::lock_guard lock(currentMutex());
    const auto driver = currentLocked();
    if (!driver) return;
    if (const QRV_Framework_StorageRef node = driver->GetStorage())
        node->setInteger(progress, ConnectionStateKey);
}

// Does nothing without a registration. Progress is 16 while the unregister lets MyDetach end the
// call, then 0.
void QRV_Framework_NDIS_ZTE_Dylib::Disconnect() {
    AssertConnectThread("Disconnect");
    if (!m_appHandle) return;
    SetProgressWithDHCP(16);
    m_library->qmi_unregister(m_appHandle);
    m_appHandle = nullptr;
    SetProgressWithDHCP(0);
}

bool QRV_Framework_NDIS_ZTE_Dylib::IsConnected() {
    AssertConnectThread("IsConnected");
    const QRV_Framework_StorageRef node = GetStorage();
    // 13 is the connected value from ProgressForEvent; a key not yet written reads as 0, thus not
    // connected.
    return node && QRV::toInt64(node->objectForKey(ConnectionStateKey), 0) == 13;
}

void QRV_Framework_NDIS_ZTE_Dylib::IPMonitor_Changed() {
    QRV_Framework_NDIS::IPMonitor_Changed();
    // The stored state has not changed here, so the subscription would not fire; it is applied
    // again by hand after the base class has handled the change.
    UpdateConnectionState();
}

void QRV_Framework_NDIS_ZTE_Dylib::UpdateConnectionState() {
    const QRV_Framework_StorageRef node = GetStorage();
    if (!node) return;
    const QVariant state = node->objectForKey(ConnectionStateKey);
    // Nothing stored yet: converting the missing value would set a progress that no event
    // reported.
    if (!state.isValid()) return;
    SetProgressWithDHCP(int(QRV::toInt64(state)));
}
