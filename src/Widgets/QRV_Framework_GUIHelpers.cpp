#include "Widgets/QRV_Framework_GUIHelpers.h"

#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Toolkit/QRV_Window.h"
#include "GUI_Old/Views/QRV_Framework_Embedded_WebView.h"
#include "Platform/UI/QRV_HTMLView.h"
#include "Project/QRV_Framework_Project.h"

#include <QtCore/QEvent>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QAbstractSlider>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>

#include <algorithm>

QRV_Framework_GUIOwner::~QRV_Framework_GUIOwner() = default;

void QRV_Framework_GUIOwner::controlTextDidChange(QObject*) {}

QAbstractItemModel* QRV_Framework_GUIOwner::tableViewDataSource(QAbstractItemView*) {
    return nullptr;
}

void QRV_Framework_GUIOwner::tableViewSelectionDidChange(QAbstractItemView*) {}

void QRV_Framework_WebView_DisplayHTML(QRV_HTMLView* view, const QString& html) {
    QRV_Log(QRV_Log_Trace, "%@", html);
    if (auto* webView = qobject_cast<QRV_Framework_Embedded_WebView*>(view))
        webView->displayText(html);
    else if (view)
        view->displayHTML(html);
}

void QRV_Framework_WebView_DisplayURL(QRV_HTMLView* view, const QString& url) {
    const QUrl address(url, QUrl::StrictMode);
    if (auto* webView = qobject_cast<QRV_Framework_Embedded_WebView*>(view))
        webView->displayPage(address);
    else if (view)
        view->displayURL(address);
}

void QRV_Framework_Menu_removeAllItems(QMenu* menu) {
    if (menu) menu->clear();
}

namespace {

// The connections of one grab live in a child of the control; a new grab replaces the child and with it
// the earlier owner's connections.
const char* const RoutingName = "QRV GUI routing";

QObject* freshRouting(QObject* control) {
    for (QObject* child : control->children())
        if (child->objectName() == QLatin1String(RoutingName)) delete child;
    QObject* routing = new QObject(control);
    routing->setObjectName(QLatin1String(RoutingName));
    return routing;
}

} // namespace

void QRV_Framework_GrabGUIObjects(const QVariantMap& objects, const QStringList& names,
                                  QRV_Framework_GUIOwner* owner) {
    if (!owner) return;
    const QPointer<QRV_Framework_GUIOwner> target(owner);
    for (const QString& name : names) {
        const auto it = objects.constFind(name);
        if (it == objects.constEnd()) continue;
        QObject* object = it->value<QObject*>();
        if (!object) continue;

        if (auto* field = qobject_cast<QLineEdit*>(object)) {
            QObject* routing = freshRouting(field);
            QObject::connect(field, &QLineEdit::returnPressed, routing, [target, field] {
                if (target) target->GUIAction(field);
            });
            QObject::connect(field, &QLineEdit::textEdited, routing, [target, field] {
                if (target) target->controlTextDidChange(field);
            });
        } else if (auto* button = qobject_cast<QAbstractButton*>(object)) {
            QObject* routing = freshRouting(button);
            QObject::connect(button, &QAbstractButton::clicked, routing, [target, button] {
                if (target) target->GUIAction(button);
            });
        } else if (auto* choice = qobject_cast<QComboBox*>(object)) {
            QObject* routing = freshRouting(choice);
            QObject::connect(choice, &QComboBox::activated, routing, [target, choice] {
                if (target) target->GUIAction(choice);
            });
        } else if (auto* slider = qobject_cast<QAbstractSlider*>(object)) {
            QObject* routing = freshRouting(slider);
            QObject::connect(slider, &QAbstractSlider::actionTriggered, routing, [target, slider] {
                if (target) target->GUIAction(slider);
            });
        } else if (auto* table = qobject_cast<QAbstractItemView*>(object)) {
            QObject* routing = freshRouting(table);
            if (QAbstractItemModel* model = owner->tableViewDataSource(table)) table->setModel(model);
            if (QItemSelectionModel* selection = table->selectionModel()) {
                QObject::connect(selection, &QItemSelectionModel::selectionChanged, routing, [target, table] {
                    if (target) target->tableViewSelectionDidChange(table);
                });
            }
        }
    }
}

void QRV_Framework_CenterWindow(QWidget* window, const QRect& area, std::optional<int> topOffset) {
    if (!window) return;
    QScreen* screen = area.isEmpty() ? nullptr : QGuiApplication::screenAt(area.center());
    if (!screen) screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const QRect over = area.isEmpty() ? available : area;
    if (over.isEmpty()) return;
    // A window not shown yet has no frame: its size is what it will show.
    const QSize size = window->isVisible() ? window->frameGeometry().size() : window->size();
    QPoint at(over.x() + (over.width() - size.width()) / 2,
              topOffset ? over.y() + *topOffset : over.y() + (over.height() - size.height()) / 2);
    if (!available.isEmpty()) {
        at.setX(std::clamp(at.x(), available.left(),
                           std::max(available.left(), available.right() + 1 - size.width())));
        at.setY(std::clamp(at.y(), available.top(),
                           std::max(available.top(), available.bottom() + 1 - size.height())));
    }
    window->move(at);
}

namespace {

// Watches a window opened over its owner until it is on the screen with the window manager's frame around
// it, then centres the frame on the owner's area and goes. Hidden before that, the window is left as it is.
// The native window's exposure tells when it is on the screen: a window shown again repaints nothing and
// knows its last frame before the window manager has placed it anew.
class FramedCentring : public QObject {
public:
    FramedCentring(QWidget* window, const QRect& area) : QObject(window), m_window(window), m_area(area) {
        window->winId();
        m_handle = window->windowHandle();
        window->installEventFilter(this);
        if (m_handle) m_handle->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window && event->type() == QEvent::Hide) {
            finish();
        } else if (watched == m_handle && (event->type() == QEvent::Expose || event->type() == QEvent::Move ||
                                           event->type() == QEvent::Resize)) {
            // Looked at once the event is handled: the exposure and the frame are Qt's by then.
            QTimer::singleShot(0, this, [this] {
                if (m_done || !m_handle || !m_handle->isExposed() ||
                    m_window->frameGeometry().size() == m_window->size())
                    return;
                QRV_Framework_CenterWindow(m_window, m_area);
                finish();
            });
        }
        return false;
    }

private:
    void finish() {
        if (m_done) return;
        m_done = true;
        m_window->removeEventFilter(this);
        if (m_handle) m_handle->removeEventFilter(this);
        deleteLater();
    }

    QWidget* m_window;
    QPointer<QWindow> m_handle;
    QRect m_area;
    bool m_done = false;
};

} // namespace

void QRV_Framework_OpenOver(QWidget* window, QWidget* owner) {
    if (!window) return;
    const QRV_Framework_ProjectRef project = QRV_Framework_Project::CurrentProject();
    QWidget* main = project ? project->QRV_Framework_Project_Get_MainWindow() : nullptr;
    if (!owner) owner = main;
    if (owner) owner = owner->window();
    if (owner == window || (owner && !owner->isVisible())) owner = nullptr;
    if (auto* toolkitWindow = qobject_cast<QRV_Window*>(window)) {
        toolkitWindow->setOwnerWindow(owner);
    } else {
        Qt::WindowFlags flags =
            (window->windowFlags() & ~Qt::WindowType_Mask) | (owner ? Qt::Dialog : Qt::Window);
        flags.setFlag(Qt::WindowStaysOnTopHint,
                      owner && owner->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        if (flags != window->windowFlags()) window->setWindowFlags(flags);
        window->winId();
        if (QWindow* handle = window->windowHandle())
            handle->setTransientParent(owner ? owner->windowHandle() : nullptr);
    }
    QRect area;
    if (owner && owner == main) area = project->QRV_Framework_Project_MainWindowArea();
    if (owner && area.isEmpty()) area = owner->frameGeometry();
    // A window not shown yet has no frame: it will get one like its owner's, which the centring counts in.
    if (owner && !window->isVisible() && !area.isEmpty() &&
        !window->windowFlags().testFlag(Qt::FramelessWindowHint)) {
        const QSize frame = owner->frameGeometry().size() - owner->geometry().size();
        if (frame.isValid()) area.adjust(0, 0, -frame.width(), -frame.height());
    }
    QRV_Framework_CenterWindow(window, area);
    // Over an owner without a frame of the window manager's (the main window draws its own title) the
    // window's own frame is not known before it is shown: it is centred again, frame and all, once the
    // window manager has framed it.
    if (owner && !area.isEmpty() && !window->isVisible() &&
        !window->windowFlags().testFlag(Qt::FramelessWindowHint))
        new FramedCentring(window, area);
    window->show();
    window->raise();
}
