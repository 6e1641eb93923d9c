// The saved PIN: one item in the user's secret store (service "<bundle name> (QRV <product>) Saved PIN",
// account "User"); the root node's "QRV Saved PIN" is YES while one is known to exist. Others find the
// class by name ("QRV_Framework_PIN_Save") and call its operations, so a build without it still runs.
#pragma once

#include <QtCore/QString>

class QRV_Framework_PIN_Save {
public:
    static QString ServiceName();
    static QString Account();

    // YES when the secret store holds the item (asked without the user).
    static bool IsSaved();
    // Deletes the item; YES when no saved PIN remains.
    static bool ClearPIN();
    // The saved PIN, or a null text (none, or the store cannot be reached).
    static QString GetPIN();
    // Saves the PIN (replacing one saved before); YES when it is stored, and then "QRV Saved PIN" is YES.
    static bool StorePIN(const QString& pin);
    // The class-table set-up: "QRV Saved PIN" becomes YES when a saved PIN exists. Always YES.
    static bool QRV_Framework_Init();
    // The uninstaller: with remove, the answer of ClearPIN; else YES.
    static bool Uninstall(bool remove);

    // Adds the class (its set-up and the operations "IsSaved", "ClearPIN" and "Uninstall:") to the class
    // registry.
    static void RegisterClass();
};
