// A speech bubble: a rounded rectangle with a triangular tip on its left or right side, holding a content
// view in its body beside the tip. Built from its GUI plist element (its "Contents" are built into the
// content view); every key is read without the platform prefix. The SMS conversation derives its
// message bubbles from it.
#pragma once

#include "GUI_Old/Builder/QRV_Framework_GUIObjects.h"
#include "GUI_Old/Toolkit/QRV_PlacesSubviews.h"

#include <QtCore/QPointer>
#include <QtCore/QSizeF>
#include <QtCore/QVariantMap>
#include <QtGui/QColor>
#include <QtGui/QPainterPath>
#include <QtWidgets/QWidget>

class QRV_Framework_BubbleBox : public QWidget, public QRV_PlacesSubviews {
    Q_OBJECT
public:
    explicit QRV_Framework_BubbleBox(QWidget* parent = nullptr);
    ~QRV_Framework_BubbleBox() override;

    // "Color" (default black), "Corner Radius" (5), "Line Width" (1), "Tip Size" (10 by 10), "Lower Fill
    // Height" (0), "Right Tip" (NO), "Background Color" (none), then "Size" and "Contents".
    static QRV_Framework_BubbleBox* InitWithPList(const QVariantMap& element,
                                                  const QRV_Framework_GUIObjectsRef& objects);

    // Made on first use: an empty view of 1 by 1.
    QWidget* contentView();
    // The old content view leaves the bubble, hidden and without parent: it belongs to the caller from
    // then on. The new one is placed beside the tip.
    void setContentView(QWidget* view);

    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    // No colour: the inside is not filled.
    void setBackgroundColor(const QColor& color);
    QColor backgroundColor() const { return m_backgroundColor; }
    void setRightTip(bool rightTip);
    bool rightTip() const { return m_rightTip; }
    double cornerRadius() const { return m_cornerRadius; }
    double lineWidth() const { return m_lineWidth; }
    QSizeF tipSize() const { return m_tipSize; }
    double lowerFillHeight() const { return m_lowerFillHeight; }

    // The outline in the bubble's own upward coordinates (origin bottom-left), mirrored for a left tip.
    QPainterPath bubblePath() const;

    void placeSubviews() override;

protected:
    // What InitWithPList does, for a subclass that makes the instance itself.
    void InitFromPList(const QVariantMap& element, const QRV_Framework_GUIObjectsRef& objects);
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QColor m_color = Qt::black;
    double m_cornerRadius = 5.0;
    double m_lineWidth = 1.0;
    QSizeF m_tipSize{10, 10};
    double m_lowerFillHeight = 0;
    bool m_rightTip = false;
    QColor m_backgroundColor;
    QPointer<QWidget> m_contentView;
};
