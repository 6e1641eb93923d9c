// Number and name lookups of the merged phonebook, with the books a modem node publishes.
#include "Modules/Phonebook/QRV_Framework_Phonebook.h"
#include "Modules/Phonebook/QRV_Framework_Phonebook_Global.h"

#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Widgets/QRV_Framework_Phonebook_LookupNumber.h"
#include "support/FrameworkTestThread.h"
#include "support/TestPaths.h"

#include <QtCore/QThread>

#include <gtest/gtest.h>

namespace {

// The number sits in a map of its own beside its type, the same nesting the parser gives a real
// entry. Every entry here has index 1 and type 129, so the tests can tell entries apart by name
// alone.
QVariantMap lookupEntry(const char* name, const char* number) {
    return {{"Index", 1},
            {"Name", QString::fromUtf8(name)},
            {"Number", QVariantMap{{"Number", QString::fromLatin1(number)}, {"Type-of-number", 129}}},
            {"Source", "SM: SIM 1"}};
}

} // namespace

TEST(PhonebookLookup, NumbersMatchByTheirTailAndCountryHead) {
    QRV_Bundle::setMainBundlePath(TestPaths::bundleDir());
    _QRV_Framework_ApplicationInfo_Init();
    ensureCoreApplication();
    QRV_Framework_Thread::QRV_Framework_Init();
    ASSERT_TRUE(QRV_Framework_Storage::QRV_Framework_Init());
    ASSERT_TRUE(QRV_Framework_Phonebook::QRV_Framework_Init());
    const QVariantList entries{lookupEntry("Zero", "05551234567"), lookupEntry("Bare", "5551234567"),
                               lookupEntry("One", "15551234567"), lookupEntry("Short", "112"),
                               lookupEntry("Anna", "+4930123456")};
    const auto modem = QRV_Framework_Storage::Class_CreateNode(QStringLiteral("/Modems/lookup"));
    modem->setObject(
        QVariantMap{
            {"SM", QVariantMap{{"ID", "SM"}, {"SIM", "1"}, {"Source", "SM: SIM 1"}, {"Entries", entries}}}},
        QStringLiteral("QRV Phonebook"));
    // The published book becomes searchable some time after setObject returns, so the test polls,
    // 3000 tries of 10 ms or about 30 seconds. Asking for "anna" while the entry says "Anna" also
    // needs the name match to ignore case.
    for (int i = 0; i < 3000 && !QRV_Framework_Phonebook_LookupName("anna").isValid(); ++i)
        QThread::msleep(10);

    struct Row {
        const char* number;
        QStringList names; // every entry the number may find
    };
    // "+4930123456" and "030123456" share the tail 30123456, and their heads "+49" and "0" are two
    // ways to begin the same number. "+4930123457" differs in its last digit and finds nothing.
    const Row rows[] = {
        {"+15551234567", {"Zero", "Bare"}}, // never "One": "+" alone is no country head
        {"15551234567", {"One"}},
        {"05551234567", {"Zero"}},
        {"112", {"Short"}},
        {"0112", {}}, // short numbers match only as equal texts
        {"030123456", {"Anna"}},
        {"+4930123456", {"Anna"}},
        {"+4930123457", {}},
        {"", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.number);
        const QVariant found = QRV_Framework_Phonebook_LookupNumber(QString::fromLatin1(row.number));
        // Where two names are listed, either passes: the test doesn't fix which of several
        // matching entries wins.
        if (row.names.isEmpty())
            EXPECT_FALSE(found.isValid());
        else
            EXPECT_TRUE(row.names.contains(found.toMap().value("Name").toString()))
                << found.toMap().value("Name").toString().toStdString();
    }
    // Each candidate alone: the lookup checks the whole number, not only the indexed tail.
    for (const char* other : {"05551234567", "5551234567"}) {
        SCOPED_TRACE(other);
        // Setting the key again replaces the whole book, so just one matching entry is left, next
        // to "One" as the near miss that must not be returned.
        modem->setObject(
            QVariantMap{{"SM", QVariantMap{{"ID", "SM"},
                                           {"Source", "SM: SIM 1"},
                                           {"Entries", QVariantList{lookupEntry("Only", other),
                                                                    lookupEntry("One", "15551234567")}}}}},
            QStringLiteral("QRV Phonebook"));
        QVariant found;
        // The loop waits for the name "Only" and not for any valid result, because the book
        // published before may still answer with "Zero" or "Bare".
        for (int i = 0; i < 3000 && found.toMap().value("Name").toString() != "Only";
             ++i, QThread::msleep(10))
            found = QRV_Framework_Phonebook_LookupNumber("+15551234567");
        EXPECT_EQ(found.toMap().value("Name").toString(), "Only");
    }
    // "One" is also in the book published last, so this query still has an entry to find.
    EXPECT_EQ(QRV_Framework_Phonebook_LookupName("ONE").toMap().value("Name").toString(), "One");
    QRV_Framework_Phonebook::_Reset();
}
