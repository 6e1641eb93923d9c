// The calls of the ZTE QMI library ("libqmi_api.dylib" in the bundle's "Drivers/ZTE" folder), as the
// driver uses them, in table order; statuses are 0 on success. The library attaches the device after
// qmi_register and detaches it in qmi_unregister, calling the registration's attach and detach functions,
// and reports events to the event callback; all of these may come on threads of the library.
#pragma once

#include <cstdint>

struct QRV_Framework_NDIS_ZTEAppReg {
    const char* name;         // the application's bundle identifier
    std::uint32_t softc_size; // 56: the driver's device context, kept by the library per device
    std::int32_t (*attach)(std::uint32_t device);
    void (*detach)(std::uint32_t device);
};

struct QRV_Framework_NDIS_ZTELibrary {
    using Status = std::int32_t;
    // Called with the registration's user data (the device context) and the event record: a 32-bit
    // event type followed by the event's data.
    using EventCallback = void (*)(void* userData, const void* event);

    Status (*qmi_register)(QRV_Framework_NDIS_ZTEAppReg* registration, void** handle);
    void (*qmi_unregister)(void* handle);
    Status (*qmi_get_network_interface_name)(std::uint32_t client, char* buffer, std::uint32_t size,
                                             std::uint32_t zero);
    Status (*qmi_get_webui_conn_state)(std::uint32_t client, std::uint8_t* state);
    Status (*qmi_get_svc_versions)(std::uint32_t client, void* versions40);
    Status (*qmi_event_register)(std::uint32_t client, std::uint32_t* registration, std::uint32_t mask,
                                 EventCallback callback, void* userData);
    Status (*qmi_get_runtime_settings)(std::uint32_t client, void* buffer908, const void* request);
    Status (*qmi_connect)(std::uint32_t client, std::uint32_t flags, const void* parameters24,
                          const char* apn, const char* user, const char* password, std::uint32_t timeoutMs,
                          std::uint16_t* callEndReason);
    Status (*qmi_disconnect)(std::uint32_t client);
    void (*qmi_event_unregister)(std::uint32_t registration);
    Status (*dc_init)();
    void* (*dc_dev_get_softc)(std::uint32_t device);
    Status (*dc_dev_open)(std::uint32_t* handleWord, std::uint32_t device, std::uint32_t zero);
    void (*dc_dev_close)(std::uint32_t client);
    void (*os_sleep_nolock_ms)(std::uint32_t milliseconds);

    static const QRV_Framework_NDIS_ZTELibrary* GetLibrary();
};

// The device context the driver lays out in the library's per-device area (56 bytes, 32-bit words).
enum QRV_Framework_NDIS_ZTEContextWord : int {
    ZTEContext_Device = 0,
    ZTEContext_ClientHandle = 1,
    ZTEContext_EventRegistration = 2,
    ZTEContext_ServiceVersions = 3, // words 3 to 12
    ZTEContext_Connected = 13,
    ZTEContext_Words = 14,
};
