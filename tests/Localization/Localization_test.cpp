// Numbered texts from per-language string tables, their references and escapes, and the language choice.
#include "Localization/QRV_Framework_Localization.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "support/TestPaths.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// A resources folder with string tables: "en", optionally "de" and an unlocalized one.
class Resources {
public:
    // The folder exists even if no table is added, so the case without tables tests missing tables
    // and not a missing folder.
    Resources() { QDir().mkpath(path()); }
    QString path() const { return m_dir.path() + "/Resources"; }
    // Writes one table to "<language>.lproj/Strings", or to "Strings" directly in the resources
    // folder when the language is empty. A failed write is reported but does not stop the test.
    void table(const QString& language, const QVariantMap& texts) const {
        QString folder = path();
        if (!language.isEmpty()) folder += "/" + language + ".lproj";
        QDir().mkpath(folder);
        EXPECT_TRUE(QRV_PropertyList::writeFile(folder + "/Strings", texts));
    }
    QRV_Framework_Localization localization(const QStringList& languages = {"de-DE", "en"},
                                            const QString& displayName = "Shown Name") const {
        // The name is captured by value, since the returned object calls the function after this
        // call's parameters are gone.
        return QRV_Framework_Localization(path(), languages, [displayName] { return displayName; });
    }

private:
    // Removes the folder at the end. The tests declare Resources before the localization object,
    // so the tables outlive it.
    QTemporaryDir m_dir;
};

// Number -2 holds the language code and -1 the language ID, stored as text. Number -100, the
// application name, is left out so that the fallback to the display name can be seen.
QVariantMap english() {
    return {{"-2", "en"},
            {"-1", "1033"},
            {"1", "Hello $$2$$"},
            {"2", "World"},
            {"3", "costs 5$$"},
            {"4", "$$2$$ and $$5$$"},
            {"5", "again"},
            {"6", "<$$1$$>"},
            {"7", "only English"},
            {"12", "twelve"}};
}

} // namespace

TEST(Localization, ReferencesAreReplacedByTheirTexts) {
    Resources resources;
    resources.table("en", english());
    QRV_Framework_Localization l = resources.localization({"en"});
    // References are resolved in depth: 6 is "<$$1$$>", 1 is "Hello $$2$$" and 2 is "World", which
    // gives "<Hello World>". An opening "$$" without a closing one is ordinary text.
    struct Case {
        int number;
        const char* expected;
    } cases[] = {
        {1, "Hello World"},          // one reference
        {3, "costs 5$$"},            // an unclosed mark stays
        {4, "World and again"},      // two references
        {6, "<Hello World>"},        // a reference to a text with a reference
        {999, "???"},                // a missing number
        {-100, "Shown Name"},        // the application name falls back to the display name
    };
    for (const Case& c : cases) EXPECT_EQ(l.getString(c.number), c.expected) << c.number;
    // Answers stay the same on the second (cached) request.
    EXPECT_EQ(l.getString(1), "Hello World");
    // The text "1033" under -1 comes back as a number.
    EXPECT_EQ(l.languageID(), 1033);
    EXPECT_EQ(l.languageCode(), "en");
}

TEST(Localization, LocalizedTableFirstThenEnglish) {
    Resources resources;
    resources.table("en", english());
    // Numbers 1 and 7 are missing here, so they must come from the English table, while 2 exists
    // in both and has to be taken from this one.
    resources.table("de", {{"-2", "de"}, {"-1", "1031"}, {"2", "Welt"}, {"-100", "Ambrel DE"}});
    QRV_Framework_Localization l = resources.localization({"de-DE", "en-US"});
    // The requested "de-DE" and "en-US" are reduced to the folders that exist, in the user's
    // order. That order is also the search order for every number.
    EXPECT_EQ(l.languageOrder(), (QStringList{"de", "en"}));
    // The search starts again with German for each reference: 1 is found only in English, but its
    // $$2$$ is then looked up from the front and gives "Welt".
    EXPECT_EQ(l.getString(1), "Hello Welt");           // English text, German reference
    EXPECT_EQ(l.getString(7), "only English");         // only in the English table
    EXPECT_EQ(l.getString(-100), "Ambrel DE");         // a table that defines the name wins
    EXPECT_EQ(l.languageID(), 1031);
    EXPECT_EQ(l.languageCode(), "de");
    EXPECT_EQ(l.stringsLanguage(), "de");
}

TEST(Localization, LanguageFallbacks) {
    {
        // The user's language is not in the bundle: English.
        Resources resources;
        resources.table("en", english());
        // German is present but was not asked for. If it were used anyway, the text below would
        // read "Hello Welt".
        resources.table("de", {{"2", "Welt"}});
        QRV_Framework_Localization l = resources.localization({"fr-FR"});
        EXPECT_EQ(l.getString(1), "Hello World");
        EXPECT_EQ(l.stringsLanguage(), "en");
    }
    {
        // No English folder either: the table directly in the resources folder.
        Resources resources;
        // An empty language places the table outside any ".lproj" folder.
        resources.table("", {{"2", "Unlocalized"}, {"1", "Hi $$2$$"}});
        QRV_Framework_Localization l = resources.localization({"fr-FR"});
        EXPECT_EQ(l.getString(1), "Hi Unlocalized");
        // A null text tells "no language folder in use" apart from a language, although texts were
        // found.
        EXPECT_TRUE(l.stringsLanguage().isNull());
        EXPECT_EQ(l.filePath("Strings"), resources.path() + "/Strings");
    }
    {
        // No tables at all.
        Resources resources;
        QRV_Framework_Localization l = resources.localization({"en"});
        EXPECT_EQ(l.getString(1), "???");
        EXPECT_EQ(l.getString(-100), "Shown Name");
        // With no text to convert, the ID is 0, while the code is the usual mark for a missing
        // text.
        EXPECT_EQ(l.languageID(), 0);
        EXPECT_EQ(l.languageCode(), "???");
        EXPECT_TRUE(l.stringsLanguage().isNull());
        EXPECT_TRUE(l.filePath("Strings").isNull());
    }
}

TEST(Localization, LocalizedStringResolvesReferencesAndEscapes) {
    Resources resources;
    resources.table("en", english());
    QRV_Framework_Localization l = resources.localization({"en"});
    // "STRING:" counts in any case and with blanks around it, but only if the number is all that
    // follows; otherwise the text stays. Escapes need the closing ";" and are replaced in both
    // situations, so "STRING:12 U+0041;" becomes "STRING:12 A". A code is cut to 16 bits: 1F600
    // gives F600. No digits at all give the character 0, a text of length one.
    struct Case {
        QString text;
        QString expected;
    } cases[] = {
        {"STRING:12", "twelve"},
        {"STRING: 12", "twelve"},
        {"string:12", "twelve"},
        {"  STRING:12 \n", "twelve"},
        {"STRING:12 more", "STRING:12 more"},
        {"STRING:1", "Hello World"},
        {"caf U+00e9;", QString("caf ") + QChar(0x00e9)},
        {"U+1F600;", QString(QChar(0xF600))},
        {"U+00e9 and U+0041;", "U+00e9 and A"},
        {"U+;", QString(QChar(0))},
        {"STRING:12 U+0041;", "STRING:12 A"},
        {"plain", "plain"},
    };
    for (const Case& c : cases) EXPECT_EQ(l.localizedString(c.text), c.expected) << qPrintable(c.text);
    // Null stays null and does not turn into an empty text.
    EXPECT_TRUE(l.localizedString(QString()).isNull());
}

TEST(Localization, ManyThreadsAskAtOnce) {
    Resources resources;
    resources.table("en", english());
    // One object for all threads, not yet asked for anything, so the first requests fill its cache
    // while others read it.
    QRV_Framework_Localization l = resources.localization({"en"});
    std::vector<std::thread> threads;
    // The threads just count, 8 times 200 rounds with at most one error each; the judgement
    // follows in the main thread after the join.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t) {
        // The captured references stay valid because all threads are joined before the function
        // returns.
        threads.emplace_back([&l, &wrong] {
            for (int i = 0; i < 200; ++i)
                if (l.getString(6) != "<Hello World>" || l.getString(4) != "World and again") ++wrong;
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(Localization, TheShippedEnglishTableHasTheMenuTexts) {
    // Must come before resourcesPath(), which is derived from the main bundle.
    QRV_Bundle::setMainBundlePath(TestPaths::bundleDir());
    QRV_Framework_Localization l(QRV_Bundle::resourcesPath(), {"en"}, [] { return QString("Ambrel"); });
    for (int number : {-200, -201, -202, -203, -204, -230, -231, -232, -233, -234})
        EXPECT_NE(l.getString(number), "???") << number;
    // The "%@" is still in place: getString() resolves "$$" references but leaves this placeholder
    // to its caller.
    EXPECT_EQ(l.getString(-204), "Quit %@");
    EXPECT_EQ(l.languageCode(), "en");
    // An ID of 0 is the answer when no table defines one.
    EXPECT_NE(l.languageID(), 0);
}

// The suite's name ends in "DeathTest", which makes GoogleTest run it before the other suites,
// ahead of the one that starts threads.
TEST(LocalizationDeathTest, NumberZeroIsAFaultOfTheTables) {
    Resources resources;
    // Three faulty tables in one: 1 refers to the invalid number 0, and 2 and 3 refer to each
    // other without end.
    resources.table("en", {{"1", "zero: $$0$$"}, {"2", "loop $$3$$"}, {"3", "back to $$2$$"}});
    QRV_Framework_Localization l = resources.localization({"en"});
    // Each EXPECT_EXIT runs its statement in a child process, so the fatal exit does not end the
    // test, and whatever the child changed in the object is lost. Both the status 1 and the
    // message on standard error have to match.
    EXPECT_EXIT(l.getString(0), testing::ExitedWithCode(1), "Assertion Failed");
    EXPECT_EXIT(l.getString(1), testing::ExitedWithCode(1), "Assertion Failed");
    EXPECT_EXIT(l.localizedString("STRING:0"), testing::ExitedWithCode(1), "Assertion Failed");
    // A text that refers back to itself ends with the same fatal error instead of running out of stack.
    EXPECT_EXIT(l.getString(2), testing::ExitedWithCode(1), "Assertion Failed");
}
