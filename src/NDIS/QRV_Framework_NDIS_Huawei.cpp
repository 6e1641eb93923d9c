/*
 * Carries a Huawei modem's connection through a table of library functions, taken from the vendor
 * library or, failing that, from the AT commands. One driver at a time owns the library:
 * ConnectThreadSetup claims it and Cleanup gives it back. A state report is mapped to a progress
 * value and stored in the modem node; on the connect thread UpdateConnectionState reads it and
 * hands it to SetProgressWithDHCP. When both locks are needed, the library lock is taken before
 * the session lock.
 */
#include "NDIS/QRV_Framework_NDIS_Huawei.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage_Subscription.h"
#include "NDIS/QRV_Framework_NDIS_HuaweiATRoad.h"
#include "NDIS/QRV_Framework_NDIS_LibraryLoader.h"
#include "NDIS/QRV_Framework_NDIS_ZTE_Dylib.h"

#include <cstring>
#include <mutex>

const QString QRV_Framework_NDIS_Huawei::ConnectionStateKey = QStringLiteral("QRV Huawei Connection State");

namespace {

// Filled by the loader in GetLibrary and shared by the drivers that use the vendor library; they
// keep a pointer to it, so it has to last as long as the process.
QRV_Framework_NDIS_HuaweiLibrary g_huaweiTable{};

std::recursive_mutex& sessionMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}
// The driver that owns the library; a weak reference, so a report never reaches a freed driver.
std::weak_ptr<QRV_Framework_NDIS_Huawei>& session() {
    static std::weak_ptr<QRV_Framework_NDIS_Huawei> owner;
    return owner;
}
// Compared but never dereferenced. It is needed beside the weak reference because that one has
// already expired when the destructor runs: only the address still tells Cleanup that this driver
// holds the library.
const QRV_Framework_NDIS_Huawei* g_sessionOwner = nullptr;
// Serialises opening and closing the library. The state callback never takes it: closing the library
// may wait for the library's thread that is reporting, which takes only the session lock, briefly.
std::mutex& libraryMutex() {
    static std::mutex mutex;
    return mutex;
}

} // namespace

const QRV_Framework_NDIS_HuaweiLibrary* QRV_Framework_NDIS_HuaweiLibrary::GetLibrary() {
    static QRV_Framework_NDIS_LibraryLoader loader(
        QStringLiteral("Contents/Resources/Drivers/Huawei/libNDIS.dylib"),
        {{"NdisConnect", reinterpret_cast<void**>(&g_huaweiTable.NdisConnect)},
         {"NdisDisconnect", reinterpret_cast<void**>(&g_huaweiTable.NdisDisconnect)},
         {"NdisGetConnState", reinterpret_cast<void**>(&g_huaweiTable.NdisGetConnState)},
         {"NdisOpen", reinterpret_cast<void**>(&g_huaweiTable.NdisOpen)},
         {"NdisClose", reinterpret_cast<void**>(&g_huaweiTable.NdisClose)},
         {"NdisRegisterConnStatusCallback",
          reinterpret_cast<void**>(&g_huaweiTable.NdisRegisterConnStatusCallback)},
         {"NdisRegisterConnStatusCallbackEx", &g_huaweiTable.NdisRegisterConnStatusCallbackEx},
         {"NdisUnRegisterCallback", reinterpret_cast<void**>(&g_huaweiTable.NdisUnRegisterCallback)},
         {"NdisUnRegisterCallbackEx", &g_huaweiTable.NdisUnRegisterCallbackEx}});
    return loader.Load() ? &g_huaweiTable : nullptr;
}

std::shared_ptr<QRV_Framework_NDIS_Huawei> QRV_Framework_NDIS_Huawei::Create() {
    // The vendor library when the bundle has one that loads; else the modem dials its interface itself.
    const QRV_Framework_NDIS_HuaweiLibrary* library = QRV_Framework_NDIS_HuaweiLibrary::GetLibrary();
    if (!library) {
        QRV_Log(QRV_Log_Trace, "No Huawei NDIS library: the modem's AT commands carry the connection");
        library = QRV_Framework_NDIS_HuaweiATRoad::Library();
    }
    // The object must be held by a shared pointer, as ConnectThreadSetup calls shared_from_this.
    return std::make_shared<QRV_Framework_NDIS_Huawei>(library);
}

QRV_Framework_NDIS_Huawei::QRV_Framework_NDIS_Huawei(const QRV_Framework_NDIS_HuaweiLibrary* library)
    : m_library(library) {}

QRV_Framework_NDIS_Huawei::~QRV_Framework_NDIS_Huawei() {
    QRV_Log(QRV_Log_Calls, "~QRV_Framework_NDIS_Huawei");
    Cleanup();
}

bool QRV_Framework_NDIS_Huawei::OwnsLibrary() const {
    std::lock_guard lock(sessionMutex());
    return g_sessionOwner == this;
}

void QRV_Framework_NDIS_Huawei::NDISCallback(std::int32_t state) {
    std::shared_ptr<QRV_Framework_NDIS_Huawei> owner;
    {
        std::lock_guard lock(sessionMutex());
        owner = session().lock();
        if (!owner || g_sessionOwner != owner.get()) return;
    }
    // Runs after the session lock is released, with a strong reference that keeps the driver alive
    // meanwhile. On a library thread this only stores the value; the subscription brings it to the
    // connect thread.
    owner->SetHuaweiConnectionState(state);
}

void QRV_Framework_NDIS_Huawei::ConnectThreadSetup() {
    QRV_Framework_NDIS::ConnectThreadSetup();
    QRV_Assert(m_connectSubscriptions.empty());
    std::lock_guard library(libraryMutex());
    {
        std::lock_guard lock(sessionMutex());
        // Another driver holds the library. This one stays bound but without a subscription, and
        // its Connect_Init answers Connect_NoNDIS; a failed open below ends the same way.
        if (g_sessionOwner) return;
    }
    // The callback is registered before the library is opened, so a failed open has to take it
    // back.
    const bool registered = m_library->NdisRegisterConnStatusCallback(&NDISCallback);
    const bool opened = registered && m_library->NdisOpen();
    if (!opened) {
        if (registered) m_library->NdisUnRegisterCallback(&NDISCallback);
        return;
    }
    QRV_Log(QRV_Log_Trace, "NdisOpen success");
    {
        // Reports that arrive between the opening and this point find no owner and are dropped.
        std::lock_guard lock(sessionMutex());
        g_sessionOwner = this;
        session() = std::static_pointer_cast<QRV_Framework_NDIS_Huawei>(shared_from_this());
    }
    if (const QRV_Framework_StorageRef node = GetStorage()) {
        QRV_Framework_Storage_SubscriptionRef subscription = node->Subscribe(ConnectionStateKey);
        subscription->SetInvocation([this](const QRV_Framework_StorageRef&, const QString&, const QVariant&) {
            UpdateConnectionState();
        });
        m_connectSubscriptions.push_back(std::move(subscription));
    }
}

// The library is closed first, then the subscription goes, and the binding last:
// UpdateConnectionState needs the bound thread, so no subscription may outlive it.
void QRV_Framework_NDIS_Huawei::ConnectThreadCleanup() {
    Cleanup();
    m_connectSubscriptions.clear();
    QRV_Framework_NDIS::ConnectThreadCleanup();
}

void QRV_Framework_NDIS_Huawei::Cleanup() {
    // Held until the library is closed, so that another driver's set-up cannot open it halfway
    // through. A driver that is not the owner returns below without touching the library, which
    // also makes a second call harmless.
    std::lock_guard library(libraryMutex());
    {
        std::lock_guard lock(sessionMutex());
        if (g_sessionOwner != this) return;
        // The library's threads may be reporting right now: they find no owner from here on.
        g_sessionOwner = nullptr;
        session().reset();
    }
    m_library->NdisClose();
    m_library->NdisUnRegisterCallback(&NDISCallback);
    QRV_Log(QRV_Log_Trace, "NdisClose() done");
}

bool QRV_Framework_NDIS_Huawei::CopyNDISString(const QVariant& text, char (&field)[128]) {
    const QByteArray utf8 = text.isValid() ? text.toString().toUtf8() : QByteArray();
    // The limit counts UTF-8 bytes, not characters, and leaves one byte for the terminator: 63
    // two-byte characters fit with 126 bytes, 64 need 128 and are refused. A refused text leaves
    // the field unchanged.
    if (utf8.size() > 127) return false;
    std::memcpy(field, utf8.constData(), size_t(utf8.size()));
    field[utf8.size()] = '\0';
    return true;
}

bool QRV_Framework_NDIS_Huawei::FillDialParameters(const QVariantMap& gprs,
                                                   QRV_Framework_NDIS_tagNDISDIALPARAMS* block) {
    // The block is reused for each dial, so nothing of an earlier one may remain. A missing value
    // becomes an empty text; the first text that is too long makes the whole call fail, and
    // nothing is dialled.
    std::memset(block, 0, sizeof *block);
    block->iAuthPref = 3;
    block->iPDPType = 255;
    return CopyNDISString(gprs.value(QStringLiteral("APN")), block->strApnName) &&
           CopyNDISString(gprs.value(QStringLiteral("User")), block->strUsername) &&
           CopyNDISString(gprs.value(QStringLiteral("Password")), block->strPassword);
}

int QRV_Framework_NDIS_Huawei::Connect_Init(const QVariantMap&, const QVariantMap& gprs) {
    AssertConnectThread("Connect_Init");
    if (!OwnsLibrary()) return Connect_NoNDIS;
    SetHuaweiConnectionState(2);
    if (FillDialParameters(gprs, &m_ndisParams) && m_library->NdisConnect(&m_ndisParams)) {
        QRV_Log(QRV_Log_Trace, "NdisConnect success");
        m_isConnected = true;
        // The state is read back at once instead of waiting for a report. Connect_Done therefore
        // says that the dial was accepted, not that the link is up: state 2 here leaves the
        // progress at 11.
        SetHuaweiConnectionState(m_library->NdisGetConnState());
        return Connect_Done;
    }
    SetHuaweiConnectionState(-1);
    return Connect_Failed;
}

// Only the owner may call this. The progress goes to 16 and then to 0 even when nothing was
// dialled; the library is asked to disconnect only after a successful dial.
void QRV_Framework_NDIS_Huawei::Disconnect() {
    AssertConnectThread("Disconnect");
    QRV_Assert(OwnsLibrary());
    SetHuaweiConnectionState(3);
    if (m_isConnected) {
        m_library->NdisDisconnect();
        QRV_Log(QRV_Log_Trace, "NdisDisconnect() done");
        m_isConnected = false;
    }
    SetHuaweiConnectionState(0);
}

bool QRV_Framework_NDIS_Huawei::IsConnected() {
    AssertConnectThread("IsConnected");
    const QRV_Framework_StorageRef node = GetStorage();
    // Judges the stored link progress, not the shown one: it is true even while
    // SetProgressWithDHCP still shows 11 for want of an address.
    return node && QRV::toInt64(node->objectForKey(ConnectionStateKey), 0) == 13;
}

// Applies the stored progress again under the new verdict: a 13 that was shown as 11 passes once
// the router and lease are good, and falls back to 11 when they no longer are.
void QRV_Framework_NDIS_Huawei::IPMonitor_Changed() {
    QRV_Framework_NDIS::IPMonitor_Changed();
    UpdateConnectionState();
}

void QRV_Framework_NDIS_Huawei::UpdateConnectionState() {
    const QRV_Framework_StorageRef node = GetStorage();
    if (!node) return;
    const QVariant state = node->objectForKey(ConnectionStateKey);
    if (!state.isValid()) return;
    SetProgressWithDHCP(int(QRV::toInt64(state)));
}

// The node holds the result of this mapping, not the library's number: state 1 is stored as 13. An
// unknown state counts as an error.
int QRV_Framework_NDIS_Huawei::ProgressForState(int state) {
    switch (state) {
    case 0:
        return 0;
    case 1:
        return 13;
    case 2:
        return 11;
    case 3:
        return 16;
    default:
        return -1;
    }
}

void QRV_Framework_NDIS_Huawei::SetHuaweiConnectionState(int state) {
    static const char* const names[] = {"QRVkQMIError", "kQMIDisconnected", "kQMIConnected", "kQMIConnecting",
                                        "kQMIDisconnecting"};
    if (state >= -1 && state <= 3)
        QRV_Log(QRV_Log_Trace, "%s", names[state + 1]);
    else
        QRV_Log(QRV_Log_Trace, "Unknown value: %d", state);
    const QRV_Framework_StorageRef node = GetStorage();
    if (!node) return;
    node->setInteger(ProgressForState(state), ConnectionStateKey);
    // On the connect thread the value is applied at once, so that each step, such as 16 in
    // Disconnect, takes effect before the next one overwrites it.
    if (OnNodesConnectThread()) UpdateConnectionState();
}

// Makes both drivers available by class name. The bodies of the "SetEthernet:" operations do
// nothing; the interface name is set through the member function.
void QRV_Framework_NDIS_RegisterClasses() {
    QRV_Framework_Class huawei;
    huawei.name = QStringLiteral("QRV_Framework_NDIS_Huawei");
    huawei.create = []() -> QRV_ObjectRef { return QRV_Framework_NDIS_Huawei::Create(); };
    // Answered by every NDIS driver: the device layer makes only such classes.
    huawei.operations.emplace(QStringLiteral("SetEthernet:"), [](const QVariantList&) { return QVariant(); });
    QRV_Framework_ClassRegistry::Register(std::move(huawei));

    QRV_Framework_Class zte;
    zte.name = QStringLiteral("QRV_Framework_NDIS_ZTE_Dylib");
    zte.create = []() -> QRV_ObjectRef { return QRV_Framework_NDIS_ZTE_Dylib::Create(); };
    zte.operations.emplace(QStringLiteral("SetEthernet:"), [](const QVariantList&) { return QVariant(); });
    QRV_Framework_ClassRegistry::Register(std::move(zte));
}
