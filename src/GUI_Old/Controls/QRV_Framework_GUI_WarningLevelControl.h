// A bar for choosing two ordered warning levels on one scale, built from its GUI plist element; each
// change is sent as the control's action.
#pragma once

#include "GUI_Old/Toolkit/QRV_TargetAction.h"

#include <QtCore/QVariantMap>
#include <QtWidgets/QWidget>

class QRV_Framework_GUI_WarningLevelControl : public QWidget, public QRV_TargetAction {
    Q_OBJECT
public:
    explicit QRV_Framework_GUI_WarningLevelControl(QWidget* parent = nullptr);
    ~QRV_Framework_GUI_WarningLevelControl() override;

    static QRV_Framework_GUI_WarningLevelControl* InitWithPList(const QVariantMap& element);
    QVariantMap element() const { return m_element; }

private:
    QVariantMap m_element;
};
