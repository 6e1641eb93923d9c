// The SMS options, read once at start-up from the class table: "QRV SMS: Prefer short" (the bundle's
// "QRV Options", else the preferences; off by default) becomes the encoder's setting.
#pragma once

class _QRV_Framework_SMS_Options {
public:
    // Reads the option into the encoder and answers YES.
    static bool QRV_Framework_Init();
    // Makes the class known to the class table.
    static void RegisterClass();
};
