// The debug badge: in debug builds, a transparent layer over a window of the GUI toolkit that shows
// "Do not\nrelease" diagonally in faint red, so that screenshots of a debug build are never mistaken
// for a release. It lets every mouse event through and stays above the window's other content.
#pragma once

#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtWidgets/QWidget>

class DebugWindow : public QWidget {
public:
    // The badge's geometry for a window content of the given size: the text view's size (the text
    // scaled to fill 80 percent of the width or height, whichever is reached first, plus 10 points) and
    // the counterclockwise angle in degrees at which the text view still fits the window (at most 45).
    struct Layout {
        double fontSize = 10;
        QSizeF textView;
        double angle = 0;
    };
    static Layout ComputeLayout(const QSizeF& content, const QSizeF& textAt10Points);

    explicit DebugWindow(QWidget* parent);

    static const QString Text;   // "Do not\nrelease"

    const Layout& layout() const { return m_layout; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void relayout();

    Layout m_layout;
};

// In a debug build, attaches a badge to the window (once); otherwise does nothing. Answers the badge.
DebugWindow* QRV_Framework_Window_AddDebugIndicator(QWidget* window);
