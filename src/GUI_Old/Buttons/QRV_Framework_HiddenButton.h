// The clickable label of a labelled button: a borderless button that draws its title as wrapped
// multi-line text and never takes the keyboard focus. It ignores the ordinary target and action, so
// that the target routing of a build cannot rewire it; only its labelled button wires it, through
// QRV_setTarget and QRV_setAction. Main thread only.
#pragma once

#include "GUI_Old/Toolkit/QRV_Button.h"

class QRV_Framework_HiddenButton : public QRV_Button {
    Q_OBJECT
public:
    explicit QRV_Framework_HiddenButton(QWidget* parent = nullptr);
    ~QRV_Framework_HiddenButton() override;

    void setTarget(QObject*) override {}
    void setAction(QRV_Framework_Action) override {}
    void QRV_setTarget(QObject* target) { QRV_Button::setTarget(target); }
    void QRV_setAction(QRV_Framework_Action action) { QRV_Button::setAction(action); }

    void setTextAlignment(Qt::Alignment alignment);
    Qt::Alignment textAlignment() const { return m_alignment; }
    // The size the title takes wrapped at the width (without the button's 4 points of margin).
    QSizeF measureTitle(double wrapWidth) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::Alignment m_alignment = Qt::AlignLeft;
};
