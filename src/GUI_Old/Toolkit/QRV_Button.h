// The toolkit's button, after the system button it stands in for: a button type (momentary, toggle,
// switch, radio, ...), a border and bezel drawn by the Qt style, an image and an alternate image, a
// plain or attributed title, transparency, and target and action (sent on a click). The skinned
// buttons of the framework derive from it. Main thread only.
#pragma once

#include "GUI_Old/Toolkit/QRV_FitsContent.h"
#include "GUI_Old/Toolkit/QRV_TargetAction.h"
#include "Widgets/QRV_AttributedString.h"

#include <QtGui/QColor>
#include <QtGui/QPixmap>
#include <QtWidgets/QAbstractButton>

#include <optional>

class QRV_Button : public QAbstractButton, public QRV_TargetAction, public QRV_FitsContent {
    Q_OBJECT
public:
    // The system's button types; the numbers are the system's.
    enum ButtonType {
        MomentaryLight = 0,
        PushOnPushOff = 1,
        Toggle = 2,
        Switch = 3,
        Radio = 4,
        MomentaryChange = 5,
        OnOff = 6,
        MomentaryPushIn = 7,
    };
    // The bezels the descriptions use; the numbers are the system's.
    enum BezelStyle { Rounded = 1, RegularSquare = 2, TexturedSquare = 8, RoundedDisclosure = 14 };
    enum ImagePosition {
        NoImage = 0,
        ImageOnly = 1,
        ImageLeft = 2,
        ImageRight = 3,
        ImageBelow = 4,
        ImageAbove = 5,
        ImageOverlaps = 6
    };

    explicit QRV_Button(QWidget* parent = nullptr);
    ~QRV_Button() override;

    void setButtonType(ButtonType type);
    ButtonType buttonType() const { return m_type; }
    void setBordered(bool bordered);
    bool isBordered() const { return m_bordered; }
    void setBezelStyle(int bezel);
    int bezelStyle() const { return m_bezel; }
    // A border only while the mouse is inside.
    void setShowsBorderOnlyWhileMouseInside(bool shows);

    virtual void setImage(const QPixmap& image);
    QPixmap image() const { return m_image; }
    virtual void setAlternateImage(const QPixmap& image);
    QPixmap alternateImage() const { return m_alternateImage; }
    void setImagePosition(ImagePosition position);
    ImagePosition imagePosition() const { return m_imagePosition; }
    void setImageDimsWhenDisabled(bool dims);

    // The title is kept apart from QAbstractButton's text, whose setter would turn an "&" into a
    // mnemonic and replace the key equivalent.
    void setTitle(const QString& title);
    QString title() const { return m_title; }
    // Replaces the plain title; the text of the attributed title becomes the plain one too.
    void setAttributedTitle(const QRV_AttributedString& title);
    const std::optional<QRV_AttributedString>& attributedTitle() const { return m_attributedTitle; }

    void setTransparent(bool transparent);
    bool isTransparent() const { return m_transparent; }
    virtual void setRefusesFirstResponder(bool refuses);
    bool refusesFirstResponder() const { return m_refusesFirstResponder; }
    // The background of the button's face.
    void setCellBackgroundColor(const QColor& color);
    QColor cellBackgroundColor() const { return m_cellBackground; }
    // The window's main answer (OK, Join, Switch): drawn in the accent colour, the others on white.
    void setEmphasized(bool emphasized);
    bool isEmphasized() const { return m_emphasized; }

    // 1 on, 0 off (only buttons of a type with a state keep it).
    void setState(int state) { setChecked(state != 0); }
    int state() const { return isChecked() ? 1 : 0; }

    // The image drawn now (alternate while pressed or on, as the type says).
    QPixmap currentImage() const;
    // Takes the size the title and image need; the frame's origin stays.
    void sizeToFit() override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool showsAlternate() const;
    QSize titleSize() const;
    void drawTitle(QPainter& painter, const QRect& area, const QColor& color = QColor()) const;
    // The skin's own face of a text button without an image (a push button or a text-only square);
    // false when the style draws the button.
    bool paintSkinnedFace(QPainter& painter);

    ButtonType m_type = MomentaryPushIn;
    bool m_bordered = true;
    int m_bezel = Rounded;
    bool m_borderWhileMouseInside = false;
    bool m_mouseInside = false;
    QPixmap m_image;
    QPixmap m_alternateImage;
    ImagePosition m_imagePosition = ImageOverlaps;
    bool m_dimsWhenDisabled = false;
    QString m_title;
    std::optional<QRV_AttributedString> m_attributedTitle;
    bool m_transparent = false;
    bool m_refusesFirstResponder = false;
    QColor m_cellBackground;
    bool m_emphasized = false;
};
