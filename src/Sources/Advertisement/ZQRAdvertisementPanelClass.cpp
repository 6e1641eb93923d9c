/*
 * Shows an advertisement image or an operator's page in a panel that extends the main window to
 * the right, with one panel for the extended view and one for the mini view. The slide buttons,
 * new advertisement data and ShowPage write the open state into the root storage, and the
 * notification then moves the panel of the active view. A page link takes precedence over the
 * advertisement record. Content, link and buttons must be set before the open state is written,
 * because the opening methods read them. A modem connection coming up starts the fetch of a new
 * advertisement.
 */
#include "Sources/Advertisement/ZQRAdvertisementPanelClass.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage.h"
#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/Toolkit/QRV_ImageView.h"
#include "GUI_Old/Views/QRV_Framework_Embedded_WebView.h"
#include "GUI_Old/Windows/QRV_Framework_MultipartWindow.h"
#include "Modules/QRV_Framework_Connect_Keys.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Sources/Advertisement/ZQRAdvertisementLoaderClass.h"
#include "Sources/QRV_Project.h"
#include "Sources/Requesters/ZQRSpecialSMS.h"
#include "Sources/ZQRGUIFunctions.h"
#include "Sources/ZQRGlobals.h"
#include "System/QRV_Framework_LaunchBrowser.h"

#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>

namespace {

const QString advModems = QStringLiteral("/Modems");
const QString advCurrentModemChanged = QStringLiteral("Current Modem Changed");
const QString advExtendedMainView = QStringLiteral("Extended Main View");
const QString advMiniMainView = QStringLiteral("Mini Main View");

// GUI object names.
const QString advMainPanel = QStringLiteral("Main Advertisement panel");
const QString advMiniPanel = QStringLiteral("Mini Advertisement panel");
const QString advMainImage = QStringLiteral("Main Advertisement Panel: Image");
const QString advMiniImage = QStringLiteral("Mini Advertisement Panel: Image");
const QString advMainWebView = QStringLiteral("Web Browser View");
const QString advMiniWebView = QStringLiteral("Mini Web Browser View");
const QString advSlideRight = QStringLiteral("add slide right");
const QString advSlideLeft = QStringLiteral("add slide left");
const QString advMiniSlideRight = QStringLiteral("mini:add slide right");
const QString advMiniSlideLeft = QStringLiteral("mini:add slide left");
const QString advSwitchToMini = QStringLiteral("SwitchToMiniVersion");
const QString advSwitchToMain = QStringLiteral("SwitchToMainVersion");

QWidget* advView(const QString& name) {
    return ZQR_GUIObject<QWidget>(name);
}

void advSetHidden(const QString& name, bool hidden) {
    if (QWidget* view = advView(name)) view->setHidden(hidden);
}

bool advIsHidden(const QString& name) {
    // A missing view counts as hidden. isHidden looks at the view's own flag, so a button whose
    // parent is off the screen still reports whether it was hidden itself.
    const QWidget* view = advView(name);
    return !view || view->isHidden();
}

bool advIsConnectedProgress(const QVariant& value) {
    // A missing value or a text counts as not connected.
    if (!QRV::isNumber(value)) return false;
    const qint64 progress = QRV::toInt64(value, -1);
    return progress == 12 || progress == 13;
}

void advDisplayPage(const QString& webViewName, const QString& link) {
    if (auto* view = ZQR_GUIObject<QRV_HTMLView>(webViewName)) QRV_Framework_WebView_DisplayURL(view, link);
}

} // namespace

ZQRAdvertisementPanelClass::ZQRAdvertisementPanelClass() {
    InitGUI();
    GrabGUIObjects({advSwitchToMini, advSwitchToMain, advSlideRight, advSlideLeft, advMiniSlideLeft,
                    advMiniSlideRight, advMainImage, advMiniImage},
                   this);
    MakeSubscriptions();
    // The stored state starts at 0, in step with both panels being in.
    QRV_Framework_Root_Storage->setObject(QRV::number(0), ZQRAdvertisementPanelOpen_Key);
    GetAdvertisementLoader();
    // There is nothing to open yet, so both open buttons start hidden. New data or ShowPage must
    // show the main one again first, as OpenMainAdvertisement does nothing while it is hidden.
    advSetHidden(advSlideRight, true);
    advSetHidden(advMiniSlideRight, true);
    bMainAdsPanelOpened = false;
    bMiniAdsPanelOpened = false;
}

ZQRAdvertisementPanelClass::~ZQRAdvertisementPanelClass() = default;

void ZQRAdvertisementPanelClass::InitGUI() {
    for (const QString& name : {advMainImage, advMiniImage}) {
        if (auto* image = ZQR_GUIObject<QRV_ImageView>(name)) {
            // The offer keeps its proportions: the mini view's strip would squash it past reading.
            image->setImageScaling(QRV_ImageView::ScaleProportionallyUpOrDown);
            image->setTakesClicks(true);
        }
    }
    // The panel shows the operator's pages only, over https: whatever a page links, redirects or scripts
    // to stays within the operator's domains.
    QRV_Framework_PageRule rule;
    rule.domains = ZQRSpecialSMS::AllowedDomains();
    rule.httpsOnly = true;
    for (const QString& name : {advMainWebView, advMiniWebView})
        if (auto* view = ZQR_GUIObject<QRV_Framework_Embedded_WebView>(name)) view->setPageRule(rule);
}

void ZQRAdvertisementPanelClass::MakeSubscriptions() {
    // Dropping the old subscriptions first keeps a repeated call from delivering notifications
    // twice.
    Subscriptions.clear();
    Subscriptions.push_back(QRV_Framework_Root_Storage->Subscribe(ZQRAdvertisementPanelOpen_Key));
    Subscriptions.push_back(QRV_Framework_Root_Storage->Subscribe(ZQRAdvertisementData_Key));
    // A modem plugged in after start-up becomes the current one later: the panel follows the change, so
    // that its connections bring advertisements too.
    Subscriptions.push_back(
        QRV_Framework_Storage::Class_CreateNode(advModems)->Subscribe(advCurrentModemChanged));
    QRV_Framework_DivertSubscriptions(Subscriptions, this);
    // The subscription reports changes; a modem that is already the current one is picked up here.
    FollowCurrentModem();
}

void ZQRAdvertisementPanelClass::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef& node, const QString& element, const QVariant& value) {
    // One entry point receives the notifications of the root, the modem list and the followed
    // modem, so the node is checked along with the element name.
    if (!node || element.isNull()) return;
    if (node == QRV_Framework_Root_Storage) {
        if (element == ZQRAdvertisementPanelOpen_Key)
            PanelOpenChanged(value);
        else if (element == ZQRAdvertisementData_Key)
            AdvertisementDataChanged(value);
    } else if (element == advCurrentModemChanged && node->GetPath() == advModems) {
        FollowCurrentModem();
    } else if (element == QRV_Framework_Connect_Progress_Key && node == m_followedModem) {
        // The comparison with the followed modem drops a late notification from one that has been
        // replaced.
        ConnectionProgress(value);
    }
}

void ZQRAdvertisementPanelClass::FollowCurrentModem() {
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    // With the modem unchanged, the connected flag has to survive. Resetting it during a
    // connection would make the next progress value look like a new connection and start a second
    // fetch.
    if (modem == m_followedModem) return;
    m_progressSubscription.reset();
    m_followedModem = modem;
    // The flag belongs to one modem: cleared here, it lets the first connected value of the new
    // modem start a fetch.
    m_modemConnected = false;
    if (modem)
        m_progressSubscription =
            QRV_Framework_DivertSubscription(modem->Subscribe(QRV_Framework_Connect_Progress_Key), this);
}

void ZQRAdvertisementPanelClass::ConnectionProgress(const QVariant& value) {
    const bool connected = advIsConnectedProgress(value);
    // Progress 12 and 13 both say that the connection is up: one fetch per connection.
    if (connected && !m_modemConnected) GetAdvertisementLoader()->SendAdvertisementServerRequest();
    // Any other progress value arms the next fetch. For the sequence 12, 13, 5, 12 a fetch starts
    // at the first value and at the last.
    m_modemConnected = connected;
}

void ZQRAdvertisementPanelClass::PanelOpenChanged(const QVariant& value) {
    const bool open = QRV::toInt64(value) != 0;
    // The panel of the active view is the one that moves. When neither view is active, the stored
    // value changes and no panel follows.
    if (QRV_Project::ExtendedMainActive()) {
        if (open)
            OpenMainAdvertisement();
        else
            CloseMainAdvertisement();
    } else if (QRV_Project::MiniMainActive()) {
        if (open)
            OpenMiniAdvertisement();
        else
            CloseMiniAdvertisement();
    }
}

void ZQRAdvertisementPanelClass::AdvertisementDataChanged(const QVariant& value) {
    // Anything but a dictionary, such as an empty value, leaves the images and buttons as they
    // are.
    if (!QRV::isDictionary(value)) return;
    const QVariant data = value.toMap().value(ZQRAdvertisementObjectData_Key);
    QPixmap image;
    // A record without a usable image hands both views an empty pixmap.
    if (data.canConvert<QImage>()) image = QPixmap::fromImage(data.value<QImage>());
    for (const QString& name : {advMainImage, advMiniImage})
        if (auto* view = ZQR_GUIObject<QRV_ImageView>(name)) view->setImage(image);
    // The new advertisement takes the place of a page that is shown. The open button is shown in either
    // case: while the panel is out on the page, opening it again is what puts the image in its place.
    if (!PageLink().isNull()) QRV_Framework_Root_Storage->removeObjectForKey(ZQRLinkToOpenForSpecialSMS_Key);
    advSetHidden(advSlideRight, false);
    UpdateMiniOpenButton();
    // Written last: by now the page link is gone and the main open button is shown, which
    // OpenMainAdvertisement needs in order to choose the image and get past its check.
    QRV_Framework_Root_Storage->setObject(QRV::number(1), ZQRAdvertisementPanelOpen_Key);
}

void ZQRAdvertisementPanelClass::GUIAction(QObject* sender) {
    if (!sender) return;
    QRV_Log(QRV_Log_GUI, "%@", sender->objectName());
    const auto is = [sender](const QString& name) { return sender == ZQR_GUIObject<QObject>(name); };
    if (is(advSwitchToMini)) {
        const bool open =
            QRV::toInt64(QRV_Framework_Root_Storage->objectForKey(ZQRAdvertisementPanelOpen_Key));
        // The panel is closed while the old view is current, so the window is back to its plain
        // width before the configuration changes. Both panels are moved directly here; the stored
        // open state keeps its value across the switch.
        if (open) CloseMainAdvertisement();
        SwitchWindowTo(advMiniMainView);
        if (open) OpenMiniAdvertisement();
    } else if (is(advSwitchToMain)) {
        const bool open =
            QRV::toInt64(QRV_Framework_Root_Storage->objectForKey(ZQRAdvertisementPanelOpen_Key));
        if (open) CloseMiniAdvertisement();
        SwitchWindowTo(advExtendedMainView);
        if (open) OpenMainAdvertisement();
    } else if (is(advSlideRight) || is(advMiniSlideRight)) {
        // Without a record or a page the state stays as it is, so it does not say open while the
        // panel has nothing to show.
        if (HasRecord() || !PageLink().isEmpty())
            QRV_Framework_Root_Storage->setObject(QRV::number(1), ZQRAdvertisementPanelOpen_Key);
    } else if (is(advSlideLeft) || is(advMiniSlideLeft)) {
        QRV_Framework_Root_Storage->setObject(QRV::number(0), ZQRAdvertisementPanelOpen_Key);
    } else if (is(advMainImage) || is(advMiniImage)) {
        const QVariant record = QRV_Framework_Root_Storage->objectForKey(ZQRAdvertisementData_Key);
        // A missing or malformed record converts to an empty map, which yields no link and so no
        // browser.
        const QVariant link = record.toMap().value(ZQRAdvertisingKey_URL);
        // The link comes from the advertisement server: the browser gets it only as a web address.
        if (QRV::isString(link) && !link.toString().isEmpty())
            QRV_Framework_Launch_Browser(QUrl(link.toString(), QUrl::StrictMode));
    }
}

void ZQRAdvertisementPanelClass::SwitchWindowTo(const QString& configuration) {
    QRV_Framework_MultipartWindow* window = QRV_Project::MainWindow();
    if (!window) return;
    window->QRV_Framework_MultipartWindow_SelectConfiguration(configuration);
    // The other size starts centred on the window's screen, so neither size opens partly off it.
    if (const QScreen* screen = window->screen()) {
        // The frame geometry includes the title bar, and move() places a window by that same outer
        // corner. On an available area of 1920 by 1040 at the origin, a frame of 800 by 600 goes
        // to 560, 220.
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

bool ZQRAdvertisementPanelClass::HasRecord() {
    return QRV::isDictionary(QRV_Framework_Root_Storage->objectForKey(ZQRAdvertisementData_Key));
}

QString ZQRAdvertisementPanelClass::PageLink() {
    // A null string means that no link is stored, an empty one that the stored text is empty. New
    // data removes the link in the second case too, while the opening methods treat both as no
    // page.
    const QVariant link = QRV_Framework_Root_Storage->objectForKey(ZQRLinkToOpenForSpecialSMS_Key);
    return QRV::isString(link) ? link.toString() : QString();
}

bool ZQRAdvertisementPanelClass::ShowsPageInMini() {
    return QRV::toInt64(QRV_Framework_Root_Storage->objectForKey(ZQRShowWebViewInMiniVersion_Key)) != 0;
}

bool ZQRAdvertisementPanelClass::MiniHasContent() {
    // A page suppresses the image even where the mini view may not show the page: with a record
    // stored, a link set and the mini flag at 0, the answer is false.
    return PageLink().isEmpty() ? HasRecord() : ShowsPageInMini();
}

void ZQRAdvertisementPanelClass::OpenMainAdvertisement() {
    const QString link = PageLink();
    // In the extended view the open button doubles as the state: hidden means that the panel is
    // already out or that nothing has been offered yet.
    if ((!HasRecord() && link.isEmpty()) || advIsHidden(advSlideRight)) return;
    advSetHidden(advSlideRight, true);
    if (!link.isEmpty()) {
        advSetHidden(advMainImage, true);
        advSetHidden(advMainWebView, false);
        advDisplayPage(advMainWebView, link);
    } else {
        advSetHidden(advMainImage, false);
        advSetHidden(advMainWebView, true);
    }
    // Content may change while the panel is out. The flag keeps the window from being widened a
    // second time.
    if (!bMainAdsPanelOpened) {
        OpenRightPanel(advView(advMainPanel));
        bMainAdsPanelOpened = true;
    }
}

void ZQRAdvertisementPanelClass::CloseMainAdvertisement() {
    // The reverse of the check on opening: a visible open button means that the panel is already
    // in.
    if ((!HasRecord() && PageLink().isEmpty()) || !advIsHidden(advSlideRight)) return;
    advSetHidden(advSlideRight, false);
    if (bMainAdsPanelOpened) {
        CloseRightPanel(advView(advMainPanel));
        bMainAdsPanelOpened = false;
    }
}

void ZQRAdvertisementPanelClass::OpenMiniAdvertisement() {
    // The button is hidden before the content check, so it also disappears when there is nothing
    // for the mini view. Unlike in the extended view, the button is not consulted here, and a
    // repeated call refreshes the content.
    advSetHidden(advMiniSlideRight, true);
    // Nothing to show (no record, or a page the mini view does not show): the panel stays in.
    if (!MiniHasContent()) return;
    const QString link = PageLink();
    if (link.isEmpty()) {
        advSetHidden(advMiniImage, false);
        advSetHidden(advMiniWebView, true);
    } else {
        advSetHidden(advMiniImage, true);
        advSetHidden(advMiniWebView, false);
        advDisplayPage(advMiniWebView, link);
    }
    if (!bMiniAdsPanelOpened) {
        OpenRightPanel(advView(advMiniPanel));
        bMiniAdsPanelOpened = true;
    }
}

void ZQRAdvertisementPanelClass::CloseMiniAdvertisement() {
    if (bMiniAdsPanelOpened) {
        CloseRightPanel(advView(advMiniPanel));
        bMiniAdsPanelOpened = false;
    }
    // Has to follow the clearing of the flag, which decides whether the button is shown.
    UpdateMiniOpenButton();
}

void ZQRAdvertisementPanelClass::UpdateMiniOpenButton() {
    // Shown while the mini panel is in and there is something it may show, whichever view is current:
    // the user may change to the mini view with the panel in.
    advSetHidden(advMiniSlideRight, bMiniAdsPanelOpened || !MiniHasContent());
}

void ZQRAdvertisementPanelClass::OpenRightPanel(QWidget* panel) {
    QRV_Framework_MultipartWindow* window = QRV_Project::MainWindow();
    // The window set comes from a file an update may replace: without a multipart main window there is
    // nothing to attach to (start-up has logged it).
    if (!window || !panel) return;
    // Both sizes are taken before the panel is attached. With a window 800 wide and a panel 200
    // wide, the panel is placed at x 800, just past the old edge, and the window grows to 1000 to
    // uncover it.
    const QRectF frame = QRV_Geometry::frame(window);
    const QSizeF size = QRV_Geometry::frame(panel).size();
    QRV_Geometry::addSubview(window->contentView(), panel);
    QRV_Geometry::setFrame(panel, QRectF(QPointF(frame.width(), 0), size));
    // Qt hides a widget when its parent changes, so it has to be shown explicitly.
    panel->show();
    QRV_Framework_SetWindowFrame(window,
                                 QRectF(frame.x(), frame.y(), frame.width() + size.width(), frame.height()));
    window->repaint();
}

void ZQRAdvertisementPanelClass::CloseRightPanel(QWidget* panel) {
    QRV_Framework_MultipartWindow* window = QRV_Project::MainWindow();
    if (!window || !panel) return;
    const QRectF frame = QRV_Geometry::frame(window);
    const double width = QRV_Geometry::frame(panel).width();
    // Hidden before it is detached, since a widget without a parent is a window of its own. Once
    // detached, the panel is no longer deleted along with the window's content.
    panel->hide();
    panel->setParent(nullptr);
    // Takes back what opening added: a window of 1000 with a panel of 200 returns to 800. The
    // position is kept.
    QRV_Framework_SetWindowFrame(window, QRectF(frame.x(), frame.y(), frame.width() - width, frame.height()));
    window->repaint();
}

// The width that the panels now out take up: 200 for one open panel of that width, 0 when both are
// in.
int ZQRAdvertisementPanelClass::OpenPanelWidth() const {
    int width = 0;
    if (bMainAdsPanelOpened)
        if (const QWidget* panel = advView(advMainPanel)) width += panel->width();
    if (bMiniAdsPanelOpened)
        if (const QWidget* panel = advView(advMiniPanel)) width += panel->width();
    return width;
}

ZQRAdvertisementLoaderClass* ZQRAdvertisementPanelClass::GetAdvertisementLoader() {
    // Made on first use and kept. The panel object owns the loader, so the returned pointer is
    // valid no longer than this object.
    if (!AdvLoader) AdvLoader = std::make_unique<ZQRAdvertisementLoaderClass>();
    return AdvLoader.get();
}

// Puts a page in place of the image. If showInMini is false while the mini view is active and its
// panel is in, the panel stays in and its button hidden, but the open state becomes 1, so a switch
// to the extended view opens the page there.
void ZQRAdvertisementPanelClass::ShowPage(const QString& link, const QString& userAgent, bool showInMini) {
    // The user agent is set before the open state is written, because opening the panel is what
    // loads the page.
    for (const QString& name : {advMainWebView, advMiniWebView})
        if (QObject* view = GUIObjects ? GUIObjects->object(name) : nullptr)
            view->setProperty("customUserAgent", userAgent);
    QRV_Framework_Root_Storage->setObject(QRV::number(showInMini ? 1 : 0), ZQRShowWebViewInMiniVersion_Key);
    // Shown even if the panel is already out: OpenMainAdvertisement gives up on a hidden button
    // and would leave the image standing instead of the page.
    advSetHidden(advSlideRight, false);
    QRV_Framework_Root_Storage->setObject(link, ZQRLinkToOpenForSpecialSMS_Key);
    // Reads the mini flag and the link, so both are stored before it.
    UpdateMiniOpenButton();
    QRV_Framework_Root_Storage->setObject(QRV::number(1), ZQRAdvertisementPanelOpen_Key);
}
