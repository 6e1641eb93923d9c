// Small wiring for windows: loading web views, emptying menus, and handing the named controls of a
// window set to their owner, which receives every control action in its one GUIAction().
#pragma once

#include <QtCore/QObject>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <optional>

class QAbstractItemModel;
class QWidget;
class QAbstractItemView;
class QMenu;
class QRV_HTMLView;

// The owner of a window set's controls (a window class of the framework or of the application).
class QRV_Framework_GUIOwner : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~QRV_Framework_GUIOwner() override;

    // Every control action: a button clicked, a choice made, a slider moved, Return in a text field.
    virtual void GUIAction(QObject* sender) = 0;
    // As a text field's delegate: its text changed by the user.
    virtual void controlTextDidChange(QObject* field);
    // As a table view's data source: the model to show, or nullptr to leave the view's model alone.
    virtual QAbstractItemModel* tableViewDataSource(QAbstractItemView* view);
    // As a table view's delegate: the selection changed.
    virtual void tableViewSelectionDidChange(QAbstractItemView* view);
};

// Logs the HTML at level 1 and shows it in the view with no base URL.
void QRV_Framework_WebView_DisplayHTML(QRV_HTMLView* view, const QString& html);
// Shows the page of the URL text in the view (local, http and https pages only); a skinned web view shows
// server pages in its browser engine when the program has one.
void QRV_Framework_WebView_DisplayURL(QRV_HTMLView* view, const QString& url);

void QRV_Framework_Menu_removeAllItems(QMenu* menu);
// Places a top-level window centred over the area (screen coordinates, frames included), or over the free
// part of the screen when the area is empty, and keeps it on that screen. With a top offset the window
// sits that far below the area's top instead of halfway down (a sheet).
void QRV_Framework_CenterWindow(QWidget* window, const QRect& area,
                                std::optional<int> topOffset = std::nullopt);
// Opens a question, sheet or requester over the window it belongs to: the owner's window, or the project's
// main window when no owner is given. It becomes a dialog of that window (a toolkit window through
// QRV_Window::setOwnerWindow), so that a window manager keeps it above the owner whatever the owner's level,
// centred over the owner (the main window over its own area, without the offer panel beside it), shown and
// raised. With no shown owner it stands alone, centred on the screen.
void QRV_Framework_OpenOver(QWidget* window, QWidget* owner = nullptr);

// For each name, the object of that name in the dictionary (values hold QObject pointers): a control
// (button, choice, slider, text field) gets the owner as its target for GUIAction(); a text field also
// gets the owner as its delegate; otherwise a table view gets the owner as its delegate and data source.
// Names without an object and objects of other kinds are passed over. Grabbing an object again replaces
// its earlier owner. Main thread.
void QRV_Framework_GrabGUIObjects(const QVariantMap& objects, const QStringList& names,
                                  QRV_Framework_GUIOwner* owner);
