// The toolkit's box: a framed area with a content view that fills it. Primary and secondary boxes are
// drawn as rounded panels of the palette; a custom box draws its own fill colour, border colour, border
// width and corner radius.
#pragma once

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

class QRV_Box : public QWidget {
    Q_OBJECT
public:
    enum BoxType { Primary = 0, Secondary = 1, Custom = 4 };

    explicit QRV_Box(QWidget* parent = nullptr);
    ~QRV_Box() override;

    QWidget* contentView() const { return m_contentView.data(); }
    void setBoxType(BoxType type);
    BoxType boxType() const { return m_type; }
    void setBorderWidth(double width);
    double borderWidth() const { return m_borderWidth; }
    void setCornerRadius(double radius);
    double cornerRadius() const { return m_cornerRadius; }
    void setFillColor(const QColor& color);
    QColor fillColor() const { return m_fill; }
    void setBorderColor(const QColor& color);
    QColor borderColor() const { return m_border; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> m_contentView;
    BoxType m_type = Primary;
    double m_borderWidth = 1;
    double m_cornerRadius = 0;
    QColor m_fill;
    QColor m_border;
};
