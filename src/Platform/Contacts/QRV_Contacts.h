// The desktop's address book: the people of the user's default book with their first and last names and
// labelled phone numbers, and a notice when another program changes it. Two backends, chosen by
// QRV_PLATFORM: "linux" reads the Evolution Data Server book the desktop shares (the user's default
// address book, through libebook in the module src/ContactsEDS; changes arrive from a book view); "sim" reads
// the property list $QRV_PLATFORM_ROOT/etc/qrv-sim/Contacts.plist (an array of {"First", "Last", "Phones":
// [{"Label", "Value"}]}) and reports a change when that file is replaced.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>

struct QRV_ContactPhone {
    QString label; // the book's own label ("CELL", "WORK", ...), empty when it has none
    QString value;
};

struct QRV_ContactPerson {
    QString firstName;
    QString lastName;
    QList<QRV_ContactPhone> phones;
};

class QRV_Contacts {
public:
    // Inline, so that the backend module (src/ContactsEDS) has the class's own parts without the program.
    virtual ~QRV_Contacts() = default;
    // The book's people in its order; nothing (logged) when the book cannot be read.
    virtual std::optional<QList<QRV_ContactPerson>> people() = 0;
    // From now on changed runs on the calling thread (through its Qt event loop) after each change another
    // program makes; NO (logged) when changes cannot be followed.
    virtual bool watch(std::function<void()> changed) = 0;

    // The text a label is shown with ("CELL" as "Mobile").
    static QString labelText(const QString& label);
    // The backend QRV_PLATFORM names.
    static std::unique_ptr<QRV_Contacts> create();
};

std::unique_ptr<QRV_Contacts> QRV_Contacts_CreateSim();
std::unique_ptr<QRV_Contacts> QRV_Contacts_CreateLinux();
