// A session bus of the test's own (dbus-run-session) with Evolution Data Server's source registry and
// address-book factory on it, in the test's own HOME; DBUS_SESSION_BUS_ADDRESS points at it while the
// object lives. Contacts are added and changed through libebook, as another program of the desktop does.
#pragma once

#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include <utility>

class EvolutionAddressBookSession {
public:
    // Whether the daemons are installed; the reason when they are not.
    static bool available(QString* why);

    EvolutionAddressBookSession();
    ~EvolutionAddressBookSession();
    bool isRunning() const { return !m_address.isEmpty(); }
    QString why() { return QString::fromUtf8(m_session.readAllStandardError()); }

    // Adds a contact to the user's default book: first and last name, phones as (vCard TYPE, number).
    // Answers its UID, or a null text.
    static QString addContact(const QString& first, const QString& last,
                              const QList<std::pair<QString, QString>>& phones);
    // Replaces the given name of the contact with that UID.
    static bool renameContact(const QString& uid, const QString& first);

private:
    QTemporaryDir m_dir;
    QProcess m_session;
    QString m_address;
};
