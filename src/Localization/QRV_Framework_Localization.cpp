/*
 * Turns text numbers into localized strings and finds localized resource files in one bundle. A
 * lookup starts in getString(), which takes the raw text from lookUp() and passes it to expand();
 * that calls getString() again for the references inside the text. The language order and the two
 * tables are loaded on first use, once per object, and do not change afterwards, so they are read
 * without a lock. The expansion cache and the list of numbers in progress do change, and a
 * recursive mutex guards them. The free functions at the end work on the shared instance.
 */
#include "Localization/QRV_Framework_Localization.h"

#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>

#include <climits>

// A namespace-level const has internal linkage by default; the extern declaration in the header,
// included above, is what makes this one visible to other sources.
const char* const QRV_Framework_FallbackLanguage = "en";

namespace {
const QString kStrings = QStringLiteral("Strings");
const QString kMissing = QStringLiteral("???");
const QString kLproj = QStringLiteral(".lproj");

// The leading integer of a text the way the system's string reader takes it: blanks, an optional sign,
// digits; 0 when there are none. Saturates at the 32-bit limits.
int leadingInt(QStringView text) {
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) negative = text.at(i++) == u'-';
    qint64 value = 0;
    // isDigit() also accepts the digits of other scripts, for which subtracting '0' gives
    // nonsense, hence the ASCII test.
    for (; i < text.size() && text.at(i).isDigit() && text.at(i).unicode() < 128; ++i) {
        value = value * 10 + (text.at(i).unicode() - '0');
        // Clamped in every round so that a long run of digits cannot overflow the 64 bits. The cap
        // is one above the largest int because the negative range reaches that far: "-99999999999"
        // gives -2147483648, while the positive text is cut to 2147483647 by qBound below.
        if (value > 0x80000000LL) value = 0x80000000LL;
    }
    if (negative) value = -value;
    return int(qBound<qint64>(qint64(INT_MIN), value, qint64(INT_MAX)));
}

// An empty path means that no table was found and gives an empty table without a log entry; a file
// that does not hold a dictionary is logged. Either way the lookups simply miss.
QVariantMap readTable(const QString& path) {
    if (path.isEmpty()) return {};
    QString error;
    const QVariant table = QRV_PropertyList::readFile(path, &error);
    if (!QRV::isDictionary(table)) {
        QRV_Log(QRV_Log_Error, "Unable to read the string table %@ %@", path, error);
        return {};
    }
    return table.toMap();
}

// "STRING:" and an integer, with blanks and line breaks allowed around the parts; false otherwise.
bool parseStringReference(const QString& text, int* number) {
    QStringView rest(text);
    auto skipBlanks = [&rest] {
        while (!rest.isEmpty() && rest.front().isSpace())
            rest = rest.mid(1);
    };
    skipBlanks();
    static const QString prefix = QStringLiteral("STRING:");
    if (!rest.startsWith(prefix, Qt::CaseInsensitive)) return false;
    rest = rest.mid(prefix.size());
    skipBlanks();
    qsizetype digitsStart = 0;
    if (!rest.isEmpty() && (rest.front() == u'+' || rest.front() == u'-')) digitsStart = 1;
    qsizetype end = digitsStart;
    while (end < rest.size() && rest.at(end).unicode() < 128 && rest.at(end).isDigit())
        ++end;
    // A sign alone is not a number: "STRING:-" is refused here, although leadingInt() would read
    // it as 0.
    if (end == digitsStart) return false;
    const QStringView digits = rest.left(end);
    rest = rest.mid(end);
    skipBlanks();
    // Anything after the number makes the whole text an ordinary one: "STRING:12 kB" is not a
    // reference to text 12.
    if (!rest.isEmpty()) return false;
    *number = leadingInt(digits);
    return true;
}

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// Replaces every "U+<hex digits>;" by the one UTF-16 character of its value (16 bits). Linear in the
// length of the text.
QString resolveEscapes(const QString& text) {
    qsizetype at = text.indexOf(QLatin1String("U+"));
    if (at < 0) return text;
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    while (at >= 0) {
        qsizetype i = at + 2;
        quint16 value = 0;
        // The cast keeps the low 16 bits, so "U+1F600;" becomes the character F600. A character
        // outside the 16-bit range has to be written as two escapes, one for each surrogate.
        for (int d; i < text.size() && (d = hexDigit(text.at(i))) >= 0; ++i)
            value = quint16(value * 16 + d);
        if (i < text.size() && text.at(i) == u';') {
            out.append(QStringView(text).mid(copied, at - copied));
            out.append(QChar(value));
            // Resuming behind the semicolon keeps the replaced character out of the search, so the
            // result of an escape cannot become part of another one.
            copied = i + 1;
            at = text.indexOf(QLatin1String("U+"), copied);
        } else {
            // Not an escape: it stays as it is, and the search goes on after it.
            at = text.indexOf(QLatin1String("U+"), at + 2);
        }
    }
    out.append(QStringView(text).mid(copied));
    return out;
}
} // namespace

QRV_Framework_Localization::QRV_Framework_Localization(QString resourcesPath, QStringList preferredLanguages,
                                                       std::function<QString()> displayName)
    : m_resources(std::move(resourcesPath)), m_preferred(std::move(preferredLanguages)),
      m_displayName(std::move(displayName)) {}

QRV_Framework_Localization& QRV_Framework_Localization::shared() {
    // Built on the first call, which C++ makes safe between threads. The display name is passed as
    // a function, so it is read when text -100 needs it and not when the instance is built.
    static QRV_Framework_Localization instance(QRV_Bundle::resourcesPath(), QLocale::system().uiLanguages(),
                                               [] { return QRV_Framework_ApplicationInfo.DisplayName; });
    return instance;
}

QStringList QRV_Framework_Localization::bundleLocalizations() const {
    QStringList names;
    const QFileInfoList entries =
        QDir(m_resources).entryInfoList({QStringLiteral("*.lproj")}, QDir::Dirs, QDir::Name);
    for (const QFileInfo& entry : entries)
        names << entry.completeBaseName();
    return names;
}

QStringList QRV_Framework_Localization::languageOrder() const {
    std::call_once(m_orderOnce, [this] {
        const QStringList available = bundleLocalizations();
        QStringList order;
        // Takes a candidate only when the bundle has a folder of exactly that name, and only at
        // its first appearance. With the folders "de", "en" and "fr", the preferences "de-DE",
        // "fr" give "de", "fr", "en": "de_DE" and "de-DE" have no folder, so the bare language
        // steps in.
        auto add = [&order, &available](const QString& candidate) {
            if (available.contains(candidate) && !order.contains(candidate)) order << candidate;
        };
        for (const QString& language : m_preferred) {
            QString underscored = language;
            underscored.replace(u'-', u'_');
            add(underscored);
            add(language);
            add(underscored.section(u'_', 0, 0));
        }
        const QString fallback = QString::fromLatin1(QRV_Framework_FallbackLanguage);
        // Added even when the bundle has no such folder; findFile() tests for the file itself and
        // just moves on.
        if (!order.contains(fallback)) order << fallback;
        m_order = order;
    });
    return m_order;
}

// The first existing file wins, so the order of the languages is the order of preference; the
// unlocalized folder is tried last. The search is per file: an image missing in one language can
// come from the next one.
QString QRV_Framework_Localization::findFile(const QString& name, const QStringList& languages) const {
    for (const QString& language : languages) {
        const QString path = m_resources + u'/' + language + kLproj + u'/' + name;
        if (QFileInfo(path).isFile()) return path;
    }
    const QString path = m_resources + u'/' + name;
    return QFileInfo(path).isFile() ? path : QString();
}

QString QRV_Framework_Localization::filePath(const QString& name) const {
    if (m_resources.isEmpty() || name.isEmpty()) return QString();
    return findFile(name, languageOrder());
}

// The path is kept along with the table because stringsLanguage() derives the language from it;
// both are set in the same one-time step.
const QVariantMap& QRV_Framework_Localization::localizedTable() {
    std::call_once(m_localizedOnce, [this] {
        m_localizedPath = filePath(kStrings);
        m_localized = readTable(m_localizedPath);
    });
    return m_localized;
}

// findFile() falls back to the unlocalized location here too, so without an "en" table this can be
// the unlocalized one.
const QVariantMap& QRV_Framework_Localization::englishTable() {
    std::call_once(m_englishOnce, [this] {
        const QString path = m_resources.isEmpty()
                                 ? QString()
                                 : findFile(kStrings, {QString::fromLatin1(QRV_Framework_FallbackLanguage)});
        m_english = readTable(path);
    });
    return m_english;
}

QString QRV_Framework_Localization::lookUp(int number) {
    const QString key = QString::number(number);
    QVariant text = localizedTable().value(key);
    // The fallback is per number, so a partly translated table still shows English for its gaps.
    // An entry that is not a string counts as missing.
    if (!QRV::isString(text)) text = englishTable().value(key);
    return QRV::isString(text) ? text.toString() : QString();
}

QString QRV_Framework_Localization::getString(int number) {
    // This also catches references without a usable number: "$$abc$$" and "$$$$" both read as 0
    // and end here.
    QRV_AssertObject(number != 0, QStringLiteral("Text number 0"));
    const QString raw = lookUp(number);
    if (raw.isNull()) {
        if (number == -100) {
            const QString name = m_displayName ? m_displayName() : QString();
            if (!name.isEmpty()) return name;
        }
        return kMissing;
    }
    return expand(raw, number);
}

QString QRV_Framework_Localization::expand(const QString& raw, int number) {
    // Held for the whole expansion, nested calls included, so m_expanding describes the chain of
    // one thread only. With a plain mutex the first reference would deadlock.
    std::lock_guard<std::recursive_mutex> lock(m_expansionMutex);
    // The key is the raw text, not the number, so numbers with the same text share one entry. Only
    // finished expansions are stored.
    const auto cached = m_expanded.constFind(raw);
    if (cached != m_expanded.constEnd()) return *cached;

    // A text that leads back to itself through its references is a fault of the shipped tables.
    QRV_AssertObject(!m_expanding.contains(number), QStringLiteral("Text %1 refers to itself").arg(number));
    // Works as a stack: the nested getString() below comes back to this function with the
    // referenced number, and finding it here already reveals a circle.
    m_expanding.append(number);

    QString text = raw;
    // In "Quit $$-100$$" open is 5 and close is 11, so the four characters from 7 give -100 and
    // the eight from 5 are replaced by the application name. The search then restarts at the
    // front. A "$$" without a partner ends the loop and stays in the text.
    for (;;) {
        const qsizetype open = text.indexOf(QLatin1String("$$"));
        if (open < 0) break;
        const qsizetype close = text.indexOf(QLatin1String("$$"), open + 2);
        if (close < 0) break;
        const int referenced = leadingInt(QStringView(text).mid(open + 2, close - open - 2));
        text.replace(open, close + 2 - open, getString(referenced));
    }

    m_expanding.removeLast();
    m_expanded.insert(raw, text);
    return text;
}

int QRV_Framework_Localization::languageID() {
    const QString raw = lookUp(-1);
    return raw.isNull() ? 0 : leadingInt(raw);
}

QString QRV_Framework_Localization::languageCode() {
    return getString(-2);
}

QString QRV_Framework_Localization::localizedString(const QString& text) {
    if (text.isNull()) return QString();
    int number = 0;
    // A malformed reference falls through and is treated as plain text. Texts fetched by number
    // are returned without resolving "U+" escapes; only literal texts go through that step.
    if (parseStringReference(text, &number)) return getString(number);
    return resolveEscapes(text);
}

QString QRV_Framework_Localization::stringsLanguage() {
    // Called for its side effect: m_localizedPath is filled in only when the table is loaded.
    localizedTable();
    if (m_localizedPath.isEmpty()) return QString();
    const QFileInfo file(m_localizedPath);
    if (file.fileName() != kStrings) return QString();
    const QString folder = file.dir().dirName();
    // A table from the unlocalized location lies in the resources folder itself, which has no
    // ".lproj" ending and therefore names no language.
    if (!folder.endsWith(kLproj)) return QString();
    return folder.left(folder.size() - kLproj.size());
}

QString QRV_Framework_GetString(int number) {
    return QRV_Framework_Localization::shared().getString(number);
}
int QRV_Framework_LanguageID() {
    return QRV_Framework_Localization::shared().languageID();
}
QString QRV_Framework_LanguageCode() {
    return QRV_Framework_Localization::shared().languageCode();
}
QString QRV_Framework_LocalizedString(const QString& text) {
    return QRV_Framework_Localization::shared().localizedString(text);
}
QString QRV_Framework_FilePath(const char* name) {
    return name ? QRV_Framework_FilePathString(QString::fromUtf8(name)) : QString();
}
QString QRV_Framework_FilePathString(const QString& name) {
    return QRV_Framework_Localization::shared().filePath(name);
}
QString QRV_Framework_Localization_GetStringsLanguage() {
    return QRV_Framework_Localization::shared().stringsLanguage();
}
