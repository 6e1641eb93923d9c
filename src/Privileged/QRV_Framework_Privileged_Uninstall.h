// The service's command class "Uninstall Application": removes the program for every other real user of
// the machine and then the bundle. {"Remove user data": optional boolean}; a "User" in the request is not
// believed: the requesting user is the peer of the service's socket, whose own files the uninstaller of the
// application removes itself. Like every command that touches other users, it needs an administrator's
// authorization (QRV_Framework_Privileged_RequiredRight).
//
// For every other user with a home: the launcher agent's autostart entry
// ("<home>/.config/autostart/<bundle identifier>.desktop"); with "Remove user data" also the data folder
// ("<home>/.<bundle identifier>") and the preferences ("<home>/.config/<bundle identifier>.plist"). The
// users' own files are removed without following a link anywhere below the home, so a link a user made
// cannot turn root's removal to other files. {} when every step worked, {"Failed": YES} otherwise.
#pragma once

#include "Privileged/QRV_Framework_Privileged.h"

QRV_Framework_Privileged_CommandClass QRV_Framework_Privileged_Uninstall();

// Removes "<home>/<parts...>": every folder below the home is opened without following a link, and the
// last part is removed as it is (a link itself, never its target; a folder with all it holds). Nothing
// there counts as removed. NO, with the reason, when it could not be removed.
bool QRV_Framework_Privileged_Uninstall_RemoveInHome(const QString& home, const QStringList& parts,
                                                     QString* error);
