// The NDIS driver of the Huawei library (QRV_Framework_NDIS_HuaweiLibrary). The library serves one
// connection per process: the first driver whose connect thread opens it owns it (the session) until its
// clean-up; any other driver answers "no NDIS" and its modem connects with PPP.
//
// The library's state reports arrive on its own threads: they reach the owning driver under the session
// lock, through a reference that keeps the driver alive, and only store the progress in the modem node;
// the connect thread follows the node through its subscription.
#pragma once

#include "NDIS/QRV_Framework_NDIS.h"
#include "NDIS/QRV_Framework_NDIS_HuaweiLibrary.h"

#include <vector>

class QRV_Framework_NDIS_Huawei : public QRV_Framework_NDIS {
public:
    static const QString ConnectionStateKey; // "QRV Huawei Connection State"

    // Over the vendor library when it loads, else over the modem's own AT commands.
    static std::shared_ptr<QRV_Framework_NDIS_Huawei> Create();
    explicit QRV_Framework_NDIS_Huawei(const QRV_Framework_NDIS_HuaweiLibrary* library);
    ~QRV_Framework_NDIS_Huawei() override;

    void ConnectThreadSetup() override;
    void ConnectThreadCleanup() override;
    int Connect_Init(const QVariantMap& profile, const QVariantMap& gprs) override;
    void Disconnect() override;
    bool IsConnected() override;
    void IPMonitor_Changed() override;

    void UpdateConnectionState();
    // Logs the library state and stores its progress value (table below) in the modem node.
    void SetHuaweiConnectionState(int state);
    void Cleanup();
    bool OwnsLibrary() const;

    // The progress value of a library state: -1 error, 0 disconnected, 1 connected (13), 2 connecting
    // (11), 3 disconnecting (16); any other state is an error (-1).
    static int ProgressForState(int state);
    // Fills the dial block from the GPRS record ("APN", "User", "Password"); NO when a text does not fit.
    static bool FillDialParameters(const QVariantMap& gprs, QRV_Framework_NDIS_tagNDISDIALPARAMS* block);
    // Copies the UTF-8 text with its NUL into the field: at most 127 bytes.
    static bool CopyNDISString(const QVariant& text, char (&field)[128]);

private:
    static void NDISCallback(std::int32_t state);

    const QRV_Framework_NDIS_HuaweiLibrary* m_library;
    bool m_isConnected = false;
    QRV_Framework_NDIS_tagNDISDIALPARAMS m_ndisParams{};
    std::vector<QRV_Framework_Storage_SubscriptionRef> m_connectSubscriptions;
};

// Registers the NDIS driver classes with the class registry (called by QRV_Framework_RegisterClasses).
void QRV_Framework_NDIS_RegisterClasses();
