// The toolkit's window: a top-level widget with a content view that fills it, a style (title bar, close
// box, resizable, textured background), content size limits, a level, a background colour, an initial
// first responder, an optional key-view loop and an optional owner window (for questions and sheets). The
// window widget itself is the frame view: the content view and the objects built for the title bar are its
// children. Frames are y-up (QRV_Geometry); a window's frame is its content area on the screen (the title bar
// is the window manager's). Windows are not destroyed when closed unless told so. Main thread only.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

class QRV_Window : public QWidget {
    Q_OBJECT
public:
    enum StyleMask : unsigned {
        Borderless = 0,
        Titled = 1 << 0,
        Closable = 1 << 1,
        Miniaturizable = 1 << 2,
        Resizable = 1 << 3,
        TexturedBackground = 1 << 8,
    };
    enum class Level { Normal, Floating };

    // A window of the content size with the style, and an empty content view.
    explicit QRV_Window(const QSizeF& contentSize = QSizeF(0, 0), unsigned styleMask = Titled | Closable);
    ~QRV_Window() override;

    unsigned styleMask() const { return m_styleMask; }
    void setStyleMask(unsigned styleMask);
    bool isResizable() const { return m_styleMask & Resizable; }

    QWidget* contentView() const { return m_contentView.data(); }
    // The new view fills the window; the old one is hidden and stays the window's child (its owner
    // decides about it).
    void setContentView(QWidget* view);

    QSize contentSize() const { return size(); }
    // Also when the window is hidden: the content view and its children are re-placed at once.
    void setContentSize(const QSizeF& size);
    // Limits of a resizable window's content (100 x 60 and 10000 x 10000 until set).
    void setContentMinSize(const QSizeF& size);
    void setContentMaxSize(const QSizeF& size);
    QSizeF contentMinSize() const { return m_minSize; }
    QSizeF contentMaxSize() const { return m_maxSize; }

    void setTitle(const QString& title) { setWindowTitle(title); }
    QString title() const { return windowTitle(); }
    void setLevel(Level level);
    Level level() const { return m_level; }
    // Makes this a question or sheet of the owner's window (nullptr: a window of its own again): a dialog
    // whose transient parent is the owner, so that a window manager keeps it above the owner and at the
    // owner's level at least (WM_TRANSIENT_FOR names the owner), and which is also kept in front itself
    // while the owner is. Asked again before each opening, it follows a change of the owner's level.
    void setOwnerWindow(QWidget* owner);
    QWidget* ownerWindow() const { return m_owner.data(); }
    void setReleasedWhenClosed(bool released) { setAttribute(Qt::WA_DeleteOnClose, released); }
    void setBackgroundColor(const QColor& color);
    QColor backgroundColor() const { return m_background; }

    // Gets the focus when the window is shown.
    void setInitialFirstResponder(QWidget* view) { m_initialFirstResponder = view; }
    QWidget* initialFirstResponder() const { return m_initialFirstResponder.data(); }
    // Tab and Shift-Tab go round these views, in order, when one of them has the focus.
    void setKeyViewLoop(const QList<QWidget*>& views);
    QList<QWidget*> keyViewLoop() const;
    bool autorecalculatesKeyViewLoop() const { return m_keyViewLoop.isEmpty(); }

    // Closes the window as its close box would.
    void performClose() { close(); }

signals:
    // The content size changed (by the user or by the program).
    void didResize(QRV_Window* window);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void applyFlags();
    bool ownerKeptInFront() const;
    void attachToOwner();
    void applyLimits();
    void contentDidResize(int oldHeight);

    unsigned m_styleMask = 0;
    Level m_level = Level::Normal;
    QPointer<QWidget> m_owner;
    QPointer<QWidget> m_contentView;
    QPointer<QWidget> m_initialFirstResponder;
    QList<QPointer<QWidget>> m_keyViewLoop;
    QSizeF m_minSize{100, 60};
    QSizeF m_maxSize{10000, 10000};
    QColor m_background;
    QSize m_reportedSize;
};
