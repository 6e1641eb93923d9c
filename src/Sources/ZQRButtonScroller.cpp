#include "Sources/ZQRButtonScroller.h"

#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/Buttons/QRV_Framework_Button.h"
#include "GUI_Old/Toolkit/QRV_ScrollView.h"
#include "Sources/ZQRGUIFunctions.h"
#include "Sources/ZQRGlobals.h"

#include <QtWidgets/QScrollBar>

namespace {
const QString kScrollView = QStringLiteral("Main Button Scrollview");
const QString kLeft = QStringLiteral("Main Button Scroller: Left");
const QString kRight = QStringLiteral("Main Button Scroller: Right");
// One step of a held arrow; the page of the strip is one panel button wide.
constexpr int kStep = 2;
constexpr int kPage = 57;
} // namespace

ZQRButtonScroller::ZQRButtonScroller() {
    if (auto* scroll = ZQR_GUIObject<QRV_ScrollView>(kScrollView)) {
        scroll->setBorderType(QRV_ScrollView::NoBorder);
        scroll->setAutoFillBackground(false);
        scroll->viewport()->setAutoFillBackground(false);
        // The strip lies on the window's background (a scroll area fills its document by default).
        if (QWidget* strip = scroll->documentView()) strip->setAutoFillBackground(false);
        scroll->setHasHorizontalScroller(true);
        scroll->setHasVerticalScroller(false);
        // The arrows scroll the strip; the bar itself shows only while the strip is wider than its view.
        scroll->setAutohidesScrollers(true);
        scroll->horizontalScrollBar()->setSingleStep(kStep);
        scroll->horizontalScrollBar()->setPageStep(kPage);
        scroll->viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
        connect(scroll->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { UpdateArrows(); });
    }
    SetupButton(kLeft);
    SetupButton(kRight);
    UpdateArrows();
}

ZQRButtonScroller::~ZQRButtonScroller() = default;

void ZQRButtonScroller::SetupButton(const QString& name) {
    auto* button = ZQR_GUIObject<QRV_Framework_Button>(name);
    if (button) button->ResizeImages();
    GrabGUIObjects({name}, this);
    if (!button) return;
    // Held down, the button repeats its action 60 times a second from the first moment.
    button->setAutoRepeat(true);
    button->setAutoRepeatDelay(0);
    button->setAutoRepeatInterval(16);
}

void ZQRButtonScroller::UpdateArrows() {
    auto* scroll = ZQR_GUIObject<QRV_ScrollView>(kScrollView);
    const bool scrolls = scroll && scroll->horizontalScrollBar()->maximum() > 0;
    for (const QString& name : {kLeft, kRight})
        if (auto* arrow = ZQR_GUIObject<QWidget>(name)) arrow->setHidden(!scrolls);
}

void ZQRButtonScroller::GUIAction(QObject* sender) {
    QRV_Log(QRV_Log_GUI, "%p", static_cast<const void*>(sender));
    auto* scroll = ZQR_GUIObject<QRV_ScrollView>(kScrollView);
    if (!scroll || !sender) return;
    QScrollBar* bar = scroll->horizontalScrollBar();
    if (sender == ZQR_GUIObject<QObject>(kLeft))
        bar->setValue(bar->value() - kStep);
    else if (sender == ZQR_GUIObject<QObject>(kRight))
        bar->setValue(bar->value() + kStep);
}
