// The input formatters as a user meets them: keys typed into a real line edit (offscreen), which keeps
// what the formatter lets through and reports whether the text is complete; the phonebook conversions of
// the phone-number formatter; and the functions that compare and clean phone numbers.
#include "Misc/QRV_Framework_Formatter_PIN.h"
#include "Misc/QRV_Framework_Formatter_PhoneNumber.h"
#include "Misc/QRV_Framework_Formatter_WLANKey.h"
#include "Misc/QRV_Framework_PhoneNumber.h"
#include "Misc/QRV_Framework_Phonebook_LookupNumber.h"
#include "support/ForkedRun.h"

#include <QtGui/QIntValidator>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include "support/QtTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Widgets can be created only while a QApplication exists, so it is set up as a test environment
// ahead of the first test.
QRV_TEST_ENVIRONMENT(QtApplicationEnvironment<QApplication>);

// The order is used as an index into the names in describe(); a new kind needs its name at the
// same position there.
enum class Kind { Phone, PIN, PUK, WLAN };

// WPA personal keys at their limits.
const char kPassphrase63[] = "correct horse battery staple, correct horse battery staple! 123";
// One character more than the longest passphrase. It contains characters that are not hexadecimal,
// so it cannot pass as a raw key of 64 digits either.
const char kPassphrase64[] = "correct horse battery staple, correct horse battery staple! 1234";
// Exactly 64 digits in both cases of letters, the one length at which a raw key is accepted.
const char kRawKey64[] = "0123456789abcdefABCDEF0123456789abcdefABCDEF0123456789abcdef0123";
// The same key plus one digit, for the keystroke beyond the limit.
const char kRawKey65[] = "0123456789abcdefABCDEF0123456789abcdefABCDEF0123456789abcdef01234";

// One row of typing. "kept" differs from "typed" where keys were refused, and "valid" speaks about
// the kept text, not the typed one.
struct TypingCase {
    Kind kind;
    int security;          // WLAN only
    const char* typed;     // the keys, one by one
    const char* kept;      // the field's text afterwards
    bool valid;
};

QString describe(const TypingCase& c) {
    static const char* names[] = {"phone", "PIN", "PUK", "WLAN"};
    return QString("%1 (security %2) typed \"%3\"").arg(names[int(c.kind)]).arg(c.security).arg(c.typed);
}

// PIN and PUK use the same formatter, which SetPUK() switches to exactly eight digits.
// SetFormatter() returns the installed formatter, so the kind and the WLAN security can be set
// before the first key arrives.
void installFormatter(QLineEdit* field, const TypingCase& c) {
    switch (c.kind) {
    case Kind::Phone:
        QRV_Framework_Formatter_PhoneNumber::SetFormatter(field);
        break;
    case Kind::PIN:
        QRV_Framework_Formatter_PIN::SetFormatter(field);
        break;
    case Kind::PUK:
        QRV_Framework_Formatter_PIN::SetFormatter(field)->SetPUK();
        break;
    case Kind::WLAN:
        QRV_Framework_Formatter_WLANKey::SetFormatter(field)->SetSecurityType(c.security);
        break;
    }
}

} // namespace

TEST(InputFormatters, KeystrokesAreRefusedOrKeptAndTheTextJudged) {
    // A key is refused if no longer text could make it right, while a text that is merely too
    // short stays and is reported as incomplete. "++49" loses its second "+", and the remaining
    // "+49" has three characters where four are needed. Thirteen WEP digits are kept because the
    // field can still grow to 26.
    const TypingCase cases[] = {
        // Phone numbers: "+" only first, at least 3 characters (4 with "+").
        {Kind::Phone, 0, "+12", "+12", false},
        {Kind::Phone, 0, "+123", "+123", true},
        {Kind::Phone, 0, "123", "123", true},
        {Kind::Phone, 0, "12", "12", false},
        {Kind::Phone, 0, "1+2", "12", false},
        {Kind::Phone, 0, "++49", "+49", false},
        {Kind::Phone, 0, "12a3", "123", true},
        {Kind::Phone, 0, "*#21#", "*#21#", true},
        {Kind::Phone, 0, "", "", false},
        // PIN: digits, 4 to 8.
        {Kind::PIN, 0, "123", "123", false},
        {Kind::PIN, 0, "1234", "1234", true},
        {Kind::PIN, 0, "12345678", "12345678", true},
        {Kind::PIN, 0, "123456789", "12345678", true},
        {Kind::PIN, 0, "12x34", "1234", true},
        // PUK: exactly 8 digits.
        {Kind::PUK, 0, "1234567", "1234567", false},
        {Kind::PUK, 0, "12345678", "12345678", true},
        {Kind::PUK, 0, "123456789", "12345678", true},
        // WEP: 10 or 26 hexadecimal digits.
        {Kind::WLAN, 2, "0123456789", "0123456789", true},
        {Kind::WLAN, 2, "0123456789abc", "0123456789abc", false},
        {Kind::WLAN, 3, "0123456789abcdefABCDEF0123", "0123456789abcdefABCDEF0123", true},
        {Kind::WLAN, 2, "0123456789abcdefABCDEF01234", "0123456789abcdefABCDEF0123", true},
        {Kind::WLAN, 2, "abcdefg", "abcdef", false},
        // WPA personal: a passphrase of 8 to 63 characters of any kind, or 64 hexadecimal digits.
        {Kind::WLAN, 4, "pass wd", "pass wd", false},
        {Kind::WLAN, 5, "pass wd!", "pass wd!", true},
        {Kind::WLAN, 4, kPassphrase63, kPassphrase63, true},
        {Kind::WLAN, 5, kPassphrase64, kPassphrase64, false}, // too long for a passphrase, not hex
        {Kind::WLAN, 4, kRawKey64, kRawKey64, true},
        {Kind::WLAN, 5, kRawKey65, kRawKey64, true}, // a 65th key is refused
        // Enterprise and WPS: at least one character; open: anything, even nothing.
        {Kind::WLAN, 6, "", "", false},
        {Kind::WLAN, 8, "x", "x", true},
        {Kind::WLAN, 1, "", "", true},
        {Kind::WLAN, 0, "zz", "zz", true},
        // An unknown security: nothing is valid.
        {Kind::WLAN, 9, "0123456789", "0123456789", false},
        {Kind::WLAN, -1, "x", "x", false},
    };
    for (const TypingCase& c : cases) {
        // A new field for each row, so neither text nor limits carry over from the row before.
        QLineEdit field;
        installFormatter(&field, c);
        field.show();
        // Sends real key events one by one, so the validator is asked at each keystroke; setText
        // would put the whole text in at once.
        QTest::keyClicks(&field, QString::fromUtf8(c.typed));
        EXPECT_EQ(field.text(), QString::fromUtf8(c.kept)) << qPrintable(describe(c));
        // The second argument says whether an empty field is acceptable. With false, the formatter
        // itself decides, which is why open WLAN accepts "" and a phone number does not.
        EXPECT_EQ(QRV_Framework_Formatter_IsValidString(&field, false), c.valid) << qPrintable(describe(c));
        // An invalid text gives a null string. Qt treats null and empty as equal, so the open
        // network with nothing typed compares equal as well.
        EXPECT_EQ(QRV_Framework_Formatter_GetValidString(&field), c.valid ? QString::fromUtf8(c.kept) : QString())
            << qPrintable(describe(c));
        // Qt's own view of the field has to agree with the formatter's, since widgets and dialogs
        // may ask either.
        EXPECT_EQ(field.hasAcceptableInput(), c.valid) << qPrintable(describe(c));
    }
}

TEST(InputFormatters, TextSetByProgramIsJudgedByTheSameRules) {
    // setText bypasses the keystroke check; the judgement must still see the wrong characters.
    QLineEdit pin;
    QRV_Framework_Formatter_PIN::SetFormatter(&pin);
    // Four characters, a permitted length for a PIN, so the letter is the sole reason to refuse
    // it.
    pin.setText("12a4");
    EXPECT_FALSE(QRV_Framework_Formatter_IsValidString(&pin, false));
    EXPECT_TRUE(QRV_Framework_Formatter_GetValidString(&pin).isNull());

    QLineEdit wep;
    QRV_Framework_Formatter_WLANKey::SetFormatter(&wep)->SetSecurityType(2);
    wep.setText("0123456789abcdeghijklmnopq");   // 26 characters, not all hexadecimal
    EXPECT_FALSE(QRV_Framework_Formatter_IsValidString(&wep, false));

    QLineEdit phone;
    QRV_Framework_Formatter_PhoneNumber::SetFormatter(&phone);
    // Long enough for a number; the "+" in the middle is what makes it wrong. Typed key by key, it
    // would have been dropped.
    phone.setText("12+34");
    EXPECT_FALSE(QRV_Framework_Formatter_IsValidString(&phone, false));
}

TEST(InputFormatters, EmptyFieldsAndFieldsWithoutFormatter) {
    QLineEdit pin;
    QRV_Framework_Formatter_PIN::SetFormatter(&pin);
    // With true, the empty field passes although a PIN needs at least four digits; the next line
    // shows the same field refused.
    EXPECT_TRUE(QRV_Framework_Formatter_IsValidString(&pin, true));
    EXPECT_FALSE(QRV_Framework_Formatter_IsValidString(&pin, false));

    // Without a formatter there is nothing to judge by, so even a plausible text is not valid and
    // no text is handed out.
    QLineEdit plain;
    plain.setText("1234");
    EXPECT_FALSE(QRV_Framework_Formatter_IsValidString(&plain, false));
    EXPECT_TRUE(QRV_Framework_Formatter_GetValidString(&plain).isNull());
    // A null field is tolerated: nothing is installed and null comes back, so the result needs a
    // check before use where the field may be null.
    EXPECT_EQ(QRV_Framework_Formatter_StringLength::SetFormatter(nullptr), nullptr);
}

TEST(InputFormatters, BaseLimitsAndTheMaximumFromANumber) {
    QRV_Framework_Formatter_StringLength formatter;
    // A new formatter has no maximum, so even 10000 characters pass.
    EXPECT_TRUE(formatter.IsValid(QString(10000, 'x')));
    formatter.SetMinLength(2);
    // The limits are now 2 to 3 characters: "a" is too short and "abc" fits.
    formatter.SetMaxLengthFromNumber(QVariant(qint64(3)));
    EXPECT_FALSE(formatter.IsValid("a"));
    EXPECT_TRUE(formatter.IsValid("abc"));
    // The check while typing looks at the maximum, because a longer text cannot become valid by
    // adding to it, whereas a short one still can.
    EXPECT_FALSE(formatter.isPartialStringValid("abcd"));
    // Zero, a negative number, a text and an empty value all mean "no maximum". The text "12" is
    // not converted, so a limit has to arrive as a number.
    for (const QVariant& none : {QVariant(qint64(0)), QVariant(qint64(-5)), QVariant(QString("12")), QVariant()}) {
        formatter.SetMaxLengthFromNumber(none);
        EXPECT_EQ(formatter.MaxLength(), QRV_Framework_Formatter_StringLength::NoLimit) << qPrintable(none.toString());
    }
    QVariant object;
    // The base formatter's object is the text itself; a value that is not a text has no display
    // form and gives null.
    EXPECT_TRUE(formatter.getObjectValue(&object, "text"));
    EXPECT_EQ(object, QVariant("text"));
    EXPECT_EQ(formatter.stringForObjectValue(QVariant("s")), "s");
    EXPECT_TRUE(formatter.stringForObjectValue(QVariant(qint64(5))).isNull());
}

TEST(InputFormatters, ASecurityOutsideTheTableLeavesTheLimits) {
    QRV_Framework_Formatter_WLANKey formatter;
    formatter.SetSecurityType(2);
    // Type 12 has no limits of its own, so the 10 and 26 of type 2 stay. The type still changes:
    // ten hexadecimal digits, valid for type 2, are refused below.
    formatter.SetSecurityType(12);
    EXPECT_EQ(formatter.MinLength(), 10u);
    EXPECT_EQ(formatter.MaxLength(), 26u);
    EXPECT_FALSE(formatter.IsValid("0123456789"));
}

TEST(InputFormatters, AValidatorOfAnotherKindIsAProgrammingError) {
    // The fatal error ends the process, so the code runs in a forked child and the parent examines
    // how it ended and what it printed.
    const ForkedRun run = ForkedRun::run([] {
        QLineEdit field;
        // A validator that is none of the formatters, in the place where the function expects one.
        field.setValidator(new QIntValidator(&field));
        QRV_Framework_Formatter_GetValidString(&field);
    });
    EXPECT_TRUE(run.exited);
    // Status 1 together with the message identifies the deliberate exit; a crash would have ended
    // the child by a signal and left "exited" false.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.standardError.contains("Assertion Failed")) << run.standardError.toStdString();
}

// --- The phone-number formatter and the phonebook ----------------------------------------------------------

namespace {

// A phonebook of two entries, matched as the phonebook does (by the same phone number).
class TwoEntryPhonebook {
public:
    // The lookup function is shared by the whole process. The constructor installs it and the
    // destructor removes it, so an object of this class has to live as long as the test needs a
    // phonebook, and later tests start without one.
    TwoEntryPhonebook() {
        QRV_Framework_Phonebook_SetLookupFunction([](const QString& number, const QRV_Framework_StorageRef&) -> QVariant {
            // In an entry, "Number" is a map that itself holds "Number". The second entry has an
            // empty name to show what is displayed then.
            const QVariantList entries{
                QVariantMap{{"Name", "Erika"}, {"Number", QVariantMap{{"Number", "+491701234567"}}}},
                QVariantMap{{"Name", ""}, {"Number", QVariantMap{{"Number", "0301234567"}}}},
            };
            for (const QVariant& entry : entries) {
                const QString stored = entry.toMap().value("Number").toMap().value("Number").toString();
                // The first match is returned. Different spellings match, so "01701234567" finds
                // the entry stored as "+491701234567". An empty QVariant means that nothing was
                // found.
                if (QRV_Framework_SamePhoneNumber(stored, number)) return entry;
            }
            return QVariant();
        });
    }
    ~TwoEntryPhonebook() { QRV_Framework_Phonebook_SetLookupFunction({}); }
};

} // namespace

TEST(PhoneNumberFormatter, StringForNumberShowsNamesFromThePhonebook) {
    TwoEntryPhonebook phonebook;
    // The argument is the inner map with the number directly in it, not a full entry as the
    // phonebook returns it.
    const QVariantMap known{{"Number", "01701234567"}};
    // The number in brackets is the stored one, not the one asked for. With true as second
    // argument it is left out.
    EXPECT_EQ(QRV_Framework_Formatter_PhoneNumber::StringForNumber(known, false), "Erika (+491701234567)");
    EXPECT_EQ(QRV_Framework_Formatter_PhoneNumber::StringForNumber(known, true), "Erika");
    // An entry without a name shows its number; an unknown number and a text that is no number show
    // themselves.
    EXPECT_EQ(QRV_Framework_Formatter_PhoneNumber::StringForNumber({{"Number", "+49301234567"}}, false), "0301234567");
    EXPECT_EQ(QRV_Framework_Formatter_PhoneNumber::StringForNumber({{"Number", "0409876543"}}, false), "0409876543");
    EXPECT_EQ(QRV_Framework_Formatter_PhoneNumber::StringForNumber({{"Number", "Vodafone"}}, false), "Vodafone");
    // An empty map holds no number, so there is nothing to show and the result is null.
    EXPECT_TRUE(QRV_Framework_Formatter_PhoneNumber::StringForNumber({}, false).isNull());
}

TEST(PhoneNumberFormatter, WithoutAPhonebookATypedNumberBecomesANewEntry) {
    QRV_Framework_Formatter_PhoneNumber formatter;
    QVariant object;
    ASSERT_TRUE(formatter.getObjectValue(&object, "+4930123"));
    // The typed text is wrapped in the same two levels as a phonebook entry, but without a name.
    const QVariantMap expected{{"Number", QVariantMap{{"Number", "+4930123"}}}};
    EXPECT_EQ(object.toMap(), expected);
    // The "-" is refused here as it is while typing; removing separators is the job of
    // QRV_Framework_PhoneNumber_Clean.
    EXPECT_FALSE(formatter.getObjectValue(&object, "030-123"));
    EXPECT_EQ(QRV_Framework_Formatter_PhoneNumber::StringForNumber({{"Number", "01701234567"}}, false), "01701234567");
}

TEST(PhoneNumberFormatter, DisabledPhonebookAndTheDisplayForms) {
    TwoEntryPhonebook phonebook;
    QRV_Framework_Formatter_PhoneNumber formatter;
    // Switches the lookup off for this formatter alone; the installed function stays in place.
    formatter.DisablePhonebook();
    QVariant object;
    ASSERT_TRUE(formatter.getObjectValue(&object, "01701234567"));
    // The number belongs to Erika in the installed phonebook, so a "Name" here would mean that the
    // lookup still took place.
    EXPECT_FALSE(object.toMap().contains("Name"));

    const QVariantMap entry{{"Name", "Erika"}, {"Number", QVariantMap{{"Number", "+491701234567"}}}};
    // The name comes from the entry itself, so it appears although the phonebook is disabled.
    EXPECT_EQ(formatter.stringForObjectValue(entry), "Erika (+491701234567)");
    // The form for editing is the bare number, since the name and brackets could not be typed into
    // the field and would not be valid.
    EXPECT_EQ(formatter.editingStringForObjectValue(entry), "+491701234567");
    EXPECT_EQ(formatter.stringForObjectValue(QVariant("0301")), "0301");
    EXPECT_TRUE(formatter.stringForObjectValue(QVariant(qint64(7))).isNull());
    // Odd entries (as a SIM may hold them) read without harm.
    EXPECT_EQ(formatter.stringForObjectValue(QVariantMap{{"Name", qint64(3)}, {"Number", "x"}}), "");
    // Compact affects how an entry is displayed and can be set at any time; the same entry now
    // shows just its name.
    formatter.SetCompact();
    EXPECT_EQ(formatter.stringForObjectValue(entry), "Erika");
}

// --- Comparing and cleaning ------------------------------------------------------------------------------

TEST(PhoneNumbers, SamePhoneNumber) {
    // A "+" followed by one to five digits may stand for a leading "0" or for nothing: "+4912345"
    // equals "012345" because 49 is taken as the country code. Two numbers that both have a "+"
    // must be identical, so 49 and 44 differ. Without any "+" a leading zero counts, so "12345"
    // and "012345" differ.
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"+491701234567", "01701234567", true},
        {"01701234567", "+491701234567", true},
        {"+491701234567", "1701234567", true},
        {"+11701234567", "01701234567", true},
        {"+123451701234567", "01701234567", true},     // five-digit country code
        {"+1234561701234567", "01701234567", false},   // six digits are no country code
        {"+491701234567", "+441701234567", false},
        {"+491701234567", "001701234567", false},
        {"01701234567", "01701234568", false},
        {"12345", "12345", true},
        {"12345", "012345", false},
        {"+4912345", "012345", true},
        {"", "", true},
        {"0301234567", "0401234567", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QRV_Framework_SamePhoneNumber(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(PhoneNumbers, CleaningATypedNumber) {
    // The scan goes from left to right, skips single separators and stops at the first character
    // that does not fit, keeping what it has. In "0800 / 11" the "/" follows a space and ends it
    // at "0800". "((030)" stops before the first digit, and a lone "+" has none, so both give
    // null.
    struct Case {
        const char* typed;
        const char* clean;   // nullptr: no digit
    } cases[] = {
        {"(030) 123-45/67", "0301234567"},
        {"+49 30 123 45", "+493012345"},
        {"+49 (30) 123", "+49"},      // "(" only before anything was collected
        {"030 -123", "030"},          // a space before "-" ends the scan
        {"030--123", "030"},
        {"0301)23", "0301"},          // ")" without "(" ends it
        {"((030)", nullptr},
        {"+49+30", "+49"},
        {"abc", nullptr},
        {"", nullptr},
        {"+", nullptr},
        {"  0800/11 22", "08001122"},
        {"0800 / 11", "0800"},
        {"0170x123", "0170"},
    };
    for (const Case& c : cases) {
        const QString clean = QRV_Framework_PhoneNumber_Clean(c.typed);
        if (c.clean) {
            EXPECT_EQ(clean, c.clean) << c.typed;
        } else {
            // Tests for null and not for equality, because an empty QString would compare equal to
            // a null one and hide the difference.
            EXPECT_TRUE(clean.isNull()) << c.typed << " gave " << qPrintable(clean);
        }
    }
}
