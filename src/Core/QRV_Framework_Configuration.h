// Paths of the bundle and of the user's data folder, and the configuration readers: options from the
// bundle's information dictionary with the preferences behind them, the debug-build test, the resource
// branch and the build time text.
#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>

// The bundle's path and "<bundle>/Contents/Resources"; each made once.
QString QRV_Framework_Application_Root();
QString QRV_Framework_Application_Resources();

// "<folder>/.<bundle identifier>"; a null folder means the user's home folder. A null string (logged)
// when there is no usable home folder: it must be an absolute path.
QString QRV_Framework_MakeUserFilePath(const QString& folder = QString());

// The user data folder (for a null name) or the file of that name in it. The folder is created with mode
// 0700 when missing, since it holds messages and subscriber identities. A null string when it cannot be
// created or is not a folder (logged: "Unable to create \"%s\": %s").
QString QRV_Framework_UserFilePath(const QString& name = QString());

// The entry of the key in the information dictionary's "QRV Options", else the preference of that key
// (with its "QRV Preferences Defaults" fallback); absent when neither has it.
QVariant QRV_Framework_Option_Get(const QString& key);
// The option as a boolean; the default when it is absent. A preference of another kind than a number is
// logged and read as absent; an option of the bundle itself that is not a number is a fault of the
// bundle (fatal).
bool QRV_Framework_Option_GetBool(const QString& key, bool defaultValue);

// YES when the information dictionary's "QRV Debug Build" is true or the build ID begins with "DEBUG".
bool QRV_Framework_IsDebugBuild();

// The preference "QRV Resource Branch", read at the first call and kept (a value that is not text is
// logged and read as absent).
QString QRV_Framework_GetResourceBranch();
// "<folder>/[<branch>] <name>" when a branch is set and that file exists, else the path itself.
QString QRV_Framework_ResourceBranchName(const QString& path);
// The same with an explicit branch.
QString QRV_Framework_ResourceBranchNameFor(const QString& branch, const QString& path);

// The build time of the application information as "yyMMdd.HHmmss" in UTC; made at the first call.
QString QRV_Framework_BuildTime_Compat();
// The same for any time.
QString QRV_Framework_BuildTimeText(const QDateTime& time);
