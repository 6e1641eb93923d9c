// The skinned button that shows one of four texts by its state (up, mouse over, pressed, disabled), each
// a text of its own with its own colour and font, drawn over the button's images. Exactly one of the four
// is shown at a time: the disabled text while disabled, else the up text while the mouse is outside, the
// pressed text while pressed, the over text otherwise. Main thread only.
#pragma once

#include "GUI_Old/Buttons/QRV_Framework_Button.h"

#include <QtGui/QColor>
#include <QtGui/QFont>

#include <array>
#include <optional>

class QLabel;

class QRV_Framework_Button_Custom : public QRV_Framework_Button {
    Q_OBJECT
public:
    enum class Look { Up, Over, Pressed, Disabled };

    explicit QRV_Framework_Button_Custom(QWidget* parent = nullptr);
    ~QRV_Framework_Button_Custom() override;

    // Gives all four texts the string and lays them out over the normal image: the up and disabled
    // texts centred vertically, the over text 5 points and the pressed text 10 points right and up.
    void QRV_Framework_Button_Custom_Set_UpText(const QString& text);
    // One state's text, without moving it.
    void setOverTextValue(const QString& text) { setLookText(Look::Over, text); }
    void setPressedTextValue(const QString& text) { setLookText(Look::Pressed, text); }
    void setDisabledTextValue(const QString& text) { setLookText(Look::Disabled, text); }
    void setTextColor(Look look, const QColor& color);
    void setTextFont(Look look, const QFont& font);
    void setUpTextColor(const QColor& color) { setTextColor(Look::Up, color); }
    void setOverTextColor(const QColor& color) { setTextColor(Look::Over, color); }
    void setPressedTextColor(const QColor& color) { setTextColor(Look::Pressed, color); }
    void setDisabledTextColor(const QColor& color) { setTextColor(Look::Disabled, color); }
    void setUpTextFont(const QFont& font) { setTextFont(Look::Up, font); }
    void setOverTextFont(const QFont& font) { setTextFont(Look::Over, font); }
    void setPressedTextFont(const QFont& font) { setTextFont(Look::Pressed, font); }
    void setDisabledTextFont(const QFont& font) { setTextFont(Look::Disabled, font); }
    // The font of all four texts (the button's own font is left).
    void setTextsFont(const QFont& font);

    QString lookText(Look look) const;
    QColor lookColor(Look look) const;
    std::optional<QFont> lookFont(Look look) const { return m_fonts[int(look)]; }
    // The text shown now, and its view.
    Look shownLook() const { return m_shown; }
    QLabel* textView(Look look) const { return m_texts[int(look)]; }

    // Shows the text the state asks for.
    void QRV_Framework_Button_UpdateText();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseEntered() override;
    void mouseExited() override;

private:
    void setLookText(Look look, const QString& text);
    // Shows the text; NO when it is shown already.
    bool SetText(Look look);

    std::array<QLabel*, 4> m_texts{};
    std::array<std::optional<QFont>, 4> m_fonts;
    Look m_shown = Look::Up;
    bool m_mouseEntered = false;
    bool m_mousePressed = false;
};
