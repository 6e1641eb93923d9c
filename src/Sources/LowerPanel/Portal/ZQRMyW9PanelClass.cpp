/*
 * Offers three web links, either as clickable texts or as buttons, depending on the edition named
 * in the bundle. One table ties each link to its widgets, label, preference keys and fallback
 * address. Activating the panel rewrites the texts from the current preferences, and a mouse
 * filter on their editors finds the link under a click; buttons come in through GUIAction and look
 * up their address when pressed. On both paths only an http or https address with a host reaches
 * the browser.
 */
#include "Sources/LowerPanel/Portal/ZQRMyW9PanelClass.h"

#include "Core/KelvaroExtensions.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Sources/ZQRGUIFunctions.h"
#include "Sources/ZQRGlobals.h"
#include "System/QRV_Framework_LaunchBrowser.h"

#include <QtCore/QEvent>
#include <QtCore/QUrl>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QWidget>

namespace ZQRMyW9PanelLocal {

const QString kPanelView = QStringLiteral("MyW9 Panel");
const QString kPanelButton = QStringLiteral("Main ZezeV9 Button");
const QString kEditionKey = QStringLiteral("ZQR Edition");

// The rows must stay in the order of the Link values, because LinkAddress indexes the table with a
// Link and the loops cast their index back to one. The label and address numbers are string ids
// for QRV_Framework_GetString. The text and the button of a link may read different preferences;
// the first row uses one key for both.
const struct {
    const char* text;
    const char* button;
    int label;
    const char* textPreference;
    const char* buttonPreference;
    int address;
} kLinks[] = {
    {"Free Link", "FreeLinkButton", 289, "ZQR Free Units URL", "ZQR Free Units URL", 292},
    {"Packet Link", "PacketLinkButton", 290, "ZQR More Packages URL", "MoreLinkURLKey", 293},
    {"Roaming Link", "RoamingLinkButton", 291, "ZQR Roaming URL", "RoamingLinkURLKey", 294},
};

// The host test also turns away an address typed without a scheme, such as "example/page", which
// QUrl reads as a bare path. QUrl lowercases the scheme, so "HTTPS" passes as well.
bool webAddress(const QUrl& url) {
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

} // namespace ZQRMyW9PanelLocal
using namespace ZQRMyW9PanelLocal;

ZQRMyW9PanelClass::ZQRMyW9PanelClass() : ZQRPanelClass(kPanelView, kPanelButton) {
    // Only buttons that exist in the interface are grabbed, so a layout lacking some of them still
    // works.
    QStringList buttons;
    for (const auto& link : kLinks)
        if (ZQR_GUIObject<QObject>(QString::fromLatin1(link.button)))
            buttons << QString::fromLatin1(link.button);
    GrabGUIObjects(buttons, this);
    for (const auto& link : kLinks)
        if (auto* text = ZQR_GUIObject<QRV_Framework_GUI_TextView>(QString::fromLatin1(link.text))) {
            // An inert text lets clicks through; a link text takes them, on the editor that finds its links.
            text->setAttribute(Qt::WA_TransparentForMouseEvents, false);
            QWidget* surface = text->editor()->viewport();
            surface->setAttribute(Qt::WA_TransparentForMouseEvents, false);
            // Without tracking, moves arrive only while a mouse button is held, and the cursor
            // would not change over a link.
            surface->setMouseTracking(true);
            surface->installEventFilter(this);
        }
    ShowForm();
}

ZQRMyW9PanelClass::~ZQRMyW9PanelClass() = default;

// A missing or non-string value gives an empty name, which FormForEdition turns into Texts.
QString ZQRMyW9PanelClass::Edition() {
    const QVariant edition = QRV_Bundle::infoValue(kEditionKey);
    return edition.typeId() == QMetaType::QString ? edition.toString() : QString();
}

// Case is ignored, and an unknown or empty edition falls back to Texts, the form that needs
// LoadLinks.
ZQRMyW9PanelClass::Form ZQRMyW9PanelClass::FormForEdition(const QString& edition) {
    const QString name = edition.toLower();
    if (name == QLatin1String("marvesta")) return ButtonsWithoutRoaming;
    if (name == QLatin1String("ortavin")) return Buttons;
    return Texts;
}

// The preference wins when it holds a non-empty string; otherwise the localized string with the
// row's address id is used. The result is not checked here, so callers must pass it through
// webAddress before using it as a link.
QString ZQRMyW9PanelClass::LinkAddress(Link link, bool forButton) {
    const auto& row = kLinks[link];
    const QString key = QString::fromLatin1(forButton ? row.buttonPreference : row.textPreference);
    const QVariant value =
        QRV_Framework_Preferences ? QRV_Framework_Preferences->objectForKey(key) : QVariant();
    if (value.typeId() == QMetaType::QString && !value.toString().isEmpty()) return value.toString();
    return QRV_Framework_GetString(row.address);
}

// An address that fails webAddress leaves the label as plain text without an anchor. Both values
// go into one arg call, which fills the places in a single pass; with chained calls, a percent
// escape such as "%20" in the encoded address could be taken for a place marker.
QString ZQRMyW9PanelClass::LinkHTML(const QString& address, const QString& label) {
    const QUrl url(address, QUrl::StrictMode);
    if (!webAddress(url))
        return QStringLiteral("<HTML><p align=\"right\">%1</p></HTML>").arg(QRV_Framework_EscapeHTML(label));
    // The address is quoted and escaped, so that no character of a preference can end the attribute.
    return QStringLiteral("<HTML><p align=\"right\"><A HREF=\"%1\">%2</A></p></HTML>")
        .arg(QRV_Framework_EscapeHTML(url.toString(QUrl::FullyEncoded)), QRV_Framework_EscapeHTML(label));
}

void ZQRMyW9PanelClass::ShowForm() {
    // The form the edition does not use is not shown: dead buttons or empty texts would confuse.
    const Form form = FormForEdition(Edition());
    for (int index = 0; index < 3; ++index) {
        // In ButtonsWithoutRoaming the roaming row shows neither widget: its button is excluded
        // here and its text needs Texts. GUIAction repeats this condition, so the two must change
        // together.
        const bool buttons = form == Buttons || (form == ButtonsWithoutRoaming && index != Roaming);
        if (auto* text = ZQR_GUIObject<QWidget>(QString::fromLatin1(kLinks[index].text)))
            text->setVisible(form == Texts);
        if (auto* button = ZQR_GUIObject<QWidget>(QString::fromLatin1(kLinks[index].button)))
            button->setVisible(buttons);
    }
}

// The texts are filled before the base class activates the panel, and again on each activation, so
// a changed preference shows the next time.
void ZQRMyW9PanelClass::MakeActive() {
    if (FormForEdition(Edition()) == Texts) LoadLinks();
    ZQRPanelClass::MakeActive();
}

void ZQRMyW9PanelClass::LoadLinks() {
    for (int index = 0; index < 3; ++index) {
        auto* view = ZQR_GUIObject<QRV_Framework_GUI_TextView>(QString::fromLatin1(kLinks[index].text));
        if (!view) continue;
        const QString html =
            LinkHTML(LinkAddress(Link(index), false), QRV_Framework_GetString(kLinks[index].label));
        view->QRV_Framework_GUI_TextView_SetHTML(html.toUtf8());
        // The flags are added to those already set; link access by mouse is what makes the anchors
        // usable.
        view->setTextInteractionFlags(view->textInteractionFlags() | Qt::TextSelectableByMouse |
                                      Qt::LinksAccessibleByMouse);
    }
}

// Handles moves and releases over the link texts' viewports and passes other events to the base
// class. The form is not checked, since hidden texts get no mouse events.
bool ZQRMyW9PanelClass::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonRelease && event->type() != QEvent::MouseMove)
        return ZQRPanelClass::eventFilter(watched, event);
    for (const auto& link : kLinks) {
        auto* text = ZQR_GUIObject<QRV_Framework_GUI_TextView>(QString::fromLatin1(link.text));
        // The hasEditor test comes before the viewport is asked for, so a text without an editor
        // is skipped.
        if (!text || !text->hasEditor() || watched != text->viewport()) continue;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QString anchor = text->editor()->anchorAt(mouse->position().toPoint());
        // A move only sets the cursor; returning false lets the editor still handle it, for
        // instance to extend a selection.
        if (event->type() == QEvent::MouseMove) {
            text->viewport()->setCursor(anchor.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
            return false;
        }
        // A release beside a link or with another button goes on to the editor. A left release on
        // a link is consumed below, even when its address is refused.
        if (mouse->button() != Qt::LeftButton || anchor.isEmpty()) return false;
        // The anchor is checked again here, independently of the check made when LinkHTML built
        // the text.
        const QUrl url(anchor, QUrl::StrictMode);
        if (webAddress(url)) QRV_Framework_Launch_Browser(url);
        return true;
    }
    return ZQRPanelClass::eventFilter(watched, event);
}

// Reads the button's preference at the moment of the click, so no reload is needed after a change.
void ZQRMyW9PanelClass::Open(Link link) {
    const QUrl url(LinkAddress(link, true), QUrl::StrictMode);
    // Only web pages open; anything else (a file, a program's scheme) is refused.
    if (!webAddress(url)) {
        QRV_Log(QRV_Log_Error, "Not a web address: \"%@\"", url.toString());
        return;
    }
    QRV_Framework_Launch_Browser(url);
}

void ZQRMyW9PanelClass::GUIAction(QObject* sender) {
    if (!sender) return;
    if (sender == ZQR_GUIObject<QObject>(kPanelButton)) {
        MakeActive();
        return;
    }
    // The form is tested again on a click, so a button that ShowForm has hidden opens nothing even
    // if its action arrives.
    const Form form = FormForEdition(Edition());
    for (int index = 0; index < 3; ++index) {
        if (sender != ZQR_GUIObject<QObject>(QString::fromLatin1(kLinks[index].button))) continue;
        if (form == Buttons || (form == ButtonsWithoutRoaming && index != Roaming)) Open(Link(index));
        return;
    }
}
