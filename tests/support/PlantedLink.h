// Where another user plants a link: a folder everybody writes (sticky, as /tmp is) under a temporary
// folder of the test's own, and a start-up entry of the user beside it that does not exist yet, to which
// such a link points. Planting a link of another user (nobody) takes root.
#pragma once

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

class PlantedLinkPlace {
public:
    PlantedLinkPlace() {
        m_ok = m_dir.isValid() && QDir().mkpath(autostart().section(u'/', 0, -2)) &&
               QDir().mkpath(shared()) && ::chmod(QFile::encodeName(shared()).constData(), 01777) == 0;
    }
    bool ok() const { return m_ok; }
    QString folder() const { return m_dir.path(); }
    // The folder everybody writes, and a name in it.
    QString shared() const { return m_dir.path() + "/shared"; }
    QString inShared(const QString& name) const { return shared() + u'/' + name; }
    // The user's start-up entry a planted link points to.
    QString autostart() const { return m_dir.path() + "/autostart/planted.desktop"; }
    // Another user's link under the name in the shared folder, to the target (the start-up entry unless
    // named).
    bool plant(const QString& name, const QString& target = QString()) const {
        const QString link = inShared(name);
        return QFile::link(target.isEmpty() ? autostart() : target, link) &&
               ::lchown(QFile::encodeName(link).constData(), 65534, 65534) == 0;
    }

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
};
