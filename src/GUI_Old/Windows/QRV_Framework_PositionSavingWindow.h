// The windows the builder makes from "Window" objects: an ordinary window that remembers where the user
// left it under its position save name ("<file>: <window name>").
#pragma once

#include "GUI_Old/Toolkit/QRV_Window.h"

class QRV_Framework_PositionSavingWindow : public QRV_Window {
    Q_OBJECT
public:
    explicit QRV_Framework_PositionSavingWindow(const QSizeF& contentSize = QSizeF(0, 0),
                                                unsigned styleMask = Titled | Closable);
    ~QRV_Framework_PositionSavingWindow() override;

    // A null name: the position is neither loaded nor saved.
    virtual void SetPositionSaveName(const QString& name) { m_saveName = name; }
    QString positionSaveName() const { return m_saveName; }

private:
    QString m_saveName;
};
