// The user file "Profiles" through the shared list, on the simulated secret store: the first start, a
// replacement in place, an unknown delete, foreign records, and passwords kept out of the file (moved out
// of an older file, kept when the store refuses them, and left in the store when it cannot be read).
#include "SubApp/ProfileEditor/_QRV_Framework_ProfileEditor_ProfileList.h"

#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_Configuration.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "RefusingSecretStore.h"

#include "support/TestLogCapture.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace profile_list_test {

using List = _QRV_Framework_ProfileEditor_ProfileList;

using Store = RefusingSecretStore;

class ProfileList : public ::testing::Test {
protected:
    void SetUp() override {
        QRV_Bundle::setMainBundlePath(TestPaths::bundleDir());
        _QRV_Framework_ApplicationInfo_Init();
        QRV_Security::installBackend(store);
        path = QRV_Framework_UserFilePath(QRV_Framework_ProfilesFileName);
        ASSERT_FALSE(path.isEmpty());
    }
    void TearDown() override { QRV_Security::installBackend(nullptr); }

    QVariantList fileRecords() const { return QRV_PropertyList::readFile(path).toList(); }
    QByteArray fileBytes() const {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString secret(const QString& id) const {
        return QString::fromUtf8(store->held(List::PasswordServiceName(), id).value_or("<none>"));
    }
    static QVariantMap record(const QString& id, const QString& name, const QString& password = {}) {
        QVariantMap gprs{{"APN", "internet"}};
        if (!password.isEmpty()) gprs.insert("Password", password);
        return {{"Profile ID", id}, {"Name", name}, {"GPRS", gprs}};
    }

    std::shared_ptr<Store> store = std::make_shared<Store>();
    QString path;
};

TEST_F(ProfileList, FirstStartIsEmptyAndWritesNothingUntilTheFirstStore) {
    auto list = List::init();
    EXPECT_TRUE(list->GetProfiles().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(List::init(), list) << "one list for the whole process";

    EXPECT_TRUE(list->StoreProfile(record("00000000000000a1", "Work", "s3cret")));
    ASSERT_EQ(fileRecords().size(), 1);
    EXPECT_FALSE(fileBytes().contains("s3cret")) << "the password never reaches the file";
    EXPECT_FALSE(fileRecords().at(0).toMap().value("GPRS").toMap().contains("Password"));
    EXPECT_EQ(secret("00000000000000a1"), "s3cret");
    EXPECT_EQ(list->FindProfile("00000000000000a1")->value("GPRS").toMap().value("Password"), "s3cret")
        << "in memory the record keeps its password for connecting";

    // A list made again (the last holder let go) reads the file and the password back.
    list.reset();
    auto again = List::init();
    ASSERT_EQ(again->GetProfiles().size(), 1);
    EXPECT_EQ(again->FindProfile("00000000000000a1")->value("GPRS").toMap().value("Password"), "s3cret");
}

TEST_F(ProfileList, TwoEditorsShareOneListSoNoWriteIsLost) {
    auto first = List::init();
    auto second = List::init();
    first->StoreProfile(record("a", "A"));
    second->StoreProfile(record("b", "B"));
    EXPECT_EQ(fileRecords().size(), 2);
}

TEST_F(ProfileList, ReplaceInPlaceUnknownDeleteAndCaseSensitiveIDs) {
    QRV_PropertyList::writeFile(path, QVariantList{record("a", "A"), record("b", "B"), record("c", "C")});
    auto list = List::init();
    EXPECT_TRUE(list->StoreProfile(record("b", "B2")));
    QStringList names;
    for (const QVariant& r : fileRecords())
        names << r.toMap().value("Name").toString();
    EXPECT_EQ(names, QStringList({"A", "B2", "C"})) << "replaced at its old place";

    const QByteArray before = fileBytes();
    const QDateTime written = QFileInfo(path).lastModified();
    EXPECT_FALSE(list->DeleteProfile("B")) << "IDs differing in case are different profiles";
    EXPECT_FALSE(list->DeleteProfile("zzz"));
    EXPECT_FALSE(list->DeleteProfile(QString()));
    EXPECT_EQ(fileBytes(), before);
    EXPECT_EQ(QFileInfo(path).lastModified(), written) << "an unknown delete writes nothing";

    EXPECT_TRUE(list->StoreProfile(record("B", "upper")));
    EXPECT_EQ(fileRecords().size(), 4);
    EXPECT_TRUE(list->DeleteProfile("b"));
    EXPECT_EQ(fileRecords().size(), 3);
    EXPECT_EQ(list->FindProfile("B")->value("Name"), "upper");
}

TEST_F(ProfileList, ForeignRecordsAreWrittenBackAsTheyAreButNeverFound) {
    const QVariantMap noID{{"Name", "orphan"}, {"GPRS", QVariantMap{{"APN", "x"}, {"Password", "old"}}}};
    QRV_PropertyList::writeFile(path, QVariantList{noID, record("a", "A"), QString("junk")});
    auto list = List::init();
    EXPECT_EQ(list->GetProfiles().size(), 3);
    list->StoreProfile(record("b", "B"));
    const QVariantList written = fileRecords();
    ASSERT_EQ(written.size(), 4);
    EXPECT_TRUE(QRV::equal(written.at(0), noID)) << "kept exactly, it is no record of ours";
    EXPECT_EQ(written.at(2), QVariant(QString("junk")));
}

TEST_F(ProfileList, MalformedFileStartsEmpty) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\"?><plist><dict><key>a</key>");
    file.close();
    EXPECT_TRUE(List::init()->GetProfiles().isEmpty());
}

TEST_F(ProfileList, PasswordOfAnOlderFileMovesToTheSecretStore) {
    QRV_PropertyList::writeFile(path, QVariantList{record("a", "A", "legacy-pw"), record("b", "B")});
    store->storeSecret(List::PasswordServiceName(), "b", "from-store", nullptr);
    auto list = List::init();
    EXPECT_EQ(list->FindProfile("a")->value("GPRS").toMap().value("Password"), "legacy-pw");
    EXPECT_EQ(list->FindProfile("b")->value("GPRS").toMap().value("Password"), "from-store");
    EXPECT_TRUE(fileBytes().contains("legacy-pw")) << "nothing is written before the next change";

    list->StoreProfile(record("c", "C"));
    EXPECT_FALSE(fileBytes().contains("legacy-pw"));
    EXPECT_EQ(secret("a"), "legacy-pw");

    // A password removed in the editor removes its item; deleting a profile deletes its item.
    list->StoreProfile(record("a", "A"));
    EXPECT_EQ(secret("a"), "<none>");
    list->DeleteProfile("b");
    EXPECT_EQ(secret("b"), "<none>");
}

TEST_F(ProfileList, PasswordTheStoreRefusesIsKeptAndReported) {
    TestLogCapture log;
    store->refuse = true;
    auto list = List::init();
    EXPECT_FALSE(list->StoreProfile(record("a", "A", "pw1")));
    EXPECT_EQ(list->FailedPasswords(), QStringList{"a"});
    EXPECT_FALSE(fileBytes().contains("pw1")) << "never in clear in the file, even then";
    EXPECT_EQ(list->FindProfile("a")->value("GPRS").toMap().value("Password"), "pw1") << "kept in memory";
    EXPECT_EQ(log.count("Password of profile a not stored: not available: locked"), 1);

    store->refuse = false;
    EXPECT_TRUE(list->StoreProfile(record("b", "B")));
    EXPECT_EQ(secret("a"), "pw1") << "the next write stores it";
    EXPECT_TRUE(list->FailedPasswords().isEmpty());
}

// A store that cannot be read at start (a locked keyring) leaves the records without passwords in memory;
// no write may take that for the user's removal. Only the user's removal, a new password or the profile's
// deletion changes an item.
TEST_F(ProfileList, APasswordTheStoreWouldNotGiveIsKeptByEveryWrite) {
    QRV_PropertyList::writeFile(path, QVariantList{record("a", "A"), record("b", "B"), record("c", "C")});
    store->storeSecret(List::PasswordServiceName(), "a", "pw-a", nullptr);
    store->storeSecret(List::PasswordServiceName(), "b", "pw-b", nullptr);
    store->refuseReads = true;
    TestLogCapture log;
    auto list = List::init();
    // One line says that the store is not available, not one for each of the three profiles.
    EXPECT_EQ(log.count("The secret store is not available (locked)"), 1)
        << log.messages().join("\n").toStdString();
    EXPECT_EQ(log.count("not read"), 0);
    EXPECT_EQ(list->UnreadPasswords(), QStringList({"a", "b", "c"}));
    EXPECT_FALSE(list->FindProfile("a")->value("GPRS").toMap().contains("Password"));

    // Another profile saved, and one of the unread ones saved with other changes but no password.
    EXPECT_TRUE(list->StoreProfile(record("d", "D", "pw-d")));
    EXPECT_TRUE(list->StoreProfile(record("b", "B2")));
    EXPECT_EQ(secret("a"), "pw-a");
    EXPECT_EQ(secret("b"), "pw-b");
    EXPECT_EQ(secret("d"), "pw-d");
    EXPECT_FALSE(fileBytes().contains("pw-")) << "passwords never reach the file";

    // A new password replaces the item; the user's removal and a deletion remove it.
    EXPECT_TRUE(list->StoreProfile(record("c", "C", "pw-c")));
    EXPECT_EQ(secret("c"), "pw-c");
    list->RemoveUnreadPassword("b");
    EXPECT_TRUE(list->StoreProfile(record("b", "B3")));
    EXPECT_EQ(secret("b"), "<none>");
    EXPECT_TRUE(list->DeleteProfile("a"));
    EXPECT_EQ(secret("a"), "<none>");
    EXPECT_TRUE(list->UnreadPasswords().isEmpty());

    // With the store open again the next start reads every password that is left.
    store->refuseReads = false;
    list.reset();
    auto again = List::init();
    EXPECT_TRUE(again->UnreadPasswords().isEmpty());
    EXPECT_EQ(again->FindProfile("c")->value("GPRS").toMap().value("Password"), "pw-c");
    EXPECT_EQ(again->FindProfile("d")->value("GPRS").toMap().value("Password"), "pw-d");
    EXPECT_FALSE(again->FindProfile("b")->value("GPRS").toMap().contains("Password"));
}

} // namespace profile_list_test
