// A vertical accordion of buttons built from one template, one active at a time, the view of the active
// one unfolding below it. Owners talk to proxies of the buttons, which the named objects hold; the
// target routing reaches the children and the proxies.
#pragma once

#include "GUI_Old/Builder/QRV_Framework_GUIObjects.h"
#include "GUI_Old/Toolkit/QRV_TargetAction.h"

#include <QtCore/QList>
#include <QtCore/QVariantMap>
#include <QtWidgets/QWidget>

class QRV_Framework_GUI_ButtonMenu : public QWidget, public QRV_TargetAction {
    Q_OBJECT
public:
    explicit QRV_Framework_GUI_ButtonMenu(QWidget* parent = nullptr);
    ~QRV_Framework_GUI_ButtonMenu() override;

    static QRV_Framework_GUI_ButtonMenu*
    QRV_Framework_ImageText_Button_InitWithPList(const QVariantMap& element,
                                                 const QRV_Framework_GUIObjectsRef& objects);

    // The entries' child views and proxies, in entry order.
    QList<QObject*> GetChildren() const;
    QList<QObject*> GetProxies() const;

    QVariantMap element() const { return m_element; }

private:
    QVariantMap m_element;
};
