// The desktop address book as the "Address Book" phonebook: one entry per distinct number of every named
// person, through the simulated backend; and through the real Evolution Data Server on a private bus, a
// contact another program adds appears, and a change is republished.
#include "Modules/Phonebook/QRV_Framework_AddressBook.h"
#include "Modules/Phonebook/QRV_Framework_Phonebook.h"
#include "Modules/Phonebook/QRV_Framework_Phonebook_Global.h"

#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_Configuration.h"
#include "Platform/Contacts/QRV_Contacts.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_SystemPaths.h"
#include "Platform/Foundation/QRV_Value.h"
#include "support/FrameworkTestThread.h"
#include "support/TestPaths.h"
#ifdef QRV_HAVE_EBOOK_FIXTURE
#include "support/EvolutionAddressBookSession.h"
#endif

#include <QtCore/QDir>
#include <QtCore/QThread>

#include <gtest/gtest.h>

namespace {

// Builds one person in the form the simulated backend reads from its property list. An empty name
// is written as an empty string rather than left out, and the phones keep the order in which they
// are given.
QVariantMap contactsPerson(const char* first, const char* last,
                           QList<std::pair<const char*, const char*>> phones) {
    QVariantList list;
    for (const auto& [label, value] : phones)
        list.append(QVariantMap{{"Label", label}, {"Value", value}});
    return {{"First", first}, {"Last", last}, {"Phones", list}};
}

// Flattens entries to "name = number" so that a whole book can be compared at once, order
// included. The number is one level down, in a map of its own under "Number".
QStringList addressBookNames(const QVariantList& entries) {
    QStringList names;
    for (const QVariant& e : entries)
        names << e.toMap().value("Name").toString() + " = " +
                     e.toMap().value("Number").toMap().value("Number").toString();
    return names;
}

} // namespace

TEST(AddressBook, EveryNamedPersonGivesOneEntryPerDistinctNumber) {
    ASSERT_TRUE(QRV_Framework_Storage::QRV_Framework_Init());
    const QString path = QRV_SystemPath("/etc/qrv-sim/Contacts.plist");
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Seven phone values give four entries. Carl's +46701112233 and 0701112233 count as one
    // number, so his three phones give two entries; the card without a name and the value without
    // digits give none.
    const QVariantList people{
        contactsPerson("Anna", "Berg", {{"CELL", "+46 70 123 45 67"}}),
        contactsPerson("Carl", "Dahl",
                       {{"CELL", "+46701112233"}, {"WORK", "08-555 12 34"}, {"HOME", "0701112233"}}),
        contactsPerson("", "", {{"WORK", "+4681234567"}}), // a company card
        contactsPerson("Eva", "", {{"CELL", "call me"}}),  // no usable number
        contactsPerson("", "Fors", {{"CELL", "112"}}),
    };
    // The file is complete before the simulated backend is created, so the entries can be read at
    // once, without waiting.
    ASSERT_TRUE(QRV_PropertyList::writeFile(path, people));
    const auto node = QRV_Framework_Storage::Class_CreateNode("/Special Phonebooks/Address Book");
    const auto reader = QRV_Framework_AddressBook::InitWithStorage(node, QRV_Contacts_CreateSim());
    // Spaces and hyphens are gone from the numbers, and a missing first name leaves no comma
    // behind. Labels appear just for Carl, who has more than one entry; his merged entry names
    // both labels and keeps the international form.
    EXPECT_EQ(addressBookNames(reader->entries()),
              (QStringList{"Berg, Anna = +46701234567", "Dahl, Carl (Home/Mobile) = +46701112233",
                           "Dahl, Carl (Work) = 085551234", "Fors = 112"}));
    // The reader also publishes the book in the node it was given, under the name of the book.
    // This is the copy that the rest of the framework can see.
    const QVariantMap book = node->objectForKey("QRV Phonebook").toMap().value("Address Book").toMap();
    EXPECT_EQ(book.value("Source").toString(), "Address Book");
    const QVariantList entries = book.value("Entries").toList();
    ASSERT_EQ(entries.size(), 4);
    // Indexes count from zero across the whole book, so the last of four entries has 3.
    EXPECT_EQ(QRV::toInt64(entries.at(3).toMap().value("Index")), 3);
    // The type is left out even for a number that starts with "+", unlike in entries from a SIM
    // book.
    EXPECT_FALSE(entries.at(0).toMap().value("Number").toMap().contains("Type-of-number"));
    EXPECT_EQ(entries.at(0).toMap().value("Source").toString(), "Address Book");
}

TEST(AddressBook, TheDesktopBookOfEvolutionDataServerIsFollowed) {
#ifndef QRV_HAVE_EBOOK_FIXTURE
    GTEST_SKIP() << "built without libebook: the address book test needs libebook1.2-dev";
#else
    QString why;
    if (!EvolutionAddressBookSession::available(&why)) GTEST_SKIP() << why.toStdString();
    EvolutionAddressBookSession session;
    ASSERT_TRUE(session.isRunning()) << session.why().toStdString();
    qputenv("QRV_PLATFORM", "linux");
    // The contact exists before the phonebook module starts, so the first wait below covers the
    // initial read and the later rename covers a change. The uid is kept for that rename.
    const QString uid = EvolutionAddressBookSession::addContact("Anna", "Berg", {{"CELL", "+15551234567"}});
    ASSERT_FALSE(uid.isEmpty()) << session.why().toStdString();

    QRV_Bundle::setMainBundlePath(TestPaths::bundleDir());
    _QRV_Framework_ApplicationInfo_Init();
    ensureCoreApplication();
    QRV_Framework_Thread::QRV_Framework_Init();
    ASSERT_TRUE(QRV_Framework_Storage::QRV_Framework_Init());
    ASSERT_TRUE(QRV_Framework_Phonebook::QRV_Framework_Init());
    // Takes a fresh copy of the published names at each call. The node may not exist before the
    // first publication; that counts as an empty list, so the loops can simply ask again.
    const auto entries = [] {
        const auto node = QRV_Framework_Storage::Class_GetNode("/Special Phonebooks/Address Book");
        return node ? addressBookNames(node->objectForKey("QRV Phonebook")
                                           .toMap()
                                           .value("Address Book")
                                           .toMap()
                                           .value("Entries")
                                           .toList())
                    : QStringList();
    };
    // Waits up to about 30 seconds, in 3000 steps of 10 ms, and stops as soon as something is
    // published. A timeout shows up in the expectation that follows.
    for (int i = 0; i < 3000 && entries().isEmpty(); ++i)
        QThread::msleep(10);
    EXPECT_EQ(entries(), QStringList{"Berg, Anna = +15551234567"});
    QVariant found;
    // The name is asked for in lower case, so the lookup must ignore case. It has a wait of its
    // own because a published book need not have reached the lookup yet.
    for (int i = 0; i < 3000 && !found.isValid(); ++i, QThread::msleep(10))
        found = QRV_Framework_Phonebook_LookupName("berg, anna");
    EXPECT_EQ(found.toMap().value("Source").toString(), "Address Book");

    // Another program changes the contact: the book is published again.
    ASSERT_TRUE(EvolutionAddressBookSession::renameContact(uid, "Anne"));
    for (int i = 0; i < 3000 && entries() != QStringList{"Berg, Anne = +15551234567"}; ++i)
        QThread::msleep(10);
    EXPECT_EQ(entries(), QStringList{"Berg, Anne = +15551234567"});
    // The address book is never written to a file.
    EXPECT_TRUE(QDir(QRV_Framework_UserFilePath()).entryList({"Phonebook Address*"}).isEmpty());
    // The phonebook is shut down while the session, a local of this test, is still alive.
    QRV_Framework_Phonebook::_Reset();
#endif
}
