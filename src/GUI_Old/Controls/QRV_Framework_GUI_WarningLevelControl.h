// A bar for choosing two ordered warning levels on one scale: the bar is drawn in three images (below
// the first level, between the levels, above the second), the first level's handle stands above the bar
// and the second's below it, with optional labels from a delegate beside each handle and optional labels
// at the two ends. The user drags a handle, clicks beside it to make it jump, or moves it with the arrow
// keys; each change is sent as the control's action on a later pass of the event loop.
//
// Built from its GUI plist element ("WarningLevel"): the keys are read from the element directly, without
// a platform prefix. Geometry inside the control is kept upward (origin bottom-left) like every frame of
// the toolkit and converted only for drawing and for the mouse (QRV_Geometry). Main thread only.
#pragma once

#include "GUI_Old/Toolkit/QRV_TargetAction.h"

#include <QtCore/QRectF>
#include <QtCore/QVariantMap>
#include <QtGui/QFont>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <optional>

class QRV_Framework_GUI_WarningLevelControl;

// Supplies the texts beside the handles. Either operation may answer nothing.
class QRV_Framework_GUI_WarningLevelDelegate {
public:
    virtual ~QRV_Framework_GUI_WarningLevelDelegate() = default;
    // tick is 1 or 2.
    virtual std::optional<QString> shortLabelForValue(QRV_Framework_GUI_WarningLevelControl* control,
                                                      int tick, double value) {
        return std::nullopt;
    }
    virtual std::optional<QString> longLabelForValue(QRV_Framework_GUI_WarningLevelControl* control, int tick,
                                                     double value) {
        return std::nullopt;
    }
};

class QRV_Framework_GUI_WarningLevelControl : public QWidget, public QRV_TargetAction {
    Q_OBJECT
public:
    explicit QRV_Framework_GUI_WarningLevelControl(QWidget* parent = nullptr);
    ~QRV_Framework_GUI_WarningLevelControl() override;

    // The control of the element, 100 x 100.
    static QRV_Framework_GUI_WarningLevelControl* InitWithPList(const QVariantMap& element);

    // The scale; max must lie above min. The handles stay where they are and no action is sent.
    void SetMin(double min, double max);
    // Both handles at once (second not below first), unclamped and without an action.
    void SetFirst(double first, double second);
    // One handle, clamped to [min, the other handle] (or [the other handle, max]); sends the action.
    void SetTick1(double value);
    void SetTick2(double value);
    double GetFirst() const { return m_tick1; }
    double GetSecond() const { return m_tick2; }
    double minimum() const { return m_min; }
    double maximum() const { return m_max; }

    // Not owned; setting it lays the control out again.
    void setDelegate(QRV_Framework_GUI_WarningLevelDelegate* delegate);
    QRV_Framework_GUI_WarningLevelDelegate* delegate() const { return m_delegate; }

    // Where the bar lies, upward in the control; the handle the keyboard moves (1 or 2); the handle held
    // by the mouse (0 for none).
    QRectF barRect() const {
        ensureLayout();
        return m_barRect;
    }
    int responderTick() const { return m_responderTick; }
    int grabbedTick() const { return m_clickTick; }
    // The x of a value on the bar, and the value at an x relative to the bar's left end (clamped).
    double xForValue(double value) const;
    double valueForX(double x) const;
    QFont labelFont() const {
        ensureLayout();
        return m_labelFont;
    }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Laid out again whenever the size has changed since (Qt tells a hidden view of no resize).
    void ensureLayout() const;
    void layoutBar() const;
    double labelWidthForValue(double value) const;
    double textWidth(const QString& text) const;
    void moveTick(int tick, double x, double offset);
    void changed();
    double drawnValue(double value) const;
    void drawTickLabels(class QPainter& painter, int tick) const;
    QPointF upward(const QPointF& qtPoint) const;

    double m_tickStringDistance = 5.0;
    double m_labelStringDistance = 5.0;
    QRV_Framework_GUI_WarningLevelDelegate* m_delegate = nullptr;
    int m_clickTick = 0;
    double m_clickOffset = 0;
    mutable QRectF m_barRect;
    mutable QFont m_labelFont;
    mutable QSize m_laidOutSize{-1, -1};
    QPixmap m_barLeft, m_barMiddle, m_barRight, m_tick1Image, m_tick2Image;
    double m_min = 0, m_max = 1, m_tick1 = 0.5, m_tick2 = 0.75;
    QString m_minLabel, m_maxLabel;
    int m_responderTick = 1;
    double m_deltaNormal = 0.01, m_deltaShift = 0.1;
};
