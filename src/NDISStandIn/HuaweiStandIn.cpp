// The project's stand-in for the Huawei NDIS library, with exactly its calls: it dials with the vendor's
// AT command on the modem's AT port (QRV_NDIS_SIM_PORT) and reports the "^NDISSTAT" state changes on
// its reader thread. QRV_NDIS_SIM_DIALBLOCK, when set, names a file that receives the dial parameter
// block as the library got it.
#include "StandInModem.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

using BOOL = signed char;
using StateCallback = void (*)(std::int32_t);

StandInModem g_modem;
// Guards g_callback, which the exported calls change while the reader thread reads it in report.
std::mutex g_callbackMutex;
StateCallback g_callback = nullptr;

// Leading blanks are skipped and reading stops at the first other character, so " 1,0" gives 1;
// text without a number gives 0.
int leadingNumber(const std::string& text) {
    return std::atoi(text.c_str());
}

void report(const std::string& line) {
    // "^NDISSTAT: <stat>[,<err>[,<wx_state>[,"<PDP type>"]]]"
    const int state = leadingNumber(line.substr(line.find(':') + 1));
    StateCallback callback;
    {
        std::lock_guard lock(g_callbackMutex);
        callback = g_callback;
    }
    // Called after the lock is released, so the callback may itself register or unregister without
    // blocking on the mutex.
    if (callback) callback(state);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) BOOL NdisRegisterConnStatusCallback(StateCallback callback) {
    std::lock_guard lock(g_callbackMutex);
    g_callback = callback;
    return 1;
}

// Answers 0 and stores nothing; states are reported only through the plain registration.
__attribute__((visibility("default"))) BOOL NdisRegisterConnStatusCallbackEx(void*, void*) {
    return 0;
}

__attribute__((visibility("default"))) void NdisUnRegisterCallback(StateCallback callback) {
    std::lock_guard lock(g_callbackMutex);
    // Only the registered callback can remove itself; another pointer leaves it in place.
    if (g_callback == callback) g_callback = nullptr;
}

__attribute__((visibility("default"))) void NdisUnRegisterCallbackEx(void*) {}

__attribute__((visibility("default"))) BOOL NdisOpen() {
    // The colon in the prefix matters: "^NDISSTATQRY:" does not match it, so the answer to a state
    // query reaches the waiting command instead of report.
    if (!g_modem.open(report, {"^NDISSTAT:"})) return 0;
    if (g_modem.command("AT^NDISSTATQRY?").status != StandInModem::Status::Ok) {
        g_modem.close();
        return 0;
    }
    return 1;
}

__attribute__((visibility("default"))) void NdisClose() {
    g_modem.close();
}

__attribute__((visibility("default"))) BOOL NdisConnect(void* parameters) {
    if (!parameters || !g_modem.isOpen()) return 0;
    const char* block = static_cast<const char*>(parameters);
    if (const char* record = std::getenv("QRV_NDIS_SIM_DIALBLOCK")) {
        if (FILE* file = std::fopen(record, "wb")) {
            // The block must be at least 1032 bytes long: three null-terminated texts at 512, 768
            // and 896, and a 32-bit number at 1024.
            std::fwrite(block, 1, 1032, file);
            std::fclose(file);
        }
    }
    const char* apn = block + 512;
    const char* user = block + 768;
    const char* password = block + 896;
    std::int32_t auth;
    std::memcpy(&auth, block + 1024, sizeof auth);
    // A quote inside a text would end its parameter early, so nothing is sent then.
    if (!StandInModem::quotable(apn) || !StandInModem::quotable(user) || !StandInModem::quotable(password))
        return 0;
    // For the APN "internet", no user or password and auth 0 this gives
    // AT^NDISDUP=1,1,"internet","","",0.
    const std::string command = std::string("AT^NDISDUP=1,1,\"") + apn + "\",\"" + user + "\",\"" + password +
                                "\"," + std::to_string(auth);
    // Waits up to 30 seconds, not the usual 10.
    return g_modem.command(command, 30000).status == StandInModem::Status::Ok ? 1 : 0;
}

__attribute__((visibility("default"))) void NdisDisconnect() {
    g_modem.command("AT^NDISDUP=1,0");
}

__attribute__((visibility("default"))) std::int32_t NdisGetConnState() {
    const StandInModem::Reply reply = g_modem.command("AT^NDISSTATQRY?");
    std::string rest;
    // A failed query or a reply without the expected line gives -1.
    if (reply.status != StandInModem::Status::Ok || !StandInModem::field(reply, "^NDISSTATQRY:", &rest))
        return -1;
    return leadingNumber(rest);
}

} // extern "C"
