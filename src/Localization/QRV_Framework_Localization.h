// Numbered texts from the bundle's per-language "Strings" tables, and the language choice that finds any
// other localized resource file.
//
// A table is a property-list dictionary whose keys are decimal numbers as text ("-2", "-1", "1", ...).
// Reserved: -1 the language's numeric identifier, -2 its code (the language folder's name), -100 the
// application name (the display name when no table has it); 0 is never valid. Inside a text, "$$n$$"
// stands for the text of number n.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <functional>
#include <mutex>

// The framework's fallback language.
extern const char* const QRV_Framework_FallbackLanguage; // "en"

// The text of a number, never empty-handed: the localized table, else the English table, expanded;
// -100 without a table entry gives the display name; anything else missing gives "???". Number 0 (also
// through a reference) is a fatal error of the shipped tables. Any thread.
QString QRV_Framework_GetString(int number);
// Text -1 as an integer (0 when missing) and text -2.
int QRV_Framework_LanguageID();
QString QRV_Framework_LanguageCode();
// "STRING:<n>" (case-insensitive, blanks and line breaks around the parts allowed) gives text n; otherwise
// "U+<hex>;" escapes become the UTF-16 character (16 bits). A null text answers a null text.
QString QRV_Framework_LocalizedString(const QString& text);
// The path of a localized resource file by the full language order, or a null string when it exists
// nowhere.
QString QRV_Framework_FilePath(const char* name);
QString QRV_Framework_FilePathString(const QString& name);
// The language folder (without ".lproj") the localized "Strings" table comes from; null when it comes
// from the unlocalized location or does not exist.
QString QRV_Framework_Localization_GetStringsLanguage();

// The machinery behind the functions above, over one bundle's resources folder. The process has one
// (shared(), over the main bundle and the user's language preferences); tests make their own.
class QRV_Framework_Localization {
public:
    // resourcesPath: the bundle's "Contents/Resources"; preferredLanguages: the user's languages, most
    // preferred first (as "de-DE", "de_DE" or "de"); displayName: the answer for -100 without a text.
    QRV_Framework_Localization(QString resourcesPath, QStringList preferredLanguages,
                               std::function<QString()> displayName);

    static QRV_Framework_Localization& shared();

    QString getString(int number);
    int languageID();
    QString languageCode();
    QString localizedString(const QString& text);
    QString filePath(const QString& name) const;
    QString stringsLanguage();

    // The language folders to try, in order: the bundle's localizations that the user prefers, then
    // "en" (each once). The unlocalized location comes after them. Read from the bundle once: every image
    // and description lookup asks for it.
    QStringList languageOrder() const;
    // The bundle's localizations (the "*.lproj" folders, without the extension).
    QStringList bundleLocalizations() const;

private:
    QString findFile(const QString& name, const QStringList& languages) const;
    const QVariantMap& localizedTable();
    const QVariantMap& englishTable();
    QString lookUp(int number);
    QString expand(const QString& raw, int number);

    QString m_resources;
    QStringList m_preferred;
    std::function<QString()> m_displayName;

    std::once_flag m_localizedOnce;
    std::once_flag m_englishOnce;
    mutable std::once_flag m_orderOnce;
    mutable QStringList m_order;
    QVariantMap m_localized;
    QVariantMap m_english;
    QString m_localizedPath;

    // Guards the expansion cache; recursive because a reference expands through getString().
    std::recursive_mutex m_expansionMutex;
    QHash<QString, QString> m_expanded;
    QList<int> m_expanding; // numbers being expanded, to stop a table that refers to itself
};
