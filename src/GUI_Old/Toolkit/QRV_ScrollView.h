// The toolkit's scroll view: a border, scrollers shown always, never or when needed, and a document
// view. A document that scrolls by itself (a table, a text view) fills the scroll view and takes the
// scroller settings; any other document keeps its own size and is scrolled by the scroll view.
#pragma once

#include <QtWidgets/QScrollArea>

class QRV_ScrollView : public QScrollArea {
    Q_OBJECT
public:
    enum BorderType { NoBorder = 0, LineBorder = 1, BezelBorder = 2, GrooveBorder = 3 };

    explicit QRV_ScrollView(QWidget* parent = nullptr);
    ~QRV_ScrollView() override;

    void setBorderType(BorderType type);
    BorderType borderType() const { return m_border; }
    void setHasVerticalScroller(bool has);
    void setHasHorizontalScroller(bool has);
    void setAutohidesScrollers(bool autohides);

    // The scroll view takes the document (and its ownership); nullptr removes it.
    void setDocumentView(QWidget* view);
    QWidget* documentView() const { return widget(); }

private:
    void applyScrollers();

    BorderType m_border = NoBorder;
    bool m_vertical = false;
    bool m_horizontal = false;
    bool m_autohides = false;
};
