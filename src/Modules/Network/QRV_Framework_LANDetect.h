// LAN detection: whether a cable is plugged into the machine's first wired port (the first interface, in
// name order, that is a device of its own, not wireless and of link type Ethernet), published as the root
// key "LAN Detect" (changed only when its value changes). The carrier is read again after every link
// change the platform reports (QRV_PlatformNetState), on the main thread. Without such an interface, or
// without a watch, the key reads NO: absent before any reading, NO once the port it read went away.
//
// Testers override the detected value with the debugger choice "LAN Detect" ("LAN plugged"): 1 unplugged,
// 2 plugged; the override applies only while there is an interface to read.
#pragma once

#include "Platform/Foundation/QRV_Value.h"
#include "Platform/Network/QRV_PlatformNetState.h"

#include <memory>

class QObject;

class QRV_Framework_LANDetect : public QRV_Object {
public:
    // The class-table set-up (main thread): adds the debugger choice and makes the one detector. YES.
    static bool QRV_Framework_Init();
    static void RegisterClass();
    static std::shared_ptr<QRV_Framework_LANDetect> Instance();
    // Tests: drops the detector and its watch (main thread).
    static void _Reset();
    // The debugger choice's action: stores the chosen index and evaluates at once.
    static void GUIAction(QObject* sender);

    // Reads the carrier of the first wired port and publishes it.
    void LANStateChanged();

private:
    void init();

    std::unique_ptr<QRV_PlatformNetState::Watch> Store;
};
