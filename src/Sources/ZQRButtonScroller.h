// The scroller of the panel button strip: the strip lies in "Main Button Scrollview", and the two arrow
// buttons beside it scroll it 2 points per repetition, 60 repetitions a second while held. While the whole
// strip fits its view the arrows would do nothing: they are hidden then.
#pragma once

#include "Widgets/QRV_Framework_GUIHelpers.h"

class ZQRButtonScroller : public QRV_Framework_GUIOwner {
    Q_OBJECT
public:
    ZQRButtonScroller();
    ~ZQRButtonScroller() override;
    void SetupButton(const QString& name);
    void GUIAction(QObject* sender) override;

private:
    // Shows the arrows while there is something to scroll.
    void UpdateArrows();
};
