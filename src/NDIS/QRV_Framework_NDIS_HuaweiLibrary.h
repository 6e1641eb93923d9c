// The calls of the Huawei NDIS library ("libNDIS.dylib" in the bundle's "Drivers/Huawei" folder), as the
// driver uses them, in table and resolution order. The library serves one connection: its state callback
// (one signed 32-bit argument) arrives on threads of the library.
#pragma once

#include <cstdint>

struct QRV_Framework_NDIS_HuaweiLibrary {
    using BOOL = signed char;
    using StateCallback = void (*)(std::int32_t state);

    BOOL (*NdisConnect)(void* dialParameters);
    void (*NdisDisconnect)();
    std::int32_t (*NdisGetConnState)();
    BOOL (*NdisOpen)();
    void (*NdisClose)();
    BOOL (*NdisRegisterConnStatusCallback)(StateCallback callback);
    void* NdisRegisterConnStatusCallbackEx; // must exist; never called
    void (*NdisUnRegisterCallback)(StateCallback callback);
    void* NdisUnRegisterCallbackEx; // must exist; never called

    // The library of the main bundle, loaded on first use: nullptr when it cannot be opened (tried again
    // at the next call) or lacks a symbol (given up for the process).
    static const QRV_Framework_NDIS_HuaweiLibrary* GetLibrary();
};

// The dial parameter block the library expects (host byte order).
struct QRV_Framework_NDIS_tagNDISDIALPARAMS {
    char strPrimaryDnsPref[128];
    char strSecondaryDnsPref[128];
    char strPrimaryNbnsPref[128];
    char strSecondaryNbnsPref[128];
    char strApnName[128];
    char strIpv4AddrPref[128];
    char strUsername[128];
    char strPassword[128];
    std::int32_t iAuthPref;
    std::int32_t iPDPType;
};
static_assert(sizeof(QRV_Framework_NDIS_tagNDISDIALPARAMS) == 1032);
