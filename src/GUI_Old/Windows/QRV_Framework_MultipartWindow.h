// A frameless window with several named stacks of GUI objects ("Content Stacks"), showing one stack at a
// time, its parts stacked top to bottom and centred. The application's main window is one. It moves when
// dragged anywhere on it; opening, position saving and event handlers are those of the position-saving
// window. It is opaque (a display without a compositor shows transparent pixels black): the clear parts
// of its parts' skin images (alpha below one half) are cut out of its shape instead, on every change of
// configuration and of size (a panel attached beside the parts widens the window).
#pragma once

#include "GUI_Old/Builder/QRV_Framework_GUIObjects.h"
#include "GUI_Old/Windows/QRV_Framework_PositionSavingWindow.h"
#include "GUI_Old/Windows/QRV_Framework_SkinnedWindowSupport.h"

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QVariantMap>
#include <QtGui/QRegion>

class QRV_Framework_MultipartWindow : public QRV_Framework_PositionSavingWindow {
    Q_OBJECT
public:
    ~QRV_Framework_MultipartWindow() override;

    // "Content Stacks" (read without the platform prefix) maps configuration names to lists of object
    // names of the dictionary; a value that is not a list, an element that is not a text, or a name
    // without object is a format error of the build. The window is 1 x 1 and empty until a
    // configuration is selected.
    static QRV_Framework_MultipartWindow*
    QRV_Framework_MultipartWindow_InitWithPList(const QVariantMap& description,
                                                const QRV_Framework_GUIObjectsRef& objects);

    QStringList configurations() const { return m_stacks.keys(); }
    QList<QObject*> stack(const QString& configuration) const;
    QList<QObject*> customActions() const;

    // Whether a configuration is shown and has the name.
    bool QRV_Framework_MultipartWindow_IsCurrent(const QString& name) const;
    QString currentConfiguration() const { return m_currentConfiguration; }
    // Shows the stack of the name: the window takes the stack's size (the widest part's width, the sum of
    // the heights), keeping its left and top edges. NO when it is already shown, or (logged) when there
    // is no such stack.
    bool QRV_Framework_MultipartWindow_SelectConfiguration(const QString& name);
    // The buttons of the custom action list that lie in this window and have no target get the window.
    void FixActionTargets();
    // The window's shape from the parts it shows now.
    void UpdateShape();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QRV_Framework_MultipartWindow();

    QString m_currentConfiguration;
    QMap<QString, QList<QPointer<QObject>>> m_stacks;
    QList<QPointer<QObject>> m_customActions;
    // Keeps the parts not shown (hidden, owned by the window).
    QWidget* m_shelf;
    // The opaque region of each skin image seen (by the image's cache key), in points.
    QHash<qint64, QRegion> m_skinShapes;
};
