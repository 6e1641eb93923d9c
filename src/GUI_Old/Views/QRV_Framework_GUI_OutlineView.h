// An outline with one column ("Outline Column") and no header.
#pragma once

#include <QtWidgets/QTreeView>

class QRV_Framework_GUI_OutlineView : public QTreeView {
    Q_OBJECT
public:
    explicit QRV_Framework_GUI_OutlineView(QWidget* parent = nullptr);
    ~QRV_Framework_GUI_OutlineView() override;
};
