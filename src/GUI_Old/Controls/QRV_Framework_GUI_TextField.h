// The entry field of the skinned windows; Return sends its action.
#pragma once

#include "GUI_Old/Toolkit/QRV_TargetAction.h"

#include <QtCore/QPointer>
#include <QtWidgets/QLineEdit>

class QRV_Framework_GUI_TextField : public QLineEdit, public QRV_TargetAction {
    Q_OBJECT
public:
    explicit QRV_Framework_GUI_TextField(QWidget* parent = nullptr);
    ~QRV_Framework_GUI_TextField() override;

    // The field editor to use for this field (nullptr: the standard one).
    void SetFieldEditor(QObject* editor) { m_fieldEditor = editor; }
    QObject* fieldEditor() const { return m_fieldEditor.data(); }

private:
    QPointer<QObject> m_fieldEditor;
};
