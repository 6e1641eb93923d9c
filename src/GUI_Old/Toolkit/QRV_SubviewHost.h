// Views that take subviews in a way of their own (a switch view keeps them as pages); the builder adds
// children to such a view through it instead of placing them plainly.
#pragma once

class QWidget;

class QRV_SubviewHost {
public:
    virtual ~QRV_SubviewHost() = default;
    virtual void addSubview(QWidget* view) = 0;
};
