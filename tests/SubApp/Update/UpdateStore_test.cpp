// The update store: the server's "FILE" answers read strictly (tables of the forms a server sends), what
// counts as an answer at all, the merge into "/Updater" with stale entries removed and one save through
// the root command, and the check request's parameters.
#include "SubApp/Update/UpdateTestKit.h"

#include "HTTP/QRV_Framework_SendURL.h"
#include "Platform/Foundation/QRV_Value.h"

namespace update_store_test {

using namespace UpdateTestKit;

// Fixed UTC time used as the moment of the check, so stamps compare exactly and other days are
// offsets from it. The parser tests hand literal bodies to QRV_Framework_Update_ParseAnswer and
// look at the returned maps. The merge tests pass such maps on to QRV_Framework_Update_Merge,
// which changes the children of the "/Updater" node, and then read back that node and the saved
// file. The request test fills the "/UQE CC" node and reads the query string built from it.
const QDateTime kStamp(QDate(2026, 5, 1), QTime(10, 0), Qt::UTC);

// EXPECT_EQ does not stop the test, and value(0) on an empty list gives an invalid QVariant, so a
// wrong count yields an empty map instead of an out-of-range access.
QVariantMap only(const QVariantList& entries) {
    EXPECT_EQ(entries.size(), 1);
    return entries.value(0).toMap();
}

// ID becomes eight hex digits (42 gives 0000002a), S is multiplied by 1024 (12 gives 12288) and T
// is stored one higher (4 gives 5). A value that is malformed or out of range, such as S "12x", T
// 5 or ub 4, drops only its own key and the entry stays. An empty M leaves no Description, while S
// 0 still gives a Size of 0.
TEST(UpdateAnswer, FieldsAreReadStrictly) {
    const struct {
        const char* file;
        QVariantMap expected; // besides "First Seen" and "Last Seen"
    } cases[] = {
        {"<FILE><ID>42</ID><M>Long text</M><D>Title</D><L>https://u.example/42</L><U>trk-1</U>"
         "<S>12</S><T>0</T><ub>2</ub></FILE>",
         {{"ID", "Update: 0000002a"},
          {"Description", "Long text"},
          {"Title", "Title"},
          {"Link", "https://u.example/42"},
          {"Tracking ID", "trk-1"},
          {"Size", 12288},
          {"Type", 1},
          {"Prompt", 2}}},
        {"<FILE><ID>42</ID><S>12x</S><T>5</T><ub>4</ub></FILE>", {{"ID", "Update: 0000002a"}}},
        {"<FILE><ID>4294967295</ID><S>-1</S><T>-1</T><ub>1.0</ub></FILE>", {{"ID", "Update: ffffffff"}}},
        {"<FILE>\n  <ID>\n 7 \n</ID>\n  <S> 3 </S>\n  <T>4</T>\n  <ub>3</ub>\n</FILE>",
         {{"ID", "Update: 00000007"}, {"Size", 3072}, {"Type", 5}, {"Prompt", 3}}},
        {"<FILE><ID>0</ID><S>0</S><ub>0</ub><M></M></FILE>",
         {{"ID", "Update: 00000000"}, {"Size", 0}, {"Prompt", 0}}},
        {"<FILE><ID>9</ID><D>Caf\xc3\xa9 &amp; more</D><L><![CDATA[https://u.example/a?b=1&c=2]]></L></FILE>",
         {{"ID", "Update: 00000009"}, {"Title", "Café & more"}, {"Link", "https://u.example/a?b=1&c=2"}}},
    };
    for (const auto& c : cases) {
        const auto entries = QRV_Framework_Update_ParseAnswer(QByteArray(c.file), kStamp);
        // ASSERT, because the next line dereferences the optional.
        ASSERT_TRUE(entries) << c.file;
        QVariantMap entry = only(*entries);
        // take() removes the two stamps, so the rest can be compared as a whole and an unexpected
        // extra key fails the case.
        EXPECT_EQ(entry.take("First Seen").toDateTime(), kStamp);
        EXPECT_EQ(entry.take("Last Seen").toDateTime(), kStamp);
        EXPECT_TRUE(QRV::equal(entry, c.expected)) << c.file << "\n" << qPrintable(QRV::description(entry));
    }
}

TEST(UpdateAnswer, FilesWithoutAUsableIDAreSkipped) {
    // 4294967296 is 2^32, one more than the largest ID accepted above (ffffffff); it must be
    // refused, not wrapped to 0. A bad ID costs only its own FILE, so the last one still comes
    // through.
    const auto entries = QRV_Framework_Update_ParseAnswer(
        "<FILE><M>no id</M></FILE><FILE><ID>abc</ID></FILE><FILE><ID>4294967296</ID></FILE>"
        "<FILE><ID>1</ID></FILE>",
        kStamp);
    ASSERT_TRUE(entries);
    EXPECT_EQ(only(*entries).value("ID"), "Update: 00000001");
}

// An empty body is a valid answer with no entries, and merging that clears the list; a refused
// body gives no value at all, so the two must stay distinguishable. The body with the NUL byte
// states its length, 23 + 1 + 23 = 47, because QByteArray would otherwise end at the NUL.
TEST(UpdateAnswer, OnlyAnAnswerOfFilesCounts) {
    const struct {
        QByteArray body;
        bool answer;
        int entries;
    } cases[] = {
        {"", true, 0},
        {"\n  \n", true, 0},
        {"<FILE><ID>1</ID></FILE>\n<FILE><ID>2</ID></FILE>", true, 2},
        // A captive portal's or proxy's page, a cut-off answer, bytes that are not UTF-8: no answer.
        {"<html><head><title>Login</title></head><body>Sign in</body></html>", false, 0},
        {"<!DOCTYPE html><html><body>503</body></html>", false, 0},
        {"<FILE><ID>1</ID></FILE><html/>", false, 0},
        {"<FILE><ID>1</ID>", false, 0},
        {"Service unavailable", false, 0},
        {"<FILE><ID>1</ID><D>\xff\xfe</D></FILE>", false, 0},
        {QByteArray("<FILE><ID>1</ID></FILE>\0<FILE><ID>2</ID></FILE>", 47), false, 0},
        // The answer is a fragment of its own: it cannot close or reopen an element of ours.
        {"</Updates><Updates><FILE><ID>1</ID></FILE>", false, 0},
    };
    for (const auto& c : cases) {
        const auto entries = QRV_Framework_Update_ParseAnswer(c.body, kStamp);
        EXPECT_EQ(entries.has_value(), c.answer) << c.body.constData();
        if (entries) {
            EXPECT_EQ(entries->size(), c.entries) << c.body.constData();
        }
    }
}

// Starts each test with a fresh Rig and "/Updater" node.
class UpdateMerge : public ::testing::Test {
protected:
    Rig rig;
    // Must stay declared after rig: members are initialised in declaration order, and the Rig
    // constructor sets up the storage this node is created in.
    QRV_Framework_StorageRef updater = makeUpdaterNode();

    // A refused body turns into an empty list here, which Merge takes as "remove everything", so
    // the bodies passed in must be well formed.
    QVariantList parse(const QByteArray& body, const QDateTime& stamp) {
        return QRV_Framework_Update_ParseAnswer(body, stamp).value_or(QVariantList());
    }
};

TEST_F(UpdateMerge, KnownEntryKeepsItsStateAndTakesTheServersTexts) {
    const QDateTime first = kStamp.addDays(-3);
    ASSERT_TRUE(QRV_Framework_Update_Merge(
        updater,
        parse("<FILE><ID>42</ID><M>old</M><D>Old</D><L>https://a/1</L><U>t1</U><S>1</S><ub>3</ub></FILE>",
              first),
        first));
    const auto entry = updater->GetNode("Update: 0000002a");
    ASSERT_TRUE(entry);
    // These three keys are not among those the parser produces, so the second merge has to leave
    // them alone.
    entry->setObject(2, "Status");
    entry->setObject(true, "Ignored");
    entry->setObject(12.5, "Download Duration");

    EXPECT_TRUE(QRV_Framework_Update_Merge(
        updater, parse("<FILE><ID>42</ID><M>new</M><L>https://a/2</L><S>2</S><T>1</T></FILE>", kStamp),
        kStamp));
    EXPECT_EQ(updater->GetNode("Update: 0000002a"), entry) << "the same node, changed in place";
    EXPECT_EQ(entry->objectForKey("Description"), "new");
    EXPECT_EQ(entry->objectForKey("Link"), "https://a/2");
    EXPECT_EQ(entry->objectForKey("Size").toLongLong(), 2048);
    EXPECT_EQ(entry->objectForKey("Type").toLongLong(), 2);
    EXPECT_FALSE(entry->objectForKey("Title").isValid()) << "an absent value removes the key";
    EXPECT_FALSE(entry->objectForKey("Prompt").isValid());
    EXPECT_FALSE(entry->objectForKey("Tracking ID").isValid());
    EXPECT_EQ(entry->objectForKey("Last Seen").toDateTime(), kStamp);
    // The second answer was parsed with kStamp as its First Seen too; the merge must keep the
    // older value of the known entry.
    EXPECT_EQ(entry->objectForKey("First Seen").toDateTime(), first);
    EXPECT_EQ(entry->objectForKey("Status").toLongLong(), 2);
    EXPECT_EQ(entry->objectForKey("Ignored").toBool(), true);
    EXPECT_EQ(entry->objectForKey("Download Duration").toDouble(), 12.5);
}

TEST_F(UpdateMerge, StaleEntriesGoWhateverTheirStatusAndTheListIsSavedOnce) {
    QRV_Framework_Update_Merge(
        updater,
        parse("<FILE><ID>1</ID></FILE><FILE><ID>2</ID></FILE><FILE><ID>3</ID></FILE>", kStamp.addDays(-1)),
        kStamp.addDays(-1));
    // The window tests treat Status 3 as installed; even such an entry goes once the server stops
    // listing it.
    updater->GetNode("Update: 00000002")->setObject(3, "Status");

    QRV_Framework_Update_Merge(updater, {}, kStamp); // nothing about before
    EXPECT_EQ(updater->GetChildrenKeys(), QStringList()) << "an empty answer removes every entry";

    QRV_Framework_Update_Merge(updater, parse("<FILE><ID>1</ID></FILE><FILE><ID>2</ID></FILE>", kStamp),
                               kStamp);
    // Counted after the set-up merges, so only the round below is measured.
    const int before = rig.saves();
    const QDateTime later = kStamp.addDays(1);
    // Set before the save, so one root command writes both the new time and the shortened list.
    updater->setObject(later, "Last Checked");
    ASSERT_TRUE(QRV_Framework_Update_Merge(updater, parse("<FILE><ID>2</ID></FILE>", later), later));
    ASSERT_TRUE(QRV_Framework_Update_SaveXML());
    EXPECT_EQ(updater->GetChildrenKeys(), QStringList({"Update: 00000002"}));
    EXPECT_EQ(rig.saves(), before + 1);

    // The file written by the root command holds the saved keys only.
    const QByteArray xml = rig.updatesXML();
    EXPECT_TRUE(xml.contains("Update: 00000002")) << xml.constData();
    EXPECT_FALSE(xml.contains("Update: 00000001"));
    EXPECT_TRUE(xml.contains("Last Checked"));
    EXPECT_FALSE(xml.contains("Checker"));
}

TEST(UpdateRequest, ParametersInOrderWithIdentitiesEscapedAndMaskedInTheLog) {
    Rig rig;
    // pid and vid are the Rig's product 77 and release 5; build is its build time, 2026-03-04
    // 05:06:07 UTC, written as 260304.050607.
    const QString base =
        QStringLiteral("v=2&pid=77&vid=5&build=260304.050607&os=") +
        QString::fromLatin1(QUrl::toPercentEncoding(QRV_Framework_SystemVersion.VersionString));
    const QString query = QRV_Framework_Update_CheckQuery();
    EXPECT_TRUE(query.startsWith(base)) << qPrintable(query);
    EXPECT_TRUE(query.endsWith("&utf8=1")) << "no identity without a collector: " << qPrintable(query);

    const auto identity = QRV_Framework_Storage::Class_CreateNode("/UQE CC");
    // The space and "&" in the firmware text must come out as %20 and %26, or the "&" would begin
    // a new parameter.
    identity->setObject(QVariantMap{{"QRV IMEI", "356938035643809"},
                                    {"QRV CGMR", "11.608.12.02.00 B&W"},
                                    {"QRV UQE Phone", QVariantMap{{"UQE ID", 999999}}}},
                        "Modem");
    identity->setObject(QVariantMap{{"QRV CIMI", "262011234567890"}}, "SIM");
    const QString full = QRV_Framework_Update_CheckQuery();
    EXPECT_TRUE(full.endsWith("&utf8=1&e=356938035643809&fw=11.608.12.02.00%20B%26W&i=262011234567890"))
        << "no &p= for the unknown phone 999999: " << qPrintable(full);

    // Replaces the whole "Modem" map, this time without "QRV CGMR": fw disappears and p follows e
    // directly, while i still comes from the untouched "SIM".
    identity->setObject(
        QVariantMap{{"QRV IMEI", "356938035643809"}, {"QRV UQE Phone", QVariantMap{{"UQE ID", 1234}}}},
        "Modem");
    EXPECT_TRUE(QRV_Framework_Update_CheckQuery().contains("&e=356938035643809&p=1234&i="));

    // full was built before the replacement, so it still holds fw, which stays readable while the
    // values of e and i become "*".
    const QString logged = QRV_Framework_URL_LoggableText("https://u.example/updatecheck2.asp?" + full);
    EXPECT_FALSE(logged.contains("356938035643809"));
    EXPECT_FALSE(logged.contains("262011234567890"));
    EXPECT_TRUE(logged.contains("&e=*&fw=11.608.12.02.00%20B%26W&i=*"));
}

} // namespace update_store_test
