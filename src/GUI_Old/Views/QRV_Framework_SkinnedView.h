// A view that draws a skin image (and follows its size) or a background colour, and decides which clicks
// it takes. The content of custom and multiskin windows, and the "View" of GUI plists.
//
// Clicks: a view with "Block Clicks" takes every click within its frame itself (its subviews get none);
// one with "Block Clickthrough" swallows the clicks on its surface, so they neither reach what lies
// behind nor move the window; any other view passes its clicks on to its container, and only a view with
// an image tells its double-click delegate of left double-clicks.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QVariant>
#include <QtGui/QColor>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

class QRV_Framework_SkinnedView;

// Told of a skinned view's left double-clicks.
class QRV_Framework_SkinnedView_DoubleClickDelegate {
public:
    virtual ~QRV_Framework_SkinnedView_DoubleClickDelegate() = default;
    virtual void QRV_Framework_SkinnedView_DoubleClick(QRV_Framework_SkinnedView* view) = 0;
};

class QRV_Framework_SkinnedView : public QWidget {
    Q_OBJECT
public:
    explicit QRV_Framework_SkinnedView(QWidget* parent = nullptr);
    ~QRV_Framework_SkinnedView() override;

    // A view of the size.
    static QRV_Framework_SkinnedView* QRV_Framework_SkinnedView_InitWithSize(const QSizeF& size);
    // A view showing the image (a QPixmap or the name of an image resource); nullptr when a named image
    // cannot be loaded.
    static QRV_Framework_SkinnedView* QRV_Framework_SkinnedView_InitWithImage(const QVariant& image);

    // Keeps the image and takes its size (the frame's origin stays).
    void QRV_Framework_SkinnedView_Change(const QPixmap& image);
    // An image or an image name; a name that does not load logs "Unable to load image: %@" (Error) and
    // answers NO, the view keeping its image.
    bool QRV_Framework_SkinnedView_ChangeImage(const QVariant& image);
    QPixmap QRV_Framework_SkinnedView_Image() const { return m_image; }
    // Kept for the next drawing; the view is not redrawn now.
    void QRV_Framework_SkinnedView_SetBackgroundColor(const QColor& color) { m_background = color; }
    QColor backgroundColor() const { return m_background; }

    // The delegate (not owned) must implement QRV_Framework_SkinnedView_DoubleClickDelegate to be told.
    void SetDoubleClickDelegate(QObject* delegate) { m_doubleClickDelegate = delegate; }
    QObject* doubleClickDelegate() const { return m_doubleClickDelegate.data(); }
    void SetBlockClicks(bool block);
    void SetBlockClickthrough(bool block) { m_blockClickthrough = block; }
    bool blocksClicks() const { return m_blockClicks; }
    bool blocksClickthrough() const { return m_blockClickthrough; }

    // Enables or disables the controls among the direct subviews (a skinned view passes it on by this
    // same rule, a scroll view to its document view, following nested scroll views); plain containers
    // and text views are skipped. The view itself stays enabled.
    void setEnabled(bool enabled);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    void blockChild(QObject* child);

    QPixmap m_image;
    QColor m_background;
    QPointer<QObject> m_doubleClickDelegate;
    bool m_blockClicks = false;
    bool m_blockClickthrough = false;
    // The subviews made deaf to the mouse by Block Clicks (and only those are given their ears back).
    QList<QPointer<QWidget>> m_blockedChildren;
};

// Whether the view has an enabled state of its own to set: skinned views and controls do; plain
// containers, scroll views, boxes, tab views and texts do not.
bool QRV_Framework_AnswersSetEnabled(const QWidget* view);
// Sets it when the view answers (a skinned view by its own rule); does nothing otherwise.
void QRV_Framework_SetEnabled(QWidget* view, bool enabled);
// As above, but a scroll view passes it to its document view, following nested scroll views.
void QRV_Framework_SetSubviewEnabled(QWidget* view, bool enabled);
