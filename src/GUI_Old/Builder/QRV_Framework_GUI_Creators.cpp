// The registry of creators, and the creators of windows, containers and menus.
#include "GUI_Old/Builder/QRV_Framework_GUI_Creators.h"

#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_Log.h"
#include "Debugging/DebugWindow.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Attributes.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_CreatorKeys.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_PList.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Resizing.h"
#include "GUI_Old/Builder/QRV_Framework_Keys.h"
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/Toolkit/QRV_Box.h"
#include "GUI_Old/Toolkit/QRV_ScrollView.h"
#include "GUI_Old/Toolkit/QRV_TabView.h"
#include "GUI_Old/Views/QRV_Framework_GUI_Scrollview.h"
#include "GUI_Old/Views/QRV_Framework_SkinnedView.h"
#include "GUI_Old/Views/QRV_Framework_SwitchView.h"
#include "GUI_Old/Windows/QRV_Framework_CustomWindow.h"
#include "GUI_Old/Windows/QRV_Framework_MultipartWindow.h"
#include "GUI_Old/Windows/QRV_Framework_MultiskinWindow.h"
#include "GUI_Old/Windows/QRV_Framework_PopupWindow.h"
#include "GUI_Old/Windows/QRV_Framework_PositionSavingWindow.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Project/QRV_Framework_Application.h"

#include <QtCore/QHash>
#include <QtGui/QAction>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

using namespace QRV_SkinnedGUI;
using namespace QRV_CreatorKeys;

namespace {

// Maps the type word of a description to the function that builds it. Being a function-local
// static, the table exists before its first use, whichever source file asks first.
QHash<QString, QRV_Framework_GUI_Creator>& registry() {
    static QHash<QString, QRV_Framework_GUI_Creator> table;
    return table;
}

// Builds the description's "Contents" (a list of descriptions) into the container.
void buildContents(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description,
                   QWidget* container, const char* contentsKey = "Contents") {
    // The key is a parameter because a window builds a second list, "Frame", by the same path. A
    // value that is missing or no list builds nothing and reports nothing.
    const QVariant contents = key(description, contentsKey);
    if (QRV::isArray(contents)) QRV_Framework_CreateMyObjects(objects, contents.toList(), container);
}

// One description, made but not placed: the document of a scroll view, the view of a tab item.
QWidget* unplacedView(const QRV_Framework_GUIObjectsRef& objects, const QVariant& description) {
    // A missing description gives nullptr silently, so callers can pass an optional key straight
    // in. An object that turns out to be a window or no widget is reported and not returned. The
    // caller has to place the view it gets.
    if (!QRV::isDictionary(description)) return nullptr;
    QObject* object = CreateMyObject(objects, description.toMap());
    auto* view = qobject_cast<QWidget*>(object);
    if (object && (!view || qobject_cast<QRV_Window*>(view))) {
        QRV_Framework_SkinnedGUI_FormatError(QStringLiteral("Not a view"), description);
        return nullptr;
    }
    return view;
}

QString displayName() {
    const QString name = QRV_Framework_ApplicationInfo.DisplayName;
    return name.isEmpty() ? QGuiApplication::applicationDisplayName() : name;
}

// The fallback bar is made once and has no parent, so menus of later builds join those of earlier
// ones, and it is not deleted here.
QMenuBar* mainMenu() {
    if (auto* application = QRV_Framework_Application::shared()) return application->mainMenu();
    // Without the framework's application object (tools), menus go to a menu bar of the builder's own.
    static QMenuBar* const fallback = new QMenuBar;
    return fallback;
}

// The window steps shared by plain and custom windows, after the window exists.
void finishWindow(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description,
                  QRV_Window* window, bool resizable) {
    // "Normal" is accepted without a call and leaves the level as the window was created with. An
    // unknown level is reported, but the window is still finished.
    const QVariant level = key(description, "Level");
    if (level.isValid()) {
        if (QRV::equal(level, QStringLiteral("Floating")))
            window->setLevel(QRV_Window::Level::Floating);
        else if (!QRV::equal(level, QStringLiteral("Normal")))
            QRV_Framework_SkinnedGUI_FormatError(
                QStringLiteral("Window level other than Normal and Floating"), level);
    }
    // Pushed before the colour is read, so a "Window Background" inside the window's own
    // "Attributes" is found as well as one given directly. The pop has to follow the contents,
    // which inherit from this set, and precede the "Frame" objects, which must not.
    QRV_Framework_SkinnedGUI_PushAttributes(description);
    SetColorAttribute(description, QStringLiteral("Window Background"),
                      [window](const QColor& color) { window->setBackgroundColor(color); });
    buildContents(objects, description, window->contentView());
    QRV_Framework_SkinnedGUI_PopAttributes();

    const QString name = text(description, "Name");
    const QVariant screenshots = key(description, "Screenshots");
    // Screenshots are filed under the window's name, so a window without one has its entry left
    // out.
    if (!name.isEmpty() && screenshots.isValid()) objects->setScreenshots(name, screenshots);

    // Objects on the title bar see no window attributes.
    buildContents(objects, description, window, "Frame");

    if (resizable) QRV_Framework_NotificationObserver::shared()->observe(window);

    // Comes after both "Contents" and "Frame", since the chain may name objects from either.
    // Looking up a name declared in a deferred view builds that view now, so a chain reaching into
    // such a view gives up its late building.
    const QVariant tabchain = key(description, "Tabchain");
    if (QRV::isArray(tabchain)) {
        QList<QWidget*> loop;
        const QVariantList names = tabchain.toList();
        // Names that lead to no view are left out and the chain closes over the gap. With A and B
        // missing from A, B, C, the first is skipped silently, B is logged as index 1, and the
        // loop holds C alone, which also becomes the first responder.
        for (qsizetype index = 0; index < names.size(); ++index) {
            auto* view = qobject_cast<QWidget*>(objects->object(names[index].toString()));
            if (view) {
                loop.append(view);
            } else if (index > 0) {
                QRV_Log(QRV_Log_Error, "Tabchain index %d: \"%@\" doesn't exist", int(index), names[index]);
                QRV_Framework_SkinnedGUI_FormatError(QStringLiteral("Tabchain name without object"),
                                                     names[index]);
            }
        }
        window->setKeyViewLoop(loop);
        if (!loop.isEmpty()) window->setInitialFirstResponder(loop.first());
    }
    QRV_Framework_Window_AddDebugIndicator(window);
}

// Takes one modifier, compared exactly. Another word or a missing key leaves the object's mask as
// it is.
void applyKeyModifier(QObject* object, const QVariantMap& description) {
    const QString modifier = text(description, "KeyModifier");
    if (modifier == QLatin1String("Control"))
        QRV_Framework_Keys_SetModifierMask(object, QRV_ControlKeyMask);
    else if (modifier == QLatin1String("Command"))
        QRV_Framework_Keys_SetModifierMask(object, QRV_CommandKeyMask);
    else if (modifier == QLatin1String("Alternate"))
        QRV_Framework_Keys_SetModifierMask(object, QRV_AlternateKeyMask);
}

// A menu item for the description, added at the end of the container (the main menu or a submenu).
QAction* makeMenuItem(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description,
                      QWidget* container, bool topLevel) {
    // Calls itself for nested entries, each submenu being the container of its own items, so the
    // depth of the description is the depth of the menu. An entry without "Text" becomes a
    // separator. Each item is a child of its container and is destroyed with it.
    auto* item = new QAction(container);
    const QString title = localized(description, "Text");
    if (title.isNull()) {
        item->setSeparator(true);
    } else {
        item->setText(title);
        item->setObjectName(title);
    }
    // A top-level menu without a name still gets an entry in the dictionary; the item's address
    // keeps that name distinct among living items. Nested items get no such entry.
    if (topLevel && text(description, "Name").isEmpty())
        objects->insert(QRV_Format("[Autogenerated] %p", static_cast<const void*>(item)), item);
    const QVariant contents = key(description, "Contents");
    if (QRV::isArray(contents)) {
        auto* submenu = new QMenu(title, container);
        item->setMenu(submenu);
        // Nested items are made by direct recursion and not through CreateMyObject, so their
        // standard keys are applied here. The item being made leaves its own to its caller.
        // Entries that are no dictionary are skipped.
        for (const QVariant& entry : contents.toList()) {
            if (!QRV::isDictionary(entry)) continue;
            QAction* subitem = makeMenuItem(objects, entry.toMap(), submenu, false);
            ApplyStandardKeys(objects, subitem, entry.toMap());
        }
    }
    const QVariant keyText = key(description, "Key");
    if (QRV::isString(keyText)) QRV_Framework_Keys_SetKeyEquivalent(item, keyText.toString());
    applyKeyModifier(item, description);
    container->addAction(item);
    return item;
}

} // namespace

// Opens the helper of the unnamed namespace to the other creator files, so that buttons and menus
// can read "KeyModifier" alike.
void QRV_Framework_GUI_ApplyKeyModifier(QObject* object, const QVariantMap& description) {
    applyKeyModifier(object, description);
}

namespace QRV_GUICreators {

// Works out the style flags first, because a plain window takes them at construction, then makes
// the window and leaves level, contents, title-bar objects and tab chain to finishWindow. The
// "Closeable" check stands before any window exists, so refusing a bad value leaves nothing to
// clean up.
QObject* CreateWindow(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description) {
    unsigned style = QRV_Window::Titled | QRV_Window::Closable;
    if (!IsSubtype(description, QStringLiteral("Striped"))) style |= QRV_Window::TexturedBackground;
    const QVariant closeable = key(description, "Closeable");
    if (closeable.isValid()) {
        if (!QRV::isNumber(closeable)) {
            QRV_Framework_SkinnedGUI_FormatError(QStringLiteral("Closeable is not a number"), closeable);
            return nullptr;
        }
        if (!QRV::toBool(closeable)) style &= ~QRV_Window::Closable;
    }
    const QVariant minSize = key(description, "MinSize");
    const QVariant maxSize = key(description, "MaxSize");
    // The presence of either key makes the window resizable, whether or not its text parses as a
    // size.
    const bool resizable = minSize.isValid() || maxSize.isValid();
    if (resizable) style |= QRV_Window::Resizable;

    QRV_Window* window = nullptr;
    const QString skin = text(description, "SkinImage");
    // With a skin, the style flags and the "Size", "MinSize" and "MaxSize" values are not handed
    // to the window. The resizable answer still reaches finishWindow, which then has the window
    // observed.
    if (!skin.isNull()) {
        window = QRV_Framework_CustomWindow::QRV_Framework_CustomWindow_InitWithImage(
            skin, localized(description, "Title"));
        if (!window) return nullptr;
    } else {
        window = new QRV_Framework_PositionSavingWindow(QSizeF(0, 0), style);
        if (const auto size = QRV_Framework_GetSize(key(description, "Size"))) window->setContentSize(*size);
        const auto min = QRV_Framework_GetSize(minSize);
        const auto max = QRV_Framework_GetSize(maxSize);
        // One limit is enough, and the other is filled in: a "MinSize" of 300 x 200 alone allows
        // contents from 300 x 200 up to 10000 x 10000. When neither parses, no limits are set.
        if (min || max) {
            window->setContentMinSize(min.value_or(QSizeF(100, 60)));
            window->setContentMaxSize(max.value_or(QSizeF(10000, 10000)));
        }
        const QString title = localized(description, "Title");
        window->setTitle(title.isNull() ? displayName() : title);
    }
    finishWindow(objects, description, window, resizable);
    return window;
}

// Here "Contents" lists configurations, not objects to build. Each configuration has a name, an
// optional skin and a list of placements that refer to views by name. The views are looked up in
// the dictionary, so they must be built, or declared in a deferred part, before this window is
// created. The same view may appear in several configurations at different locations.
QObject* CreateMultiskinWindow(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description) {
    auto* window = new QRV_Framework_MultiskinWindow(QString(), localized(description, "Title"));
    const QVariant configurations = key(description, "Contents");
    if (!QRV::isArray(configurations)) return window;
    for (const QVariant& entry : configurations.toList()) {
        if (!QRV::isDictionary(entry)) continue;
        const QVariantMap configuration = entry.toMap();
        const QString name = text(configuration, "Name");
        // The name is the key under which the window files skin and views, so a configuration
        // without one cannot be used.
        if (name.isEmpty()) continue;
        const QString skin = text(configuration, "SkinImage");
        if (!skin.isNull()) window->QRV_Framework_MultiskinWindow_SetSkin(skin, name);
        const QVariant placements = key(configuration, "Contents");
        if (!QRV::isArray(placements)) continue;
        for (const QVariant& placementEntry : placements.toList()) {
            if (!QRV::isDictionary(placementEntry)) continue;
            const QVariantMap placement = placementEntry.toMap();
            auto* view = qobject_cast<QWidget*>(objects->object(text(placement, "Name")));
            // A placement whose name leads to no view is passed over silently; one without a valid
            // "Location" puts its view at (0, 0).
            if (!view) continue;
            const QPointF location = ParseLocation(key(placement, "Location")).value_or(QPointF(0, 0));
            window->QRV_Framework_MultiskinWindow_AddView(view, location, name);
        }
    }
    return window;
}

QObject* CreateMultipartWindow(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description) {
    // The window class gets the whole description and the dictionary, so no contents are built and
    // no attributes pushed at this level.
    auto* window =
        QRV_Framework_MultipartWindow::QRV_Framework_MultipartWindow_InitWithPList(description, objects);
    QRV_Framework_Window_AddDebugIndicator(window);
    return window;
}

// The order matters: the popup is created from its ID, skin and size, then its contents are built,
// and last the text views are picked out of those contents by name.
QObject* CreatePopupWindow(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description) {
    const QString popupID = text(description, "PopupID");
    if (popupID.isEmpty()) {
        QRV_Framework_SkinnedGUI_FormatError(QStringLiteral("PopupWindow without PopupID"), description);
        return nullptr;
    }
    // Used twice: the initializer gets it, or 0 x 0 when there is none, and a size that parsed is
    // set once more as the content size further down.
    const auto size = QRV_Framework_GetSize(key(description, "Size"));
    auto* popup = QRV_Framework_PopupWindow::QRV_Framework_PopupWindow_InitWithSizedImage(
        popupID, text(description, "SkinImage"), size.value_or(QSizeF(0, 0)), localized(description, "Title"),
        QString(), description, objects);
    if (!popup) return nullptr;
    // The words become the codes 0, 1 and 2. Any other word, or none, leaves the position the
    // popup starts with.
    const QString position = text(description, "PositionOnScreen");
    if (position == QLatin1String("left"))
        popup->QRV_Framework_PopupWindow_SetOnScreenPosition(0);
    else if (position == QLatin1String("right"))
        popup->QRV_Framework_PopupWindow_SetOnScreenPosition(1);
    else if (position == QLatin1String("center"))
        popup->QRV_Framework_PopupWindow_SetOnScreenPosition(2);
    if (size) popup->setContentSize(*size);
    const QString sound = text(description, "SoundFile");
    if (!sound.isNull()) popup->QRV_Framework_PopupWindow_SetSoundFile(sound);
    // Negative numbers are raised to 0 before the conversion to unsigned; with a 32-bit unsigned,
    // -1 would otherwise become 4294967295. The same holds for the fade-out and the auto-close
    // time.
    if (const QVariant fadeIn = key(description, "FadeInDuration"); fadeIn.isValid())
        popup->QRV_Framework_PopupWindow_SetFadeInDuration(
            unsigned(std::max(0, QRV_Framework_GUI_IntValue(fadeIn))));
    if (const QVariant fadeOut = key(description, "FadeOutDuration"); fadeOut.isValid())
        popup->QRV_Framework_PopupWindow_SetFadeOutDuration(
            unsigned(std::max(0, QRV_Framework_GUI_IntValue(fadeOut))));
    // The key's presence switches auto-close on, so a value of 0 means closing with a time of 0,
    // not staying open. Leave the key out to keep the popup's own setting.
    if (const QVariant autoClose = key(description, "AutoCloseAfterSeconds"); autoClose.isValid())
        popup->QRV_Framework_PopupWindow_SetAutoClose(
            true, unsigned(std::max(0, QRV_Framework_GUI_IntValue(autoClose))));

    // The same bracket as in finishWindow: the set is pushed before the background colour is read
    // and stays until the contents are built.
    QRV_Framework_SkinnedGUI_PushAttributes(description);
    SetColorAttribute(description, QStringLiteral("Window Background"),
                      [popup](const QColor& color) { popup->setBackgroundColor(color); });
    buildContents(objects, description, popup->contentView());
    QRV_Framework_SkinnedGUI_PopAttributes();

    // Has to follow the contents, where the named view may have just been made.
    // "AutoResizePopupText" is read only when that view exists; without the key the popup keeps
    // its own setting.
    if (auto* textView = qobject_cast<QWidget*>(objects->object(text(description, "PopupTextView")))) {
        const QVariant autoResize = key(description, "AutoResizePopupText");
        if (autoResize.isValid())
            popup->QRV_Framework_PopupWindow_SetAutoResizeWindowText(QRV_Framework_GUI_IntValue(autoResize) !=
                                                                     0);
        popup->QRV_Framework_PopupWindow_SetTextView(textView);
    }
    if (auto* additional =
            qobject_cast<QWidget*>(objects->object(text(description, "PopupAdditionalTextView"))))
        popup->QRV_Framework_PopupWindow_SetAdditionalTextView(additional);
    return popup;
}

QObject* CreateView(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description) {
    auto* view = QRV_Framework_SkinnedView::QRV_Framework_SkinnedView_InitWithSize(QSizeF(0, 0));
    view->SetBlockClicks(QRV_Framework_GUI_BoolValue(key(description, "Block Clicks")));
    view->SetBlockClickthrough(QRV_Framework_GUI_BoolValue(key(description, "Block Clickthrough")));
    const QString background = text(description, "Background Image");
    // A background image takes precedence and "Size" is then not read. When the image cannot be
    // found, the view is given the transparent 10 x 10 placeholder.
    if (!background.isNull())
        view->QRV_Framework_SkinnedView_Change(QRV_Framework_GetImage(background));
    else
        QRV_Framework_SizeMyObject(view, key(description, "Size"));
    if (const auto color = GetMyObjectColor(description, QStringLiteral("BackgroundColor")))
        view->QRV_Framework_SkinnedView_SetBackgroundColor(*color);
    // The view's own set goes on the stack before DeferContents is asked, so that a stack kept for
    // the later build includes it. When the contents are deferred, nothing is built into the view
    // now; otherwise they are built at once under the same stack.
    QRV_Framework_SkinnedGUI_PushAttributes(description);
    if (!DeferContents(objects, description)) buildContents(objects, description, view);
    QRV_Framework_SkinnedGUI_PopAttributes();
    return view;
}

// The children go into the box's content view, not into the box itself. No attribute set is
// pushed, so they inherit what the box's surroundings hand down. Type, border, corner and colours
// keep the box's defaults where their keys are missing or, for "Kind", unknown.
QObject* CreateBox(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description) {
    auto* box = new QRV_Box;
    QRV_Framework_SizeMyObject(box, key(description, "Size"));
    buildContents(objects, description, box->contentView());
    const QString kind = text(description, "Kind");
    if (kind == QLatin1String("Custom"))
        box->setBoxType(QRV_Box::Custom);
    else if (kind == QLatin1String("Secondary"))
        box->setBoxType(QRV_Box::Secondary);
    if (const QVariant width = key(description, "Border Width"); width.isValid())
        box->setBorderWidth(QRV_Framework_GUI_IntValue(width));
    if (const QVariant radius = key(description, "Corner Radius"); radius.isValid())
        box->setCornerRadius(QRV_Framework_GUI_IntValue(radius));
    if (const auto fill = GetMyObjectColor(description, QStringLiteral("Fill Color")))
        box->setFillColor(*fill);
    if (const auto border = GetMyObjectColor(description, QStringLiteral("Border Color")))
        box->setBorderColor(*border);
    return box;
}

QObject* CreateTabView(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description) {
    auto* tabView = new QRV_TabView;
    // Starts from an empty frame so that the size read back below comes from "Size" or from
    // fitting, not from the geometry Qt gives a new widget.
    QRV_Geometry::setFrame(tabView, QRectF());
    QRV_Framework_SizeMyObject(tabView, key(description, "Size"));
    // The tab bar stands above the given content size.
    const QSizeF size = QRV_Geometry::frame(tabView).size();
    // A "Size" of 300 x 200 gives a frame of 300 x 222. The 22 are added to a fitted size too,
    // when the description has no valid "Size".
    QRV_Geometry::setFrameSize(tabView, QSizeF(size.width(), size.height() + 22));
    buildContents(objects, description, tabView);
    return tabView;
}

QObject* CreateTabItem(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description) {
    auto* item = new QRV_TabViewItem;
    QWidget* view = unplacedView(objects, key(description, "View"));
    item->setView(view ? view : new QWidget);
    const QString label = localized(description, "Label");
    item->setLabel(label.isNull() ? QStringLiteral("???") : label);
    return item;
}

QObject* CreateSwitchView(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description) {
    auto* view = new QRV_Framework_SwitchView;
    buildContents(objects, description, view);
    return view;
}

// Here "Contents" lists image names, not descriptions. Both spellings of the key, plain and with
// the platform prefix, are removed from a copy so that CreateSwitchView builds nothing from them;
// the names are then read from the untouched description. Each name is wrapped as the "Image" of a
// small description for CreateImage, and the views are added in list order.
QObject* CreateImageSwitchView(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description) {
    QVariantMap withoutContents = description;
    withoutContents.remove(QStringLiteral("Contents"));
    withoutContents.remove(QRV_Format(QRV_Framework_GUI_PlatformKeyFormat, QStringLiteral("Contents")));
    // The cast relies on CreateSwitchView returning a QRV_Framework_SwitchView. Changing what that
    // creator makes means changing this line as well.
    auto* view = static_cast<QRV_Framework_SwitchView*>(CreateSwitchView(objects, withoutContents));
    const QVariant images = key(description, "Contents");
    if (QRV::isArray(images)) {
        for (const QVariant& name : images.toList()) {
            QObject* image = CreateImage(objects, QVariantMap{{QStringLiteral("Image"), name}});
            view->addSubview(static_cast<QWidget*>(image));
        }
    }
    return view;
}

// "Contents" is a single description here, not a list: its view becomes the document. Without a
// usable one the scroll view stays without a document.
QObject* CreateScrollview(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description) {
    auto* scrollView = new QRV_Framework_GUI_Scrollview;
    scrollView->setBorderType(QRV_ScrollView::BezelBorder);
    scrollView->setHasVerticalScroller(true);
    scrollView->setHasHorizontalScroller(true);
    scrollView->setAutohidesScrollers(true);
    QRV_Framework_SizeMyObject(scrollView, key(description, "Size"));
    if (QWidget* document = unplacedView(objects, key(description, "Contents")))
        scrollView->setDocumentView(document);
    return scrollView;
}

// Differs from CreateScrollview in its class and in setting neither border nor scrollers, which
// stay as QRV_ScrollView has them.
QObject* CreateScrollviewPlain(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description) {
    auto* scrollView = new QRV_ScrollView;
    QRV_Framework_SizeMyObject(scrollView, key(description, "Size"));
    if (QWidget* document = unplacedView(objects, key(description, "Contents")))
        scrollView->setDocumentView(document);
    return scrollView;
}

// Reads nothing from the description, so whatever is declared inside it is not built. The empty
// frame makes the widget take no room.
QObject* CreateIgnore(const QRV_Framework_GUIObjectsRef&, const QVariantMap&) {
    auto* view = new QWidget;
    QRV_Geometry::setFrame(view, QRectF());
    return view;
}

// The menu goes into the main menu wherever its description stands, so it appears in the menu bar
// even when declared among a window's contents.
QObject* CreateMenu(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description) {
    return makeMenuItem(objects, description, mainMenu(), true);
}

} // namespace QRV_GUICreators

namespace QRV_Framework_GUI_CreationFunctions {

void MakeCreationFunctions() {
    using namespace QRV_GUICreators;
    // Filling happens once. A repeated call must not run the table again, as that would put the
    // built-in creators back over those replaced through registerCreator.
    if (!registry().isEmpty()) return;
    const std::pair<const char*, QRV_Framework_GUI_Creator> table[] = {
        {"Window", &CreateWindow},
        {"MultiskinWindow", &CreateMultiskinWindow},
        {"MultipartWindow", &CreateMultipartWindow},
        {"PopupWindow", &CreatePopupWindow},
        {"View", &CreateView},
        {"Box", &CreateBox},
        {"TabView", &CreateTabView},
        {"TabItem", &CreateTabItem},
        {"SwitchView", &CreateSwitchView},
        {"ImageSwitchView", &CreateImageSwitchView},
        {"Scrollview", &CreateScrollview},
        {"ScrollviewPlain", &CreateScrollviewPlain},
        {"Ignore", &CreateIgnore},
        {"Menu", &CreateMenu},
        {"Button", &CreateButton},
        {"Checkbox", &CreateCheckbox},
        {"RadioButtons", &CreateRadio},
        {"Text", &CreateText},
        {"TextEdit", &CreateTextEdit},
        {"TextEntry", &CreateTextEntry},
        {"Dropdown", &CreateDropdown},
        {"Image", &CreateImage},
        {"Table", &CreateTable},
        {"Listview", &CreateListview},
        {"OutlineView", &CreateOutlineView},
        {"Level", &CreateLevel},
        {"ProgressIndicator", &CreateProgressIndicator},
        {"DatePicker", &CreateDatePicker},
        {"WebView", &CreateWebView},
        {"CollectionView", &CreateCollectionView},
        {"ButtonMenu", &CreateButtonMenu},
        {"WarningLevel", &CreateWarningLevel},
        {"BubbleBox", &CreateBubbleBox},
    };
    for (const auto& [type, creator] : table)
        registry().insert(QLatin1String(type), creator);
}

// The built-in creators are entered first. If the new one went into an empty table, the check in
// MakeCreationFunctions would take the table for filled and the built-in types would stay missing.
// A creator registered for an existing type replaces it.
void registerCreator(const QString& type, QRV_Framework_GUI_Creator creator) {
    MakeCreationFunctions();
    registry().insert(type, creator);
}

// Gives a null function for an unknown type, to be checked before calling. It does not fill the
// table, so before MakeCreationFunctions or registerCreator has run each type is unknown.
QRV_Framework_GUI_Creator creator(const QString& type) {
    return registry().value(type);
}

QStringList types() {
    QStringList names = registry().keys();
    // A QHash returns its keys in no fixed order, so sorting is what makes the answer repeatable.
    names.sort();
    return names;
}

} // namespace QRV_Framework_GUI_CreationFunctions
