// Where a green SIM's stored DSL credentials come from before the user is asked: an optional recovery
// plug-in outside this program. Nothing of it ships; where a machine has one, it sits in the bundle's
// "3rdParty" folder.
//
// The plug-in is reached through a small platform interface: an opener that gives the loaded plug-in (or
// nothing), and from it the recovery file made with the access code. The Linux opener loads a shared
// library only when it and every folder and link on its path, from the root down, are root's and nobody
// else can write them (a sticky folder such as /tmp aside); anything else is refused with a log line,
// since loading it would run code any user could have put there. The library is opened once, by a walk
// of the opened folders, and loaded through that descriptor: what was checked is what runs. Tests install
// an opener of their own.
//
// Loading is lazy: nothing is loaded until credentials are asked for. A missing folder is looked for again
// at the next request; a plug-in that was found but could not give its recovery file is not tried again
// during the run. The access code is configuration: "ZQR Recovery Access Code" of Info.plist.
//
// Main thread only.
#pragma once

#include <QtCore/QString>

#include <functional>
#include <memory>

// The plug-in's recovery file: loads the stored credentials and answers them.
class M2RecoveryFile {
public:
    virtual ~M2RecoveryFile() = default;
    virtual bool load() = 0;
    virtual QString dslUsername() = 0;
    virtual QString dslPassword() = 0;
};

// A loaded plug-in.
class M2RecoveryPlugin {
public:
    virtual ~M2RecoveryPlugin() = default;
    // The recovery file for the access code, or nothing (the plug-in has none, or refused the code).
    virtual std::unique_ptr<M2RecoveryFile> initWithPin(const QString& accessCode) = 0;
};

// Opens the plug-in in the folder: nothing with found NO when the folder is not there; nothing with found
// YES when it is there but cannot be used.
using M2RecoveryOpener = std::function<std::unique_ptr<M2RecoveryPlugin>(const QString& folder, bool* found)>;
// Replaces the platform's opener (tests); an empty function puts the platform's back.
void M2Recovery_InstallOpener(M2RecoveryOpener opener);
// The Linux opener (also what runs without an installed one).
std::unique_ptr<M2RecoveryPlugin> M2Recovery_OpenLinux(const QString& folder, bool* found);

class M2RecoveryClass {
public:
    M2RecoveryClass();
    ~M2RecoveryClass();

    // The plug-in's folder in the main bundle.
    static QString RecoveryFolder();
    // The configured access code (Info.plist), or the build's default.
    static QString AccessCode();

    M2RecoveryFile* GetRecoveryFile();
    QString UserName();
    QString Password();

private:
    void LoadFile();

    std::unique_ptr<M2RecoveryPlugin> RecoveryDll;
    // The plug-in was found (usable or not): it is not looked for again.
    bool RecoveryFound = false;
    std::unique_ptr<M2RecoveryFile> RecoveryFile;
    bool FileLoaded = false;
};
