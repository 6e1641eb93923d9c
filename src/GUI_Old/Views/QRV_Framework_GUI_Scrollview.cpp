/*
 * Passes drag and drop to the delegate. Its answer on entering is kept in m_operation, decides
 * every move without another question, and is cleared when the drag leaves or drops. Without a
 * delegate a drag is refused.
 */
#include "GUI_Old/Views/QRV_Framework_GUI_Scrollview.h"

#include "Core/QRV_Framework_Log.h"

#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>

QRV_Framework_GUI_Scrollview::QRV_Framework_GUI_Scrollview(QWidget* parent) : QRV_ScrollView(parent) {}

QRV_Framework_GUI_Scrollview::~QRV_Framework_GUI_Scrollview() = default;

QRV_Framework_GUI_DraggingDelegate* QRV_Framework_GUI_Scrollview::delegate() const {
    return dynamic_cast<QRV_Framework_GUI_DraggingDelegate*>(m_draggingDelegate.data());
}

void QRV_Framework_GUI_Scrollview::dragEnterEvent(QDragEnterEvent* event) {
    QRV_Log(QRV_Log_Calls, "draggingEntered");
    QRV_Framework_GUI_DraggingDelegate* delegate = this->delegate();
    m_operation = delegate ? delegate->draggingEntered(this, event) : Qt::IgnoreAction;
    if (m_operation == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    // Set before accept, which keeps this action rather than the one the source proposed.
    event->setDropAction(m_operation);
    event->accept();
}

void QRV_Framework_GUI_Scrollview::dragMoveEvent(QDragMoveEvent* event) {
    // The operation stays the one the delegate gave on entering.
    if (m_operation == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(m_operation);
    event->accept();
}

void QRV_Framework_GUI_Scrollview::dragLeaveEvent(QDragLeaveEvent* event) {
    QRV_Log(QRV_Log_Calls, "draggingExited");
    // Cleared first, so the delegate is told when the drag's state is already gone.
    m_operation = Qt::IgnoreAction;
    if (QRV_Framework_GUI_DraggingDelegate* delegate = this->delegate()) delegate->draggingExited(this);
    event->accept();
}

void QRV_Framework_GUI_Scrollview::dropEvent(QDropEvent* event) {
    QRV_Log(QRV_Log_Calls, "performDragOperation");
    QRV_Framework_GUI_DraggingDelegate* delegate = this->delegate();
    // Copied before the reset: the next drag must start from a refusal, yet this drop still has to
    // report its operation.
    const Qt::DropAction operation = m_operation;
    m_operation = Qt::IgnoreAction;
    if (delegate && delegate->performDragOperation(this, event)) {
        // The source learns the operation given on entering; its own proposal counts only if there
        // was none.
        event->setDropAction(operation == Qt::IgnoreAction ? event->proposedAction() : operation);
        event->accept();
    } else {
        event->ignore();
    }
}
