// The number functions of the SMS panel: the thread key of a phone number (international prefix,
// country code and trunk zero removed) and the recipients field's formatter (typed text to recipient list
// and back), with the merged phonebook answering lookups as it does in the program.
#include "Sources/LowerPanel/SMS/ZQRSMSCountryCodes.h"
#include "Sources/LowerPanel/SMS/ZQR_Formatter_PhoneNumber.h"

#include "Modules/Phonebook/QRV_Framework_Phonebook_Global.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Widgets/QRV_Framework_Phonebook_LookupNumber.h"

#include "support/QtTestSupport.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

QRV_TEST_ENVIRONMENT(QtApplicationEnvironment<QApplication>);

namespace {

QVariantMap recipient(const QString& number) {
    return QVariantMap{{"Number", QVariantMap{{"Number", number}}}};
}

const QVariant comma = QStringLiteral(",");

// Describes a recipient list as the field would show it with numbers and names, for failure messages
// and comparisons: "123|,|Erika:+4917..."
QString describe(const QVariantList& list) {
    QStringList parts;
    for (const QVariant& element : list) {
        if (QRV::isString(element)) {
            parts << element.toString();
            continue;
        }
        const QVariantMap map = element.toMap();
        const QString number = map.value("Number").toMap().value("Number").toString();
        const QString name = map.value("Name").toString();
        parts << (name.isEmpty() ? number : name + ":" + number);
    }
    return parts.join('|');
}

// The merged phonebook of the program, in memory, holding one SIM book, and answering the formatter's
// lookups as the running program's phonebook does.
class SIMPhonebook {
public:
    SIMPhonebook() : m_phonebook(QRV_Framework_Phonebook_Global::_CreateInMemory()) {
        const QVariantList entries{
            QVariantMap{{"Index", qint64(1)},
                        {"Name", "Erika"},
                        {"Number", QVariantMap{{"Number", "+491701234567"}, {"Type-of-number", qint64(145)}}},
                        {"Source", "SIM"}},
        };
        m_phonebook->AddNewBook({{"ID", "SM"}, {"Source", "SIM"}, {"Entries", entries}});
        const auto phonebook = m_phonebook;
        QRV_Framework_Phonebook_SetLookupFunction(
            [phonebook](const QString& number, const QRV_Framework_StorageRef&) {
                return phonebook->LookupNumber(number);
            });
    }
    ~SIMPhonebook() { QRV_Framework_Phonebook_SetLookupFunction({}); }

private:
    std::shared_ptr<QRV_Framework_Phonebook_Global> m_phonebook;
};

} // namespace

// --- Thread keys -------------------------------------------------------------------------------------------

TEST(SMSThreadKey, ReducesNumbersToTheNationalNumber) {
    const struct {
        const char* number;
        const char* key;
    } cases[] = {
        {"+12681234567", "1234567"}, // the four-digit code wins over the one-digit code 1
        {"0012681234567", "1234567"},
        {"0033612345678", "612345678"}, // the same correspondent in three forms: one key
        {"+33612345678", "612345678"},
        {"0612345678", "612345678"},
        {"+3741234567", "1234567"},      // a three-digit code (the one that stands twice)
        {"+998901234567", "901234567"},  // the last three-digit code
        {"+491701234567", "1701234567"}, // two digits
        {"+12125551234", "2125551234"},  // one digit, as no longer code fits
        {"+15551234567", "551234567"},   // ... but 15 is a listed two-digit code
        {"+71234567", "1234567"},
        {"+8881234567", "8881234567"}, // no listed code: only the prefix goes
        {"+2121", "1"},                // a code needs at least one digit after it
        {"+212", "212"},               // ... and no shorter one fits here
        {"+1268", "268"},
        {"+1", "+1"}, // shorter than three characters: unchanged
        {"12", "12"},
        {"00", "00"},
        {"", ""},
        {"001", "1"},
        {"0049", "49"},               // "49" is the code itself with nothing after it
        {"00049301234", "049301234"}, // one "00" only; 04 is no listed code
        {"030123456", "30123456"},    // one trunk zero, exactly one
        {"00301234", "1234"},
        {"1701234567", "1701234567"}, // no prefix, no zero: unchanged
        {"Erika", "Erika"},           // display forms that are names pass unchanged
        {"+49 170 123", " 170 123"},  // nothing but the prefixes is removed
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetNumberWithoutCountryCode(QString::fromUtf8(c.number)).toStdString(), c.key) << c.number;
    }
}

TEST(SMSThreadKey, InternationalPrefix) {
    const struct {
        const char* number;
        bool hasCode;
        const char* withoutPrefix;
    } cases[] = {
        {"+491701234567", true, "491701234567"},
        {"00491701234567", true, "491701234567"},
        {"0+49", false, "0+49"},
        {"0491701234567", false, "0491701234567"},
        {"+", true, ""},
        {"00", true, ""},
        {"0", false, "0"},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsNumberHavingCountryCode(c.number), c.hasCode) << c.number;
        EXPECT_EQ(GetNumberWithCountryCode(c.number), QString::fromUtf8(c.withoutPrefix)) << c.number;
    }
}

TEST(SMSThreadKey, TablesHoldTheCodesOfTheirLength) {
    for (const char* code : ccstr4)
        EXPECT_EQ(strlen(code), 4u) << code;
    for (const char* code : ccstr3)
        EXPECT_EQ(strlen(code), 3u) << code;
    for (const char* code : ccstr2)
        EXPECT_EQ(strlen(code), 2u) << code;
    for (const char* code : ccstr1)
        EXPECT_EQ(strlen(code), 1u) << code;
    // Every code of every table reduces a number that carries it, whatever the shorter tables hold.
    for (const char* code : ccstr3) {
        EXPECT_EQ(GetNumberWithoutCountryCode(QString("+") + code + "555"), "555") << code;
    }
    for (const char* code : ccstr2) {
        EXPECT_EQ(GetNumberWithoutCountryCode(QString("00") + code + "555"), "555") << code;
    }
}

// --- The recipients formatter ------------------------------------------------------------------------------

TEST(RecipientFormatter, ParsesTypedTextIntoARecipientList) {
    const struct {
        const char* text;
        const char* list; // describe() of the answer
    } cases[] = {
        {"123,456", "123|,|456"},
        {"123,", "123|,"},
        {",,123", "123"},
        {",", ","},
        {"", ""},
        {"123", "123"},
        {"+49170,,0301", "+49170|,|0301"},
        {"1,2,3,", "1|,|2|,|3|,"},
        {"+,+", "+|,|+"},
    };
    ZQR_Formatter_PhoneNumber formatter;
    formatter.DisablePhonebook();
    for (const auto& c : cases) {
        QVariant object;
        ASSERT_TRUE(formatter.getObjectValue(&object, c.text)) << c.text;
        ASSERT_TRUE(QRV::isArray(object)) << c.text;
        EXPECT_EQ(describe(object.toList()), QString::fromUtf8(c.list)) << c.text;
        // Recipients are minimal entries and the text comes back as typed, without leading separators
        // and with repeated commas folded.
        for (const QVariant& element : object.toList()) {
            if (ZQR_Formatter_PhoneNumber::IsRecipient(element)) {
                EXPECT_EQ(element.toMap().size(), 1) << c.text;
            }
        }
    }
    EXPECT_EQ(formatter.stringForObjectValue(formatter.ParseRecipients("111,222,")), "111,222,");
}

TEST(RecipientFormatter, NamesEveryPartThatIsNoNumber) {
    const struct {
        const char* text;
        bool numbers;           // CheckString: only numbers, commas and blanks
        bool valid;             // IsValid
        const char* notNumbers; // NotNumbers joined with "|"
    } cases[] = {
        {"+12,3", true, true, ""},
        {"+12", true, false, ""},
        {"12", true, false, ""},
        {"+123", true, true, ""},
        {"123", true, true, ""},
        {"", true, false, ""},
        {"1,2", true, true, ""},
        {"1 2", true, true, ""}, // blanks inside a number are no fault
        {"+49 170 1234567", true, true, ""},
        {"111,abc", false, false, "abc"},
        {"111, abc ,222", false, false, "abc"}, // trimmed as the user reads it
        {"12a", false, false, "12a"},
        {"12*,#12,0301-2", false, false, "12*|#12|0301-2"},
        {"Anna", false, false, "Anna"},
        {"١٢٣", false, false, "١٢٣"}, // digits of another script are no ASCII digits
        {",,", true, false, ""},
    };
    ZQR_Formatter_PhoneNumber formatter;
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(ZQR_Formatter_PhoneNumber::CheckString(text), c.numbers) << c.text;
        EXPECT_EQ(formatter.IsValid(text), c.valid) << c.text;
        EXPECT_EQ(ZQR_Formatter_PhoneNumber::NotNumbers(text).join('|'), QString::fromUtf8(c.notNumbers))
            << c.text;
        // Whatever the user types may stand in the field; only a list of numbers is a recipient list.
        EXPECT_TRUE(formatter.isPartialStringValid(text)) << c.text;
        QVariant object;
        QString error;
        EXPECT_EQ(formatter.getObjectValue(&object, text, &error), c.numbers) << c.text;
        EXPECT_EQ(error.isEmpty(), c.numbers) << c.text;
        EXPECT_EQ(ZQR_Formatter_PhoneNumber::NumbersForString(text).has_value(), c.numbers) << c.text;
    }
    // The length limit of the base still applies.
    formatter.SetMaxLength(5);
    EXPECT_TRUE(formatter.isPartialStringValid("12345"));
    EXPECT_FALSE(formatter.isPartialStringValid("123456"));
}

TEST(RecipientFormatter, BlanksInsideANumberAreDropped) {
    ZQR_Formatter_PhoneNumber formatter;
    formatter.DisablePhonebook();
    EXPECT_EQ(describe(formatter.ParseRecipients("+49 170 1234567, 030 12,  ,")), "+491701234567|,|03012|,");
}

TEST(RecipientFormatter, TypingIntoTheFieldKeepsEverythingTyped) {
    QLineEdit field;
    ZQR_Formatter_PhoneNumber::SetFormatter(&field);
    field.show();
    QTest::keyClicks(&field, "1a1 1,*2#2+2");
    // Nothing vanishes under the user's fingers: what is no number is named instead.
    EXPECT_EQ(field.text(), "1a1 1,*2#2+2");
    EXPECT_EQ(ZQR_Formatter_PhoneNumber::NotNumbers(field.text()), QStringList({"1a1 1", "*2#2+2"}));
}

TEST(RecipientFormatter, NumbersForStringLooksUpThePhonebook) {
    SIMPhonebook phonebook;
    const auto list = ZQR_Formatter_PhoneNumber::NumbersForString("01701234567,0309");
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(describe(*list), "Erika:+491701234567|,|0309");
    // The field shows numbers, never names.
    EXPECT_EQ(ZQR_Formatter_PhoneNumber::StringForNumbers(*list), "+491701234567,0309");

    // The compose view's formatter does not look numbers up.
    ZQR_Formatter_PhoneNumber compose;
    compose.DisablePhonebook();
    EXPECT_EQ(describe(compose.ParseRecipients("01701234567")), "01701234567");
}

TEST(RecipientFormatter, DisplayFormsOfNamedRecipients) {
    const QVariantMap erika{{"Name", "Erika"}, {"Number", QVariantMap{{"Number", "+491701234567"}}}};
    const QVariantList list{erika, comma, recipient("0309")};
    ZQR_Formatter_PhoneNumber formatter;
    EXPECT_EQ(formatter.stringForObjectValue(list), "+491701234567,0309");
    formatter.SetDisplayNumbers(false);
    EXPECT_EQ(formatter.stringForObjectValue(list), "Erika (+491701234567),0309");
    formatter.SetCompact();
    EXPECT_EQ(formatter.stringForObjectValue(list), "Erika,0309");
    EXPECT_EQ(formatter.stringForObjectValue(QVariant("as typed")), "as typed");
    EXPECT_TRUE(formatter.stringForObjectValue(QVariant(qint64(5))).isNull());
    // Entries as a SIM may hold them (kinds not as expected) read as empty text.
    EXPECT_EQ(formatter.stringForObjectValue(QVariantList{QVariantMap{{"Number", "x"}, {"Name", qint64(3)}}}),
              "");
}

TEST(RecipientFormatter, SeparatorsAreNormalisedInANewList) {
    const struct {
        QVariantList list;
        const char* normalised;
        const char* text;
    } cases[] = {
        {{recipient("1"), recipient("2")}, "1|,|2", "1,2"},
        {{comma}, "", ""},
        {{recipient("1"), comma}, "1|,", "1,"},
        {{recipient("1")}, "1", "1"},
        {{}, "", ""},
        {{recipient("1"), recipient("2"), recipient("3")}, "1|,|2|,|3", "1,2,3"},
        {{recipient("1"), comma, recipient("2"), recipient("3"), comma}, "1|,|2|,|3|,", "1,2,3,"},
    };
    for (const auto& c : cases) {
        const QVariantList before = c.list;
        EXPECT_EQ(describe(ZQR_Formatter_PhoneNumber::UpdateComma(c.list)), QString::fromUtf8(c.normalised))
            << describe(before).toStdString();
        EXPECT_EQ(ZQR_Formatter_PhoneNumber::StringForNumbers(c.list), QString::fromUtf8(c.text))
            << describe(before).toStdString();
        // The argument is never changed.
        EXPECT_EQ(describe(c.list), describe(before));
    }
    const QVariantList one{recipient("1")};
    EXPECT_EQ(describe(ZQR_Formatter_PhoneNumber::AddCommaToArray(one)), "1|,");
    EXPECT_EQ(describe(one), "1");
}
