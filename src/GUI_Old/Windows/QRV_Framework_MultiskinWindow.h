// A window with several named configurations, each a skin image with views placed on it, of which it
// shows one at a time. It moves when dragged anywhere on it; without a title it has no frame and takes
// the shape of the shown skin's opaque parts. It keeps its name but does not save its position.
#pragma once

#include "GUI_Old/Toolkit/QRV_Window.h"
#include "GUI_Old/Windows/QRV_Framework_SkinnedWindowSupport.h"

#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QVariant>

class QRV_Framework_SkinnedView;

class QRV_Framework_MultiskinWindow : public QRV_Window {
    Q_OBJECT
public:
    struct Placement {
        int x = 0;
        int y = 0;
        QPointer<QWidget> view;
    };
    struct Configuration {
        QPointer<QRV_Framework_SkinnedView> skin;
        QList<Placement> views; // in the order they were added
    };

    // With a title the window has a title bar, close and minimise boxes; without one, no frame.
    QRV_Framework_MultiskinWindow(const QString& name, const QString& title);
    ~QRV_Framework_MultiskinWindow() override;

    const QMap<QString, Configuration>& QRV_Framework_MultiskinWindow_Configurations() const {
        return m_configurations;
    }
    // The configuration of the name, created empty when missing.
    Configuration& QRV_Framework_MultiskinWindow_Configuration(const QString& name);
    // A skinned view of the image (a QPixmap or an image name) becomes the configuration's skin; NO (and
    // the configuration unchanged) when the image cannot be loaded.
    bool QRV_Framework_MultiskinWindow_SetSkin(const QVariant& image, const QString& configuration);
    // Places the view at the point (truncated to whole numbers, the skin's upward coordinates) in the
    // configuration.
    void QRV_Framework_MultiskinWindow_AddView(QWidget* view, const QPointF& position,
                                               const QString& configuration);
    QString QRV_Framework_MultiskinWindow_GetCurrent() const { return m_current; }
    // Shows the configuration: its skin with its views becomes the window's face and the window takes
    // the skin's size, keeping its left and top edges. A configuration without skin leaves the window
    // empty.
    void QRV_Framework_MultiskinWindow_SetCurrent(const QString& name);
    // Shows the window and makes it active.
    void QRV_Framework_MultiskinWindow_Open();
    QString saveName() const { return m_saveName; }

private:
    QString m_saveName;
    QMap<QString, Configuration> m_configurations;
    QString m_current;
    // Keeps the skins and views not shown (hidden, owned by the window).
    QWidget* m_shelf;
};
