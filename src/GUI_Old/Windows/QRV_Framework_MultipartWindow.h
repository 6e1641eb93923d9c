// A frameless window with several named stacks of GUI objects ("Content Stacks"), showing one stack at a
// time, its parts stacked top to bottom. The application's main window is one.
#pragma once

#include "GUI_Old/Builder/QRV_Framework_GUIObjects.h"
#include "GUI_Old/Windows/QRV_Framework_PositionSavingWindow.h"

#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QVariantMap>

class QRV_Framework_MultipartWindow : public QRV_Framework_PositionSavingWindow {
    Q_OBJECT
public:
    ~QRV_Framework_MultipartWindow() override;

    // "Content Stacks" (read without the platform prefix) maps configuration names to lists of object
    // names of the dictionary; a value that is not a list, an element that is not a text, or a name
    // without object is a format error of the build.
    static QRV_Framework_MultipartWindow*
    QRV_Framework_MultipartWindow_InitWithPList(const QVariantMap& description,
                                                const QRV_Framework_GUIObjectsRef& objects);

    QStringList configurations() const { return m_stacks.keys(); }
    QList<QObject*> stack(const QString& configuration) const;
    QList<QObject*> customActions() const;

private:
    QRV_Framework_MultipartWindow();

    QMap<QString, QList<QPointer<QObject>>> m_stacks;
    QList<QPointer<QObject>> m_customActions;
};
