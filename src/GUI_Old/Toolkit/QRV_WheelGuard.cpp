#include "GUI_Old/Toolkit/QRV_WheelGuard.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtWidgets/QAbstractSlider>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTabBar>

namespace {

// By Qt's default a choice box and a spin box take focus from the wheel itself (before any filter hears
// of the wheel), so the first turn over them would count as the user's choice of them.
void takeFocusOnlyFromClickOrTab(QWidget* control) {
    if (control->focusPolicy() == Qt::WheelFocus) control->setFocusPolicy(Qt::StrongFocus);
}

class QRV_WheelGuardFilter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Polish:
            if (QRV_WheelGuard::Guards(watched)) takeFocusOnlyFromClickOrTab(static_cast<QWidget*>(watched));
            break;
        case QEvent::Wheel:
            if (QRV_WheelGuard::Guards(watched) && !static_cast<QWidget*>(watched)->hasFocus()) {
                // Handled here but not accepted: the application hands a wheel that nobody accepted on to
                // the parent, up to the scroll area of the page.
                event->ignore();
                return true;
            }
            break;
        default:
            break;
        }
        return false;
    }
};

QPointer<QRV_WheelGuardFilter>& installed() {
    static QPointer<QRV_WheelGuardFilter> filter;
    return filter;
}

} // namespace

bool QRV_WheelGuard::Guards(const QObject* object) {
    if (!object || !object->isWidgetType() || qobject_cast<const QScrollBar*>(object)) return false;
    return qobject_cast<const QComboBox*>(object) || qobject_cast<const QAbstractSpinBox*>(object) ||
           qobject_cast<const QAbstractSlider*>(object) || qobject_cast<const QTabBar*>(object);
}

void QRV_WheelGuard::Install() {
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!application || QThread::currentThread() != application->thread()) return;
    // The filter is the application's child: a later application object gets one of its own.
    if (installed()) return;
    installed() = new QRV_WheelGuardFilter(application);
    application->installEventFilter(installed());
    for (QWidget* widget : QApplication::allWidgets())
        if (Guards(widget)) takeFocusOnlyFromClickOrTab(widget);
}

#include "QRV_WheelGuard.moc"
