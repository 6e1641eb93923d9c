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

    // Adds the class (operations "IsSaved" and "ClearPIN") to the class registry.
    static void RegisterClass();
};
