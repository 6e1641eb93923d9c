// Views that place their subviews themselves whenever their size changes (a speech bubble keeps its
// content beside its tip); the geometry helper asks such a view instead of re-placing its children.
#pragma once

class QRV_PlacesSubviews {
public:
    virtual ~QRV_PlacesSubviews() = default;
    virtual void placeSubviews() = 0;
};
