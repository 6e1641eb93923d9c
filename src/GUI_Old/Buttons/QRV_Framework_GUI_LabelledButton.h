// A check box or radio button whose label is a separate text beside it (the label description of its
// GUI plist element). It brings its label along when it is added to a view.
#pragma once

#include "GUI_Old/Toolkit/QRV_Button.h"

#include <QtCore/QVariantMap>

class QRV_Framework_GUI_LabelledButton : public QRV_Button {
    Q_OBJECT
public:
    explicit QRV_Framework_GUI_LabelledButton(QWidget* parent = nullptr);
    ~QRV_Framework_GUI_LabelledButton() override;

    // Keeps the label description.
    void AddLabel(const QVariantMap& label) { m_labelDict = label; }
    QVariantMap labelDescription() const { return m_labelDict; }
    // Adds the button (and its label, when it has one) to the view.
    virtual void AddToSuperview(QWidget* view);

private:
    QVariantMap m_labelDict;
};
