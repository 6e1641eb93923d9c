// Views that can take the size their content needs (the system's "size to fit"); the builder sizes such
// a view this way when its description gives no valid size.
#pragma once

class QRV_FitsContent {
public:
    virtual ~QRV_FitsContent() = default;
    virtual void sizeToFit() = 0;
};
