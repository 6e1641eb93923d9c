// The skinned button that shows one of four texts by its state (up, mouse over, pressed, disabled), each
// with its own colour and font.
#pragma once

#include "GUI_Old/Buttons/QRV_Framework_Button.h"

#include <QtGui/QColor>
#include <QtGui/QFont>

#include <optional>

class QRV_Framework_Button_Custom : public QRV_Framework_Button {
    Q_OBJECT
public:
    enum class Look { Up, Over, Pressed, Disabled };

    explicit QRV_Framework_Button_Custom(QWidget* parent = nullptr);
    ~QRV_Framework_Button_Custom() override;

    // The normal text, which all four looks start from.
    void QRV_Framework_Button_Custom_Set_UpText(const QString& text);
    void setOverTextValue(const QString& text) { m_looks[int(Look::Over)].text = text; }
    void setPressedTextValue(const QString& text) { m_looks[int(Look::Pressed)].text = text; }
    void setDisabledTextValue(const QString& text) { m_looks[int(Look::Disabled)].text = text; }
    void setTextColor(Look look, const QColor& color) { m_looks[int(look)].color = color; }
    void setTextFont(Look look, const QFont& font) { m_looks[int(look)].font = font; }

    QString lookText(Look look) const { return m_looks[int(look)].text; }
    QColor lookColor(Look look) const { return m_looks[int(look)].color; }
    std::optional<QFont> lookFont(Look look) const { return m_looks[int(look)].font; }

private:
    struct TextLook {
        QString text;
        QColor color;
        std::optional<QFont> font;
    };
    TextLook m_looks[4];
};
