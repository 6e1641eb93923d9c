/*
 * Connects the named GUI objects of the main window to the choice between modem and WLAN. A click
 * on a picture, or on its label by way of the event filter, ends in GUIAction, which writes the
 * chosen interface to the root storage. The page is not turned there: the subscription made in the
 * constructor reports the stored value to InterfaceNotification, which picks the page. A change of
 * the active interface made elsewhere therefore turns the page in the same way. Objects are looked
 * up by name at each use, and one that is missing is skipped.
 */
#include "Sources/LowerPanel/Connection/ZQRConnectionPanelClass.h"

#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Views/QRV_Framework_SwitchView.h"
#include "Sources/Interface/ZQRInterface.h"
#include "Sources/Interface/ZQRModemClass.h"
#include "Sources/LowerPanel/Connection/Wlan/ZQRWlanConnectionClass.h"
#include "Sources/QRV_Project.h"
#include "Sources/SwitchButton.h"
#include "Sources/ZQRGlobals.h"

#include <QtCore/QEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QWidget>

namespace ZQRConnectionPanelLocal {

const QString kPanelView = QStringLiteral("Connection Panel");
const QString kPanelButton = QStringLiteral("Main Connection Button");
const QString kMobileInactiveImage = QStringLiteral("MobileInactiveImage");
const QString kWlanInactiveImage = QStringLiteral("WlanInactiveImage");
const QString kMiniMobileInactiveImage = QStringLiteral("MiniMobileInactiveImage");
const QString kMiniWlanInactiveImage = QStringLiteral("MiniWlanInactiveImage");
const QString kPanelSwitch = QStringLiteral("Connection Panel Switch");
const QString kMobileView = QStringLiteral("Mobile Connection View");
const QString kWifiView = QStringLiteral("Wifi Connection View");

// The labels beside the pictures, and the picture each stands for.
const struct {
    const char* label;
    // A reference to the name constant above, so a label click looks up the picture under the same
    // name that GUIAction compares with.
    const QString& picture;
} kPictureLabels[] = {
    {"Wlan Inactive Label", kWlanInactiveImage},
    {"Mobile Inactive Label", kMobileInactiveImage},
};

} // namespace ZQRConnectionPanelLocal
using namespace ZQRConnectionPanelLocal;

ZQRConnectionPanelClass::ZQRConnectionPanelClass() : ZQRPanelClass(kPanelView, kPanelButton) {
    m_wlanConnection = std::make_unique<ZQRWlanConnectionClass>(this);
    for (const QString& name :
         {kMobileInactiveImage, kWlanInactiveImage, kMiniMobileInactiveImage, kMiniWlanInactiveImage}) {
        QObject* picture = ZQR_GUIObject<QObject>(name);
        if (!picture) continue;
        // Target and action together route a click on the picture to GUIAction of this panel, with
        // the picture as the sender.
        QRV_Framework_GUI_SetTarget(picture, this);
        QRV_Framework_GUI_SetAction(picture, &QRV_Framework_GUIAction);
        if (auto* widget = qobject_cast<QWidget*>(picture)) widget->setCursor(Qt::PointingHandCursor);
    }
    // The labels look like links: they act like them.
    for (const auto& entry : kPictureLabels) {
        auto* label = ZQR_GUIObject<QRV_Framework_GUI_TextView>(QString::fromLatin1(entry.label));
        if (!label) continue;
        // An inert text lets clicks through to the page; this one takes them (on its viewport).
        label->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        // A scroll area receives its mouse events on the viewport, not on the frame, so the
        // attribute, the cursor and the filter all have to be set there as well.
        label->viewport()->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        label->viewport()->setCursor(Qt::PointingHandCursor);
        // The filter sits on the viewport, so eventFilter gets the viewport as the watched object
        // and must compare with that, not with the label.
        label->viewport()->installEventFilter(this);
    }
    // The subscription tells the present value at once, so the right page shows from the start.
    m_activeInterfaceSubscription = QRV_Framework_DivertSubscription_Selector(
        QRV_Framework_Root_Storage->Subscribe(ZQR_ActiveInterface_Key), this,
        &ZQRConnectionPanelClass::InterfaceNotification);
    CreateSwitchButton();
    CreateSwitchButtonMini();
}

// Defined here because the unique_ptr needs the complete ZQRWlanConnectionClass to delete it; the
// header only declares that class.
ZQRConnectionPanelClass::~ZQRConnectionPanelClass() = default;

// Tells the senders apart by comparing the pointer with the objects now registered under each
// name. The panel's own button only opens the panel; a full or mini picture picks an interface; a
// sender that matches none of them is ignored.
void ZQRConnectionPanelClass::GUIAction(QObject* sender) {
    if (!sender) return;
    std::shared_ptr<ZQRInterface> chosen;
    if (sender == ZQR_GUIObject<QObject>(kPanelButton)) {
        MakeActive();
        return;
    }
    if (sender == ZQR_GUIObject<QObject>(kMobileInactiveImage) ||
        sender == ZQR_GUIObject<QObject>(kMiniMobileInactiveImage))
        chosen = ZQRModem;
    else if (sender == ZQR_GUIObject<QObject>(kWlanInactiveImage) ||
             sender == ZQR_GUIObject<QObject>(kMiniWlanInactiveImage))
        chosen = ZQRWLAN;
    else
        return;
    // The global for the chosen interface can be null; then neither the storage nor the main
    // object is touched and the present interface stays active.
    if (!chosen) return;
    // This write is what reaches InterfaceNotification through the subscription. It does not
    // depend on ZQRMain, so the page can follow the choice even when there is no main object to
    // tell.
    QRV_Framework_Root_Storage->setObject(QRV::wrap(chosen), ZQR_ActiveInterface_Key);
    if (ZQRMain) ZQRMain->SetActiveInterface(chosen, QString());
}

// Turns a left-button release on a label's viewport into the action of its picture. Everything
// else goes on to the base class, so presses, moves and other buttons keep their usual handling.
bool ZQRConnectionPanelClass::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonRelease) return ZQRPanelClass::eventFilter(watched, event);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    auto* label = qobject_cast<QWidget*>(watched);
    // Position and rectangle are both in the viewport's own coordinates. A press that is dragged
    // off before the release does not count: on a viewport 80 pixels wide, a release at x = 95
    // falls outside and changes nothing.
    if (mouse->button() != Qt::LeftButton || !label || !label->rect().contains(mouse->position().toPoint()))
        return ZQRPanelClass::eventFilter(watched, event);
    for (const auto& entry : kPictureLabels)
        if (auto* text = ZQR_GUIObject<QRV_Framework_GUI_TextView>(QString::fromLatin1(entry.label));
            text && watched == text->viewport()) {
            if (QObject* picture = ZQR_GUIObject<QObject>(entry.picture)) GUIAction(picture);
            // The release is consumed even when the picture is missing, so the text view does not
            // handle it as well.
            return true;
        }
    return ZQRPanelClass::eventFilter(watched, event);
}

void ZQRConnectionPanelClass::InterfaceNotification(const QRV_Framework_StorageRef& node,
                                                    const QString& element, const QVariant& value) {
    // Reacts only to the active interface key of the root storage; other nodes and keys are
    // ignored.
    if (node != QRV_Framework_Root_Storage || element != ZQR_ActiveInterface_Key) return;
    const auto interface = QRV::objectAs<ZQRInterface>(value);
    auto* pages = ZQR_GUIObject<QRV_Framework_SwitchView>(kPanelSwitch);
    // Without an interface in the value, or without the switch view, the page on show is left as
    // it is. The same holds below for an interface that is neither modem nor WLAN.
    if (!interface || !pages) return;
    if (interface->InterfaceType() == ZQRInterface::TypeModem) {
        if (auto* page = ZQR_GUIObject<QWidget>(kMobileView))
            pages->QRV_Framework_SwitchView_DisplayView(page);
    } else if (interface->InterfaceType() == ZQRInterface::TypeWLAN) {
        if (auto* page = ZQR_GUIObject<QWidget>(kWifiView)) pages->QRV_Framework_SwitchView_DisplayView(page);
    }
}

void ZQRConnectionPanelClass::CreateSwitchButton() {
    CreateSwitch(QStringLiteral("SliderSwitch Background View"), QStringLiteral("Switch Button View"),
                 QStringLiteral("SliderSwitch"), QStringLiteral("Switch Modem-Wifi Button"));
}

void ZQRConnectionPanelClass::CreateSwitchButtonMini() {
    CreateSwitch(QStringLiteral("Mini SliderSwitch Background View"),
                 QStringLiteral("Mini Switch Button View"), QStringLiteral("Mini SliderSwitch"),
                 QStringLiteral("Mini Switch Modem-Wifi Button"));
}

// Builds one sliding switch for either window. All checks come before the button is created, so a
// missing view or objects list leaves no half-built switch behind. The button becomes a child of
// the host view but takes its frame from the background view.
void ZQRConnectionPanelClass::CreateSwitch(const QString& background, const QString& host,
                                           const QString& track, const QString& name) {
    auto* backgroundView = ZQR_GUIObject<QWidget>(background);
    auto* hostView = ZQR_GUIObject<QWidget>(host);
    auto* trackView = ZQR_GUIObject<QWidget>(track);
    if (!backgroundView || !hostView || !trackView || !GUIObjects) return;
    // The host view owns the switch; the objects list names it for the interface objects.
    auto* button = new SwitchButton;
    QRV_Geometry::addSubview(hostView, button);
    QRV_Geometry::setFrame(button, QRV_Geometry::frame(backgroundView));
    button->setButtonType(QRV_Button::MomentaryChange);
    button->SetTrackView(trackView, SwitchButton::Left);
    GUIObjects->insert(name, button);
}

void ZQRConnectionPanelClass::PanelActive() {
    // The base class handles the activation first; the WLAN page hears of it afterwards.
    ZQRPanelClass::PanelActive();
    if (m_wlanConnection) m_wlanConnection->PanelActive();
}
