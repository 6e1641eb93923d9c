// A check box or radio button whose label is a separate, clickable, multi-line text beside it (the label
// description of its GUI plist element: "Contents", "Width", "Position", "Align", "Offset",
// "Alignment"). The label follows the button: it is placed left or right of it, top, centre or bottom
// aligned, whenever the button's frame changes, and is hidden and disabled with it; a click on the label
// clicks the button. It brings its label along when it is added to a view. Main thread only.
#pragma once

#include "GUI_Old/Buttons/QRV_Framework_HiddenButton.h"
#include "GUI_Old/Toolkit/QRV_Button.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantMap>

class QRV_Framework_GUI_LabelledButton : public QRV_Button {
    Q_OBJECT
public:
    enum Position { LabelLeft = 0, LabelRight = 1 };
    enum Align { AlignTop = 0, AlignCenter = 1, AlignBottom = 2 };

    explicit QRV_Framework_GUI_LabelledButton(QWidget* parent = nullptr);
    ~QRV_Framework_GUI_LabelledButton() override;

    // Keeps a copy of the label description and applies it.
    void AddLabel(const QVariantMap& label);
    // Applies the kept description with another text.
    void ChangeLabel(const QString& text);
    QVariantMap labelDescription() const { return m_labelDict; }
    // The label, none until a description with a text has been applied.
    QRV_Framework_HiddenButton* label() const { return m_label.data(); }
    Position labelPosition() const { return m_position; }
    Align labelAlign() const { return m_align; }

    // Adds the button and then its label (when it has one) to the view.
    virtual void AddToSuperview(QWidget* view);

    // Hiding the button hides its label too.
    void setVisible(bool visible) override;

    // The label's action: clicks the button. Any other sender is a fatal internal error.
    static void LabelAction(QObject* button, QObject* sender);

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ApplyLabel(const QVariantMap& description);
    void PlaceLabel();

    QPointer<QRV_Framework_HiddenButton> m_label;
    Position m_position = LabelRight;
    Align m_align = AlignTop;
    QVariantMap m_labelDict;
};
