// Generic passwords through the keychain operations: result codes, log lines, the access-refused marker
// and the user-interaction state on the simulated secret store; and through the linux backend against a
// real Secret Service (gnome-keyring-daemon on a private session bus), read back and deleted by a second
// process, with a locked store telling "access refused" apart from "not found".
#include "Modules/Keychain/QRV_Framework_Keychain.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Platform/Security/QRV_SecurityLinux.h"
#include "Platform/Security/QRV_SecuritySim.h"

#include "support/FrameworkTestThread.h"
#include "support/PrivateKeyringSession.h"
#include "support/TestLogCapture.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>

namespace keychain_test {

// The first four tests put a simulated store behind the keychain functions through SimStore, so a
// test can seed items and read them back directly as well as through the functions it exercises.
// The last test installs the linux backend instead and uses a second process for the direct view.
// The installed backend is shared state: it has to be in place before the first keychain call, and
// null is put back at the end. Result codes mean the same throughout: 0 done, 1 access refused, 2
// not found, 3 another failure, such as a failing store or a named keychain.
const QString kService = QStringLiteral("Ambrel (QRV 12) Saved PIN");
const QString kAccount = QStringLiteral("User");

// The simulated store, remembering whether each lookup allowed interaction; it can fail every call.
class RecordingStore : public QRV_SecuritySim {
public:
    QRV_Security::SecretLookup lookupSecret(const QString& service, const QString& account,
                                            bool allowInteraction) override {
        // Noted before the failure branch, so a lookup that fails still shows up in the list; the
        // failing row of the lookup test relies on this.
        interactions.push_back(allowInteraction);
        if (failing) return {QRV_Security::SecretStatus::Failed, {}, QStringLiteral("not available: test")};
        return QRV_SecuritySim::lookupSecret(service, account, allowInteraction);
    }
    std::vector<bool> interactions;
    bool failing = false;
};

// Keeps the store installed for as long as the object lives. A failed ASSERT returns from the test
// early, and the destructor still takes the store out, so the next test does not run against it.
struct SimStore {
    std::shared_ptr<RecordingStore> store = std::make_shared<RecordingStore>();
    SimStore() { QRV_Security::installBackend(store); }
    ~SimStore() { QRV_Security::installBackend(nullptr); }
};

TEST(Keychain, SetChangesAddsAndDeletesWithTheirCodesAndLogLines) {
    SimStore sim;
    TestLogCapture log;
    // A password of std::nullopt asks for deletion. With an empty store the result is therefore 2,
    // the same as for a lookup that finds nothing.
    EXPECT_EQ(QRV_Framework_Keychain_SetPassword({}, kService, kAccount, std::nullopt), 2)
        << "nothing to delete";
    EXPECT_FALSE(sim.store->findSecret(kService, kAccount, nullptr).has_value()) << "and nothing added";
    EXPECT_EQ(
        log.count("Default keychain: User: The specified item could not be found in the keychain. (-25300)"),
        1);

    // Adding and changing both return 0, so only the log line tells which of the two happened. The
    // same service and account are used twice: "1234" is added, then "9876" replaces it.
    EXPECT_EQ(QRV_Framework_Keychain_SetPassword({}, kService, kAccount, QStringLiteral("1234")), 0);
    EXPECT_EQ(log.count("Added password for Ambrel (QRV 12) Saved PIN/User to keychain"), 1);
    EXPECT_EQ(QRV_Framework_Keychain_SetPassword({}, kService, kAccount, QStringLiteral("9876")), 0);
    EXPECT_EQ(log.count("Changed password for Ambrel (QRV 12) Saved PIN/User in keychain"), 1);
    // Starts at a value that is no result code, so a getter that did not write it would fail the
    // check for 0.
    int code = -1;
    EXPECT_EQ(QRV_Framework_Keychain_GetPassword({}, kService, kAccount, &code), "9876");
    EXPECT_EQ(code, 0);

    EXPECT_EQ(QRV_Framework_Keychain_SetPassword({}, kService, kAccount, std::nullopt), 0);
    EXPECT_EQ(log.count("Deleted password for Ambrel (QRV 12) Saved PIN/User from keychain"), 1);
    EXPECT_TRUE(QRV_Framework_Keychain_GetPassword({}, kService, kAccount, &code).isNull());
    EXPECT_EQ(code, 2);
}

TEST(Keychain, LookupsTellATextARefusalAndNothingApart) {
    SimStore sim;
    // Seeded directly in the store, so the lookups do not depend on SetPassword working. The
    // refusal is set for "Locked" alone and leaves the other account readable.
    ASSERT_TRUE(sim.store->storeSecret(kService, kAccount, "2468", nullptr));
    ASSERT_TRUE(sim.store->storeSecret(kService, "Locked", "1357", nullptr));
    sim.store->setRefused(kService, "Locked", true);
    struct Row {
        QString account;
        bool failing;
        QVariant checked; // text, the null marker, or absent
        QString got;
        int code;
    };
    // The last row asks for an account that does exist: the failing store has to give 3 and not 2.
    // The check returns an absent value in both cases, so only the code separates a failure from a
    // missing item.
    const Row rows[] = {
        {kAccount, false, QStringLiteral("2468"), QStringLiteral("2468"), 0},
        {QStringLiteral("Locked"), false, QRV::null(), QString(), 1},
        {QStringLiteral("Missing"), false, QVariant(), QString(), 2},
        {kAccount, true, QVariant(), QString(), 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.account.toStdString() + (row.failing ? " (store failing)" : ""));
        sim.store->failing = row.failing;
        // Each row expects exactly two entries, one from the check and one from the getter;
        // without clearing, the second row would already see four.
        sim.store->interactions.clear();
        int checkCode = -1, getCode = -1;
        const QVariant checked = QRV_Framework_Keychain_CheckPassword({}, kService, row.account, &checkCode);
        EXPECT_TRUE(QRV::equal(checked, row.checked)) << QRV::description(checked).toStdString();
        // The null marker is a valid variant while a missing item gives an invalid one. A caller
        // can thus tell a refusal from nothing even without the code.
        EXPECT_EQ(checked.isValid(), row.checked.isValid()) << "the marker is not nil";
        EXPECT_EQ(checkCode, row.code);
        const QString got = QRV_Framework_Keychain_GetPassword({}, kService, row.account, &getCode);
        EXPECT_EQ(got, row.got);
        // Qt compares a null string and an empty one as equal, so nullness is checked separately.
        EXPECT_EQ(got.isNull(), row.got.isNull());
        EXPECT_EQ(getCode, row.code);
        // The check never lets the store ask; the getter may; interaction is back on after every path.
        EXPECT_EQ(sim.store->interactions, (std::vector<bool>{false, true}));
        EXPECT_TRUE(QRV_Framework_Keychain_UserInteractionAllowed());
    }
}

TEST(Keychain, ARefusedItemIsNeitherChangedNorDeleted) {
    SimStore sim;
    ASSERT_TRUE(sim.store->storeSecret(kService, kAccount, "1111", nullptr));
    sim.store->setRefused(kService, kAccount, true);
    // Setting has to stop at the refusal, neither overwriting the item nor adding a second one;
    // the direct read below still finds "1111".
    EXPECT_EQ(QRV_Framework_Keychain_SetPassword({}, kService, kAccount, QStringLiteral("2222")), 1);
    EXPECT_EQ(QRV_Framework_Keychain_DeletePassword({}, kService, kAccount), 1);
    EXPECT_EQ(sim.store->findSecret(kService, kAccount, nullptr).value_or("-"), QByteArray("1111"));
    // With the refusal lifted, the first deletion gives 0, which shows the refused one left the
    // item in place, and the second gives 2.
    sim.store->setRefused(kService, kAccount, false);
    EXPECT_EQ(QRV_Framework_Keychain_DeletePassword({}, kService, kAccount), 0);
    EXPECT_EQ(QRV_Framework_Keychain_DeletePassword({}, kService, kAccount), 2);
}

TEST(Keychain, ANamedKeychainIsNoStoreOfThisSystem) {
    SimStore sim;
    TestLogCapture log;
    int code = -1;
    EXPECT_TRUE(
        QRV_Framework_Keychain_GetPassword("/Library/Keychains/System.keychain", kService, kAccount, &code)
            .isNull());
    EXPECT_EQ(code, 3);
    EXPECT_EQ(QRV_Framework_Keychain_SetPassword("/Library/Keychains/System.keychain", kService, kAccount,
                                                 QStringLiteral("1")),
              3);
    // Same service and account as in the refused SetPassword, so an item here would mean the call
    // had fallen back to the default store.
    EXPECT_FALSE(sim.store->findSecret(kService, kAccount, nullptr).has_value());
    // One line from the getter and one from the setter.
    EXPECT_EQ(log.count("(-25294)"), 2);
    // Without logging nothing is said.
    QRV_Framework_Keychain_CheckPassword({}, kService, "Missing", &code, false);
    EXPECT_EQ(log.count("Missing"), 0);
}

TEST(Keychain, TheSecretServiceKeepsItForAnotherProcessAndRefusesWhenLocked) {
    PrivateKeyringSession session;
    // Without a private session the test ends here, before the linux backend is installed.
    ASSERT_FALSE(session.address().isEmpty()) << session.why().toStdString();
    QRV_Security::installBackend(std::make_shared<QRV_SecurityLinux>());

    ASSERT_EQ(QRV_Framework_Keychain_SetPassword({}, kService, kAccount, QStringLiteral("4321")), 0);
    const SecretToolRun found = RunSecretTool({"find", kService, kAccount});
    EXPECT_EQ(found.status, 0);
    EXPECT_EQ(found.out, QByteArray("4321")) << "read back by a second process";
    EXPECT_EQ(QRV_Framework_Keychain_SetPassword({}, kService, kAccount, QStringLiteral("8765")), 0);
    EXPECT_EQ(RunSecretTool({"find", kService, kAccount}).out, QByteArray("8765"))
        << "changed, not added twice";
    EXPECT_EQ(QRV_Framework_Keychain_DeletePassword({}, kService, kAccount), 0);
    // The tool exits with 1 once the item is gone, which confirms the deletion outside this
    // process.
    EXPECT_EQ(RunSecretTool({"find", kService, kAccount}).status, 1);
    EXPECT_EQ(QRV_Framework_Keychain_DeletePassword({}, kService, kAccount), 2);

    // An item of a store the user has not unlocked: refused, and told apart from one that is missing.
    ASSERT_EQ(QRV_Framework_Keychain_SetPassword({}, kService, "Kept", QStringLiteral("5555")), 0);
    // Locked only after "Kept" is stored, and by the second process: the lock is a state of the
    // service, so the backend here meets it as well.
    ASSERT_EQ(RunSecretTool({"lock"}).status, 0);
    int code = -1;
    QElapsedTimer elapsed;
    elapsed.start();
    const QVariant refused = QRV_Framework_Keychain_CheckPassword({}, kService, "Kept", &code);
    EXPECT_TRUE(QRV::isNull(refused)) << QRV::description(refused).toStdString();
    EXPECT_EQ(code, 1);
    // The store is still locked, yet an item that does not exist gives 2 and not 1.
    const QVariant missing = QRV_Framework_Keychain_CheckPassword({}, kService, "Missing", &code);
    EXPECT_FALSE(missing.isValid());
    EXPECT_EQ(code, 2);
    EXPECT_LT(elapsed.elapsed(), 5000) << "the check never waits for a prompt";
    EXPECT_TRUE(QRV_Framework_Keychain_UserInteractionAllowed());
    // The getter may ask to unlock; nobody can answer in this session, so it is refused.
    elapsed.restart();
    EXPECT_TRUE(QRV_Framework_Keychain_GetPassword({}, kService, "Kept", &code).isNull());
    EXPECT_EQ(code, 1);
    // Done by hand because no SimStore guards this test, and while the session still exists.
    QRV_Security::installBackend(nullptr);
}

} // namespace keychain_test
