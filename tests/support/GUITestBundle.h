// A throw-away application bundle for GUI builds: the GUI plists of a fixtures folder copied into
// "Contents/Resources/GUI", images drawn by code into "Contents/Resources/Images", an English text table,
// and files a test adds itself. It becomes the main bundle.
#pragma once

#include "support/TemporaryBundle.h"

#include <QtCore/QByteArray>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtGui/QColor>

class GUITestBundle {
public:
    // fixtures: a folder whose files and sub-folders go to the bundle's "GUI" folder as they are (none
    // for an empty path).
    explicit GUITestBundle(const QString& fixtures, const QVariantMap& info = {});

    QString resourcesPath() const;
    // Writes a file of the "GUI" folder (sub-folders are made), answering its full path.
    QString writeGUI(const QString& name, const QByteArray& contents) const;
    // A GUI plist of the given top-level array elements (XML of property-list values).
    static QByteArray guiPlist(const QByteArray& arrayElements);
    // An image "Images/<name>" (PNG): a rectangle of the colour with a darker frame.
    void writeImage(const QString& name, const QSize& size, const QColor& color) const;
    // The English text table "en.lproj/Strings" (number to text).
    void writeStrings(const QMap<int, QString>& texts) const;

private:
    TemporaryBundle m_bundle;
};
