// The scroll view of "Scrollview" objects, which hands drag and drop to a delegate.
#pragma once

#include "GUI_Old/Toolkit/QRV_ScrollView.h"

#include <QtCore/QPointer>

class QRV_Framework_GUI_Scrollview : public QRV_ScrollView {
    Q_OBJECT
public:
    explicit QRV_Framework_GUI_Scrollview(QWidget* parent = nullptr);
    ~QRV_Framework_GUI_Scrollview() override;

    void QRV_Framework_GUI_Scrollview_SetDraggingDelegate(QObject* delegate) {
        m_draggingDelegate = delegate;
    }
    QObject* draggingDelegate() const { return m_draggingDelegate.data(); }

private:
    QPointer<QObject> m_draggingDelegate;
};
