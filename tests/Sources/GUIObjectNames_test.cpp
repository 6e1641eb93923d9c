// Every object name the application's code looks up in the main window set, and every colour name it
// asks for, exists in the shipped "Main.plist" and "Colors.plist": a panel or a grab that names a missing
// object ends the program, so the check runs on every build. The names are read from the sources
// (calls that look objects up, their name constants, and tables marked "GUI object names").
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_Value.h"
#include "support/TestPaths.h"

#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

#include <gtest/gtest.h>

namespace GUIObjectNamesTest {

// Objects the code makes itself and enters in the objects dictionary, or that it must do without.
const QSet<QString> kMadeByCode{
    QStringLiteral("Switch Modem-Wifi Button"),
    QStringLiteral("Mini Switch Modem-Wifi Button"),
    // The settings' manual network choice: the roaming alert clicks it only where the settings exist.
    QStringLiteral("Settings/Connection/Connection/Manual Button"),
};

void collectNames(const QVariant& value, QSet<QString>& names) {
    if (QRV::isArray(value)) {
        for (const QVariant& entry : value.toList())
            collectNames(entry, names);
    } else if (QRV::isDictionary(value)) {
        const QVariantMap map = value.toMap();
        const QVariant name = map.value(QStringLiteral("Name"));
        if (QRV::isString(name)) names.insert(name.toString());
        for (const QVariant& entry : map)
            collectNames(entry, names);
    }
}

QString resource(const QString& name) {
    return TestPaths::sourceDir() + QStringLiteral("/resources/GUI/") + name;
}

// The text from the opening parenthesis at from to its partner.
QString callArguments(const QString& source, qsizetype from) {
    int depth = 0;
    for (qsizetype i = from; i < source.size(); ++i) {
        if (source[i] == u'(') ++depth;
        if (source[i] == u')' && --depth == 0) return source.mid(from, i - from + 1);
    }
    return QString();
}

struct LookedUp {
    QMap<QString, QString> objects; // name -> file
    QMap<QString, QString> colours;
};

LookedUp lookedUpNames() {
    static const QRegularExpression constant(
        QStringLiteral(R"re(const QString (\w+) = QStringLiteral\("((?:[^"\\]|\\.)*)"\);)re"));
    static const QRegularExpression literal(QStringLiteral(R"re("((?:[^"\\]|\\.)+)")re"));
    static const QRegularExpression identifier(QStringLiteral(R"(\b[A-Za-z_]\w*\b)"));
    static const QRegularExpression objectCall(QStringLiteral(
        R"(\b(ZQR_GUIObject<[^>]*>|GrabGUIObjects|GrabGUIObjectsDict|ZQRPanelClass>?|PanelForView|SetRadioDefault)\s*(?=\())"));
    static const QRegularExpression colourCall(QStringLiteral(R"(\bZQR_GUIColor\s*(?=\())"));
    LookedUp found;
    QDirIterator files(TestPaths::sourceDir() + QStringLiteral("/src/Sources"), {"*.cpp", "*.h"}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QString source = QString::fromUtf8(file.readAll());
        const QString where = path.mid(TestPaths::sourceDir().size() + 1);
        QMap<QString, QString> constants;
        for (auto it = constant.globalMatch(source); it.hasNext();) {
            const auto m = it.next();
            constants.insert(m.captured(1), m.captured(2));
        }
        const auto namesIn = [&](const QString& text, QMap<QString, QString>& into) {
            for (auto it = literal.globalMatch(text); it.hasNext();) {
                const QString name = it.next().captured(1);
                // A piece of a composed name (" Text" after a button's name) is no name of its own.
                if (!name.startsWith(u' ') && !name.endsWith(u' ')) into.insert(name, where);
            }
            for (auto it = identifier.globalMatch(text); it.hasNext();) {
                const QString word = it.next().captured(0);
                if (constants.contains(word)) into.insert(constants.value(word), where);
            }
        };
        for (auto it = objectCall.globalMatch(source); it.hasNext();) {
            const auto m = it.next();
            namesIn(callArguments(source, m.capturedEnd()), found.objects);
        }
        for (auto it = colourCall.globalMatch(source); it.hasNext();) {
            const auto m = it.next();
            QString arguments = callArguments(source, m.capturedEnd());
            namesIn(arguments, found.colours);
        }
        // Tables of names: from the marked comment to the end of the table.
        for (qsizetype at = source.indexOf(QStringLiteral("(GUI object names)")); at >= 0;
             at = source.indexOf(QStringLiteral("(GUI object names)"), at + 1)) {
            const qsizetype end = source.indexOf(QStringLiteral("};"), at);
            const qsizetype begin = source.indexOf(u'{', at);
            if (begin < 0 || end < 0) continue;
            namesIn(source.mid(begin, end - begin), found.objects);
        }
    }
    return found;
}

TEST(GUIObjectNames, EveryNameTheCodeLooksUpExistsInTheMainWindowSet) {
    QSet<QString> names;
    collectNames(QRV_PropertyList::readFile(resource(QStringLiteral("Main.plist"))), names);
    ASSERT_GT(names.size(), 100) << "Main.plist could not be read";
    const LookedUp used = lookedUpNames();
    // The scan itself must see the lookups it exists for.
    ASSERT_TRUE(used.objects.contains(QStringLiteral("Main Window")));
    ASSERT_TRUE(used.objects.contains(QStringLiteral("Conformation Entry: Sheet")));
    ASSERT_TRUE(used.objects.contains(QStringLiteral("Main Button Scroller: Left")));
    for (auto it = used.objects.constBegin(); it != used.objects.constEnd(); ++it) {
        if (kMadeByCode.contains(it.key())) continue;
        EXPECT_TRUE(names.contains(it.key())) << "\"" << it.key().toStdString() << "\" (looked up in "
                                              << it.value().toStdString() << ") is not in Main.plist";
    }
}

TEST(GUIObjectNames, EveryColourTheCodeAsksForExistsInTheColourList) {
    const QVariant list = QRV_PropertyList::readFile(resource(QStringLiteral("Colors.plist")));
    ASSERT_TRUE(QRV::isArray(list) && list.toList().size() == 1 && QRV::isDictionary(list.toList().first()));
    const QVariantMap colours = list.toList().first().toMap();
    const LookedUp used = lookedUpNames();
    ASSERT_TRUE(used.colours.contains(QStringLiteral("Main Panel Buttons Text Active")));
    for (auto it = used.colours.constBegin(); it != used.colours.constEnd(); ++it)
        EXPECT_TRUE(colours.contains(it.key()))
            << "colour \"" << it.key().toStdString() << "\" (asked for in " << it.value().toStdString()
            << ") is not in Colors.plist";
}

} // namespace GUIObjectNamesTest
