// The scroll view of "Scrollview" objects, which hands drag and drop to a delegate. It registers no drag
// types itself: whoever sets the delegate lets it accept drops (setAcceptDrops).
#pragma once

#include "GUI_Old/Toolkit/QRV_ScrollView.h"

#include <QtCore/QPointer>

class QDragEnterEvent;
class QDropEvent;
class QRV_Framework_GUI_Scrollview;

// What a scroll view asks its dragging delegate; an operation the delegate does not override refuses.
class QRV_Framework_GUI_DraggingDelegate {
public:
    virtual ~QRV_Framework_GUI_DraggingDelegate() = default;
    // The operation the drop would do; Qt::IgnoreAction refuses it.
    virtual Qt::DropAction draggingEntered(QRV_Framework_GUI_Scrollview*, QDragEnterEvent*) {
        return Qt::IgnoreAction;
    }
    virtual bool performDragOperation(QRV_Framework_GUI_Scrollview*, QDropEvent*) { return false; }
    virtual void draggingExited(QRV_Framework_GUI_Scrollview*) {}
};

class QRV_Framework_GUI_Scrollview : public QRV_ScrollView {
    Q_OBJECT
public:
    explicit QRV_Framework_GUI_Scrollview(QWidget* parent = nullptr);
    ~QRV_Framework_GUI_Scrollview() override;

    // The delegate (not owned) must implement QRV_Framework_GUI_DraggingDelegate to be asked.
    void QRV_Framework_GUI_Scrollview_SetDraggingDelegate(QObject* delegate) {
        m_draggingDelegate = delegate;
    }
    QObject* draggingDelegate() const { return m_draggingDelegate.data(); }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QRV_Framework_GUI_DraggingDelegate* delegate() const;

    QPointer<QObject> m_draggingDelegate;
    Qt::DropAction m_operation = Qt::IgnoreAction;
};
