// The creators of buttons, texts, entries and the other controls.
#include "GUI_Old/Builder/QRV_Framework_GUI_Creators.h"

#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Attributes.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_CreatorKeys.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_PList.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Builder/QRV_Framework_Keys.h"
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/Buttons/ActionLabelButton.h"
#include "GUI_Old/Buttons/QRV_Framework_Button_Custom.h"
#include "GUI_Old/Buttons/QRV_Framework_Button_Help.h"
#include "GUI_Old/Buttons/QRV_Framework_GUI_LabelledButton.h"
#include "GUI_Old/Buttons/QRV_Framework_ImageText_Button.h"
#include "GUI_Old/Buttons/QRV_Framework_RadioButton.h"
#include "GUI_Old/Buttons/QRV_Framework_RadioButtons.h"
#include "GUI_Old/Controls/QRV_Framework_DatePicker.h"
#include "GUI_Old/Controls/QRV_Framework_Formatter.h"
#include "GUI_Old/Controls/QRV_Framework_GUI_ButtonMenu.h"
#include "GUI_Old/Controls/QRV_Framework_GUI_TextField.h"
#include "GUI_Old/Controls/QRV_Framework_GUI_WarningLevelControl.h"
#include "GUI_Old/Controls/QRV_Framework_NSProgressIndicator.h"
#include "GUI_Old/Toolkit/QRV_ImageView.h"
#include "GUI_Old/Toolkit/QRV_LevelIndicator.h"
#include "GUI_Old/Toolkit/QRV_ScrollView.h"
#include "GUI_Old/Views/MyTextView.h"
#include "GUI_Old/Views/QRV_Framework_BubbleBox.h"
#include "GUI_Old/Views/QRV_Framework_CollectionView.h"
#include "GUI_Old/Views/QRV_Framework_Embedded_WebView.h"
#include "GUI_Old/Views/QRV_Framework_GUI_Listview.h"
#include "GUI_Old/Views/QRV_Framework_GUI_OutlineView.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Views/QRV_Framework_TableView.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Project/QRV_Framework_Application.h"

#include <QtGui/QTextCharFormat>
#include <QtGui/QTextCursor>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>

#include <functional>

using namespace QRV_SkinnedGUI;
using namespace QRV_CreatorKeys;

namespace {

// Tests presence, not truth: a key that holds false or 0 still counts as given. Flags read this
// way, such as "Debug", "Secure" or "Transparent", are switched off by leaving the key out.
bool has(const QVariantMap& description, const char* name) {
    return key(description, name).isValid();
}

// A null file name skips the lookup and gives a null pixmap. The creators test for that with
// isNull() to fall back to another image or to a button without one.
QPixmap image(const QVariantMap& description, const char* name) {
    const QString file = text(description, name);
    return file.isNull() ? QPixmap() : QRV_Framework_GetImage(file);
}

// The raw value, not yet parsed; it is invalid when the description has no "Size".
// QRV_Framework_SizeMyObject and QRV_Framework_GetSize take it in this form.
QVariant sizeOf(const QVariantMap& description) {
    return key(description, "Size");
}

// The combo box classes a "TextEntry" may name in "Class"; the system's one by default.
QComboBox* allocComboBox(const QVariantMap& description) {
    const QVariant name = key(description, "Class");
    // A missing "Class" and "NSComboBox" both lead to the Qt combo box. Any other name gives
    // nullptr, which CreateTextEntry passes on as its own result.
    if (name.isValid() && !QRV::equal(name, QStringLiteral("NSComboBox"))) return nullptr;
    auto* combo = new QComboBox;
    // Must stay: a QComboBox has a line edit only while it is editable, and CreateTextEntry sets
    // alignment, placeholder and formatter on that line edit.
    combo->setEditable(true);
    return combo;
}

// The action of "close" buttons: the button's window closes, as its close box would close it.
void performClose(QObject* target, QObject*) {
    // The target is the button itself, set in CreateButton. The window is looked up at the click,
    // because the button has no window yet when it is created. A target that is no widget is
    // ignored.
    if (auto* view = qobject_cast<QWidget*>(target)) view->window()->close();
}

// The action of "minimize" buttons: the whole application hides.
void hideApplication(QObject*, QObject*) {
    // Neither argument is used; without a shared application object the click does nothing.
    if (auto* application = QRV_Framework_Application::shared()) application->hide();
}

// A looks' font from the attributes "<look>Font Name" and "<look>Font Size".
std::optional<QFont> lookFont(const QVariantMap& description, const char* look) {
    // The look is put directly before the attribute name, with no space: "Over" reads "OverFont
    // Name" and "OverFont Size".
    const QString name = QLatin1String(look) + QStringLiteral("Font Name");
    const QString size = QLatin1String(look) + QStringLiteral("Font Size");
    // One of the two attributes is enough to build a font. With neither, the empty result makes
    // applyUpText leave that look's font untouched, instead of setting a default one.
    if (!GetAttribute(description, name).isValid() && !GetAttribute(description, size).isValid())
        return std::nullopt;
    return GetMyObjectFont(description, name, size);
}

// Fills the four looks of a custom-text button. The up text is always set; colours, fonts and the
// other texts are set only where the description gives them, so a look left out keeps what the
// button class has for it.
void applyUpText(QRV_Framework_Button_Custom* button, const QVariantMap& description) {
    using Look = QRV_Framework_Button_Custom::Look;
    button->QRV_Framework_Button_Custom_Set_UpText(localized(description, "UpText"));
    const auto color = [&description](const char* name) {
        return GetMyObjectColor(description, QLatin1String(name));
    };
    if (const auto c = color("UpColor")) button->setTextColor(Look::Up, *c);
    if (const auto f = lookFont(description, "Up")) button->setTextFont(Look::Up, *f);
    if (const auto c = color("OverColor")) button->setTextColor(Look::Over, *c);
    if (const auto f = lookFont(description, "Over")) button->setTextFont(Look::Over, *f);
    if (has(description, "OverText")) button->setOverTextValue(text(description, "OverText"));
    if (const auto c = color("PressedColor")) button->setTextColor(Look::Pressed, *c);
    if (const auto f = lookFont(description, "Pressed")) button->setTextFont(Look::Pressed, *f);
    if (has(description, "PressedText")) button->setPressedTextValue(text(description, "PressedText"));
    if (const auto c = color("DisabledColor")) button->setTextColor(Look::Disabled, *c);
    if (const auto f = lookFont(description, "Disabled")) button->setTextFont(Look::Disabled, *f);
    if (has(description, "DisabledText")) button->setDisabledTextValue(text(description, "DisabledText"));
}

// The button of the first group of sub-types (none, "Toggle", "TextImage Button", "Push").
QRV_Button* makeImageButton(const QVariantMap& description, const QString& subType, const QPixmap& up,
                            const QPixmap& down, const QPixmap& disabled, const QPixmap& overUp,
                            const QPixmap& overDown) {
    // The class is decided here, before any property is set. "Help" is tested first, so a
    // description with both "Help" and "UpText" makes a help button. Only the "UpText" case makes
    // the class that applyUpText needs later.
    QRV_Framework_Button* button = nullptr;
    if (has(description, "Help")) {
        auto* help = new QRV_Framework_Button_Help;
        const QString anchor = text(description, "Help");
        // An empty anchor is passed on as a null string, so that "no anchor" reaches the help
        // button in one form only.
        help->QRV_Framework_Button_Help_Set_Anchor(anchor.isEmpty() ? QString() : anchor);
        button = help;
    } else if (has(description, "UpText")) {
        button = new QRV_Framework_Button_Custom;
    } else {
        button = new QRV_Framework_Button;
    }
    // The up image decides the whole style. Without it the down, disabled and mouse-over images
    // are not used at all, and the button gets a border and a bezel instead.
    if (!up.isNull()) {
        button->setImage(up);
        button->setAlternateImage(down);
        button->QRV_Framework_Button_DisabledImage(disabled);
        button->QRV_Framework_Button_MouseOverImage(overUp);
        button->QRV_Framework_Button_AlternateMouseOverImage(overDown);
        button->setBordered(false);
        // With an image, no sub-type and "TextImage Button" show the alternate image only while
        // pressed. "Toggle" and "Push" both end in the last branch and keep their state after the
        // click.
        if (subType.isNull()) {
            button->setButtonType(QRV_Button::MomentaryChange);
        } else if (subType == QLatin1String("TextImage Button")) {
            button->setButtonType(QRV_Button::MomentaryChange);
            const QString imageText = localized(description, "ImageText");
            QRV_Log(QRV_Log_Trace, "Set ImageText2: %@", imageText);
            button->setTitle(imageText);
        } else {
            button->setButtonType(QRV_Button::Toggle);
        }
    } else if (!subType.isNull()) {
        // Without an up image each given sub-type, "Toggle" included, becomes a rounded push
        // button. Only a description without "SubType" gets the textured square one below.
        button->setButtonType(QRV_Button::MomentaryPushIn);
        button->setBordered(true);
        button->setBezelStyle(QRV_Button::Rounded);
    } else {
        button->setBordered(true);
        button->setBezelStyle(QRV_Button::TexturedSquare);
        button->setButtonType(QRV_Button::MomentaryLight);
    }
    // "Text" replaces a title set from "ImageText" above, and goes above or below nothing unless
    // there is an image, which then sits over the text.
    if (has(description, "Text")) {
        SetButtonTitle(button, localized(description, "Text"));
        if (!up.isNull()) button->setImagePosition(QRV_Button::ImageAbove);
    } else if (button->title().isEmpty() || subType != QLatin1String("TextImage Button")) {
        button->setTitle(QString());
    }
    // Comes after images, border and title, so that these are in place when the button is sized.
    QRV_Framework_SizeMyObject(button, sizeOf(description));
    return button;
}

} // namespace

void SetButtonTitle(QRV_Button* button, const QString& title) {
    const auto shortcut = QRV_Framework_GUI_ParseLabelForShortcut(title);
    if (!shortcut) {
        button->setTitle(title);
        return;
    }
    QRV_AttributedString label = shortcut->label;
    QTextCharFormat font;
    // Only the properties explicitly set in the system font are copied. Copying all of them would
    // also carry the font's "not underlined" and could wipe out the underline of the shortcut
    // letter.
    if (const auto system = GetFont(QString(), 0))
        font.setFont(*system, QTextCharFormat::FontPropertiesSpecifiedOnly);
    label.addAttributes(font, 0, label.length());
    button->setAttributedTitle(label);
    QRV_Framework_Keys_SetKeyEquivalent(button, shortcut->key);
}

namespace QRV_GUICreators {

// Works in three stages: load the images, let "SubType" choose and build the button, then apply
// what all sub-types share (key, font, colours, function, on/off). The order of the shared part
// matters, since later settings replace earlier ones.
QObject* CreateButton(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description) {
    // This sub-type builds itself from the description and leaves early: of the steps here it gets
    // only font and size, and none of the shared settings further down.
    if (IsSubtype(description, QStringLiteral("ImageText Button"))) {
        auto* button =
            QRV_Framework_ImageText_Button::QRV_Framework_ImageText_Button_InitWithPList(description);
        SetFont(description, button);
        QRV_Framework_SizeMyObject(button, sizeOf(description));
        return button;
    }
    // The fill goes behind the two up images only; the down, mouse-over down and disabled images
    // are used as loaded.
    const auto fill = GetMyObjectColor(description, QStringLiteral("Fill Background"));
    const QPixmap rawUp = image(description, "UpImage");
    const QPixmap up = FillImageBackground(rawUp, fill);
    const QPixmap overUp = FillImageBackground(image(description, "MouseOver UpImage"), fill);
    const QPixmap down = image(description, "DownImage");
    const QPixmap overDown = image(description, "MouseOver DownImage");
    // Without a disabled image the button greys its normal one.
    const QPixmap disabled = image(description, "DisabledImage");

    const QString subType = text(description, "SubType");
    QRV_Button* button = nullptr;
    // A missing sub-type is recognised by isNull(), not isEmpty(). A string that is empty but not
    // null would match no case and end in nullptr.
    if (subType.isNull() || subType == QLatin1String("Toggle") ||
        subType == QLatin1String("TextImage Button") || subType == QLatin1String("Push")) {
        button = makeImageButton(description, subType, up, down, disabled, overUp, overDown);
    } else if (subType == QLatin1String("Radio")) {
        // For radios the up image means unchecked and the down image checked. Each one that is
        // missing is looked up by itself in the attributes, so a description may replace just one
        // of the two.
        const QPixmap unchecked =
            up.isNull() ? GetAttributeImage(description, QStringLiteral("Radio Unchecked Image")) : up;
        const QPixmap checked =
            down.isNull() ? GetAttributeImage(description, QStringLiteral("Radio Checked Image")) : down;
        QRV_Framework_GUI_LabelledButton* radio = nullptr;
        // Both images are needed. If only one is found it is dropped and the toolkit's own radio
        // is used, so that the two states never come from different sets. The constructor takes
        // the checked image first.
        if (!unchecked.isNull() && !checked.isNull()) {
            radio = new QRV_Framework_RadioButton(checked, unchecked);
        } else {
            radio = new QRV_Framework_GUI_LabelledButton;
            radio->setButtonType(QRV_Button::Radio);
            radio->setTitle(QString());
            radio->setImageDimsWhenDisabled(true);
            radio->sizeToFit();
        }
        const QVariant label = key(description, "Label");
        // A "Label" that is no dictionary is ignored without a message.
        if (QRV::isDictionary(label)) radio->AddLabel(label.toMap());
        button = radio;
    } else if (subType == QLatin1String("Mac Button") || subType == QLatin1String("Mac Default Button") ||
               subType == QLatin1String("Mac TextImage Button")) {
        auto* plain = new QRV_Framework_Button;
        plain->QRV_Framework_Button_InitNSButton();
        plain->setButtonType(QRV_Button::MomentaryPushIn);
        // "\r" is the Return key: the default button answers Return without being focused.
        if (subType == QLatin1String("Mac Default Button"))
            QRV_Framework_Keys_SetKeyEquivalent(plain, QStringLiteral("\r"));
        // An image makes a flat button whose border shows only under the mouse, with the
        // "ImageText" as title.
        if (!up.isNull()) {
            plain->setImage(up);
            plain->setShowsBorderOnlyWhileMouseInside(true);
            plain->setBezelStyle(QRV_Button::RegularSquare);
            const QString imageText = localized(description, "ImageText");
            QRV_Log(QRV_Log_Trace, "ImageText: %@", imageText);
            plain->setTitle(imageText);
        }
        // Comes after the image branch and overrides part of it. With an up image, "ImageText"
        // "Open" and "Text" "Open file", the title ends as "Open file" and the bezel as Rounded,
        // while the border still shows only under the mouse.
        if (has(description, "Text")) {
            SetButtonTitle(plain, localized(description, "Text"));
            plain->setBezelStyle(QRV_Button::Rounded);
        }
        QRV_Framework_SizeMyObject(plain, sizeOf(description));
        button = plain;
    } else {
        // An unknown sub-type creates nothing; no button has been allocated at this point.
        return nullptr;
    }

    // Read after the title is set, so an explicit "Key" takes the place of the letter that
    // SetButtonTitle took from the text: "_Connect" with the key "k" answers to k. The key is
    // localized, so a translation can choose another one.
    const QVariant keyText = key(description, "Key");
    if (QRV::isString(keyText))
        QRV_Framework_Keys_SetKeyEquivalent(button, QRV_Framework_LocalizedString(keyText.toString()));
    // Has to follow both places that set a key equivalent, because it changes the modifiers of the
    // one already there.
    QRV_Framework_GUI_ApplyKeyModifier(button, description);
    SetFont(description, button);
    SetColorAttribute(description, QStringLiteral("Button Background"),
                      [button](const QColor& color) { button->setCellBackgroundColor(color); });

    // Only makeImageButton creates the custom-text class, so "UpText" on a "Radio" or "Mac Button"
    // ends in the error. The button is still returned, but "Transparent", "Default", "Function"
    // and "On/Off" are then not read.
    if (has(description, "UpText")) {
        auto* custom = qobject_cast<QRV_Framework_Button_Custom*>(button);
        if (!custom) {
            QRV_Framework_SkinnedGUI_FormatError(
                QStringLiteral("UpText on a button that is no custom-text button"), description);
            return button;
        }
        applyUpText(custom, description);
    }
    if (has(description, "Transparent")) button->setTransparent(true);
    // The window's main answer is drawn in the skin's accent.
    if (QRV::toBool(key(description, "Default"), false)) button->setEmphasized(true);

    const QVariant function = key(description, "Function");
    if (function.isValid()) {
        // Each button with a "Function" is recorded in the objects, whatever the name. Only
        // "close" and "minimize" get their target and action here; for other names both are left
        // as they are.
        objects->addCustomAction(button);
        if (QRV::equal(function, QStringLiteral("close"))) {
            // The button is its own target because performClose finds the window to close through
            // it.
            button->setTarget(button);
            button->setAction(&performClose);
            // Keeps the button from taking the keyboard focus, so a click does not move it away
            // from the field in use.
            button->setRefusesFirstResponder(true);
        } else if (QRV::equal(function, QStringLiteral("minimize"))) {
            // hideApplication ignores its target; the application object just fills the place.
            button->setTarget(QCoreApplication::instance());
            button->setAction(&hideApplication);
            button->setRefusesFirstResponder(true);
        }
    }
    // Read without the platform prefix.
    const QVariant onOff = description.value(QStringLiteral("On/Off"));
    // Comes last because it replaces the button type chosen by the sub-type. Zero leaves that
    // type, a non-zero number switches to OnOff, and a value that is no number is reported and
    // otherwise ignored.
    if (onOff.isValid()) {
        if (!QRV::isNumber(onOff))
            QRV_Framework_SkinnedGUI_FormatError(QStringLiteral("On/Off is not a number"), onOff);
        else if (QRV::toBool(onOff))
            button->setButtonType(QRV_Button::OnOff);
    }
    return button;
}

QObject* CreateCheckbox(const QRV_Framework_GUIObjectsRef&, const QVariantMap& description) {
    auto* checkbox = new QRV_Framework_GUI_LabelledButton;
    // The button's own title stays empty; the visible text comes from the "Label" dictionary
    // through AddLabel.
    checkbox->setTitle(QString());
    checkbox->setButtonType(QRV_Button::Switch);
    const QPixmap unchecked = image(description, "Unchecked Image");
    const QPixmap checked = image(description, "Checked Image");
    // Unlike the radio, each image is applied by itself: with only one given, the other state
    // keeps the look of the Switch type.
    if (!unchecked.isNull()) checkbox->setImage(unchecked);
    if (!checked.isNull()) checkbox->setAlternateImage(checked);
    checkbox->setBordered(false);
    checkbox->sizeToFit();
    checkbox->setImageDimsWhenDisabled(true);
    const QVariant label = key(description, "Label");
    if (QRV::isDictionary(label)) checkbox->AddLabel(label.toMap());
    return checkbox;
}

// Makes no buttons of its own: it groups buttons that the objects know by the names in "Contents".
// The names are resolved once, here, and a name that stands for no QRV_Button reaches the group as
// nullptr.
QObject* CreateRadio(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description) {
    auto* group = new QRV_Framework_RadioButtons;
    const QVariant names = key(description, "Contents");
    if (QRV::isArray(names))
        for (const QVariant& name : names.toList())
            group->QRV_Framework_RadioButtons_Add(
                qobject_cast<QRV_Button*>(objects->object(name.toString())));
    return group;
}

// Makes one of two objects: a text view for plain texts, or, when "Action Label" is given, a
// clickable label registered under that name. Both share the alignment, centred by default, and
// the localized contents.
QObject* CreateText(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description) {
    const QString actionLabel = text(description, "Action Label");
    const QRV_TextAlignment alignment =
        QRV_Framework_GetMyObjectAlignment(key(description, "Alignment"), QRV_TextAlignment::Center);
    const QString contents = localized(description, "Contents");
    if (actionLabel.isNull()) {
        auto* view = new QRV_Framework_GUI_TextView;
        // The properties up to the final sizing are set between beginSetUp and endSetUp; put new
        // ones inside this pair as well.
        view->beginSetUp();
        // "Debug" paints the view red to show its area, and wins over "BackgroundColor".
        if (has(description, "Debug"))
            view->setBackgroundColor(Qt::red);
        else if (const auto background = GetMyObjectColor(description, QStringLiteral("BackgroundColor")))
            view->setBackgroundColor(*background);
        if (QRV_Framework_GUI_BoolValue(key(description, "Center Vertically"))) view->SetCenterVertical(true);
        if (QRV_Framework_GUI_BoolValue(key(description, "Grows Upwards"))) view->SetGrowsUpwards(true);
        SetFont(description, view);
        // The prefix selects HTML and is cut off, five characters long: "HTML:<b>Hi</b>" is passed
        // on as "<b>Hi</b>" in UTF-8. Null contents leave the view without text.
        if (contents.startsWith(QLatin1String("HTML:")))
            view->QRV_Framework_GUI_TextView_SetHTML(contents.mid(5).toUtf8());
        else if (!contents.isNull())
            view->setString(contents);
        // The object's own "Color" goes first, then the "Text Color" attribute; with neither, the
        // view keeps its colour.
        const auto color = GetMyObjectColor(description, QStringLiteral("Color"));
        const auto textColor = color ? color : GetAttributeColor(description, QStringLiteral("Text Color"));
        if (textColor) view->setTextColor(*textColor);
        view->setAlignment(QRV_Framework_GUI_QtAlignment(alignment));
        // Without a size the view is sized to its text.
        QRV_Framework_SizeMyObject(view, sizeOf(description));
        view->endSetUp();
        return view;
    }

    auto* label = new ActionLabelButton;
    QRV_Geometry::setFrame(label, QRectF());
    // The font must be set before sizeToFit below, as the fitted width depends on it.
    if (const auto font = GetMyObjectFont(description, QStringLiteral("Button Label Font Name"),
                                          QStringLiteral("Button Label Font Size")))
        label->setFont(*font);
    if (!contents.isNull()) {
        const qsizetype mark = contents.indexOf(u'_');
        // The mark counts only if a character follows it; "Save_" is shown as it stands. In "Show
        // _All" the mark is at 5; once it is removed, position 5 of "Show All" is the A, so the
        // same index marks the shortcut letter.
        if (mark >= 0 && mark < contents.size() - 1) {
            QString plain = contents;
            plain.remove(mark, 1);
            QRV_AttributedString title(plain);
            QTextCharFormat shortcut;
            shortcut.setFontUnderline(true);
            // The colour is looked up with blue as its default text; value_or covers the case that
            // even this yields no colour.
            shortcut.setForeground(GetAttributeColor(description, QStringLiteral("Keyboard Shortcut Color"),
                                                     QStringLiteral("RGBA:0:0:255"))
                                       .value_or(QColor(Qt::blue)));
            title.addAttributes(shortcut, mark, 1);
            label->setAttributedTitle(title);
        } else {
            label->setTitle(contents);
        }
    }
    label->sizeToFit();
    // Narrows the label to its text for left and right alignment, so that the empty rest of the
    // box is not part of it. With a box of 200 by 20 and a fitted width of 60, Left gives x 0 and
    // width 60, Right x 140 and width 60, and other alignments the full 200. Without a size the
    // fitted frame stays.
    if (const auto box = QRV_Framework_GetSize(sizeOf(description))) {
        const double fitted = QRV_Geometry::frame(label).width();
        QRectF frame(0, 0, box->width(), box->height());
        if (alignment == QRV_TextAlignment::Left)
            frame.setWidth(fitted);
        else if (alignment == QRV_TextAlignment::Right)
            frame = QRectF(box->width() - fitted, 0, fitted, box->height());
        QRV_Geometry::setFrame(label, frame);
    }
    QRV_Framework_GUI_RegisterActionLabel(label, objects, actionLabel);
    return label;
}

QObject* CreateTextEdit(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description) {
    auto* scrollView = new QRV_ScrollView;
    scrollView->setBorderType(QRV_ScrollView::GrooveBorder);
    scrollView->setHasVerticalScroller(true);
    scrollView->setHasHorizontalScroller(false);
    scrollView->setAutohidesScrollers(true);
    QRV_Framework_SizeMyObject(scrollView, sizeOf(description));
    auto* textView = new MyTextView;
    const QVariant editable = key(description, "Editable");
    // Read-only needs an "Editable" that is present and zero; a description without the key gives
    // an editable text.
    textView->setReadOnly(editable.isValid() && QRV_Framework_GUI_IntValue(editable) == 0);
    // Must follow setReadOnly, which in Qt's text edits resets these flags and leaves a read-only
    // text selectable by mouse only. This adds selection by keyboard.
    textView->setTextInteractionFlags(textView->textInteractionFlags() | Qt::TextSelectableByMouse |
                                      Qt::TextSelectableByKeyboard);
    SetFont(description, textView);
    scrollView->setDocumentView(textView);
    // The name is stored for the inner text view, while the scroll view around it is returned for
    // placing. Code that looks up the name to read or set the text needs the former.
    StoreMyObject(objects, text(description, "Name"), textView);
    return scrollView;
}

// Keeps two pointers: "entry" is the widget that is sized and returned, "field" the line edit that
// takes the text settings. They differ only for a combo box, whose line edit lies inside it.
// "Secure" is tested before "Combo" and wins if both are given.
QObject* CreateTextEntry(const QRV_Framework_GUIObjectsRef&, const QVariantMap& description) {
    QWidget* entry = nullptr;
    QLineEdit* field = nullptr;
    if (has(description, "Secure")) {
        auto* secure = new QRV_Framework_GUI_TextField;
        secure->setEchoMode(QLineEdit::Password);
        entry = field = secure;
    } else if (has(description, "Combo")) {
        QComboBox* combo = allocComboBox(description);
        if (!combo) return nullptr;
        entry = combo;
        field = combo->lineEdit();
    } else {
        entry = field = new QRV_Framework_GUI_TextField;
    }
    if (field) {
        field->setReadOnly(false);
        // Entries are aligned left by default, unlike the centred texts of CreateText.
        field->setAlignment(QRV_Framework_GUI_QtAlignment(
            QRV_Framework_GetMyObjectAlignment(key(description, "Alignment"), QRV_TextAlignment::Left)));
        const QString placeholder = localized(description, "Placeholder");
        if (!placeholder.isNull()) field->setPlaceholderText(placeholder);
        // Attached to the line edit, so phone numbers are formatted in a combo box as well.
        if (IsSubtype(description, QStringLiteral("PhoneNumber")))
            QRV_Framework_Formatter::QRV_Framework_Formatter_AddToObject<QRV_Framework_PhoneNumber_Formatter>(
                field);
    }
    SetFont(description, entry);
    QRV_Framework_SizeMyObject(entry, sizeOf(description));
    return entry;
}

QObject* CreateDropdown(const QRV_Framework_GUIObjectsRef&, const QVariantMap& description) {
    auto* popup = new QComboBox;
    const QVariant items = key(description, "Contents");
    // An item that is no string still adds an empty entry, so the indexes match those of
    // "Contents": in ("A", 5, "B") the B stays at index 2.
    if (QRV::isArray(items))
        for (const QVariant& item : items.toList())
            popup->addItem(QRV::isString(item) ? QRV_Framework_LocalizedString(item.toString()) : QString());
    SetFont(description, popup);
    QRV_Framework_SizeMyObject(popup, sizeOf(description));
    return popup;
}

QObject* CreateImage(const QRV_Framework_GUIObjectsRef&, const QVariantMap& description) {
    auto* view = new QRV_ImageView;
    QPixmap picture = image(description, "Image");
    const auto size = QRV_Framework_GetSize(sizeOf(description));
    // The picture is stretched to the described size without keeping its proportions: 100 by 50 in
    // a size of 40 by 40 becomes 40 by 40. The pixmap is rounded to whole pixels, the frame keeps
    // the exact size.
    if (!picture.isNull() && size) {
        picture = picture.scaled(size->toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        view->setImage(picture);
        QRV_Geometry::setFrameSize(view, *size);
    } else if (!picture.isNull()) {
        view->setImage(picture);
        view->sizeToFit();
    } else {
        // Without a picture the view still gets a frame: the described size, or 1 by 1 if there is
        // none.
        QRV_Geometry::setFrameSize(view, size.value_or(QSizeF(1, 1)));
    }
    return view;
}

QObject* CreateTable(const QRV_Framework_GUIObjectsRef&, const QVariantMap& description) {
    auto* table = new QRV_Framework_TableView;
    // The table brings its own scroll view. That one is sized and returned, so the caller places
    // the scroll view and not the table.
    QRV_ScrollView* scrollView = table->QRV_Framework_TableView_ScrollView();
    QRV_Framework_SizeMyObject(scrollView, sizeOf(description));
    return scrollView;
}

QObject* CreateListview(const QRV_Framework_GUIObjectsRef&, const QVariantMap& description) {
    auto* list = new QRV_Framework_GUI_Listview;
    list->setShowGrid(false);
    list->setAlternatingRowColors(true);
    list->horizontalHeader()->setStretchLastSection(false);
    SetFont(description, list);
    const QVariant columns = key(description, "Columns");
    if (QRV::isArray(columns)) {
        for (const QVariant& column : columns.toList()) {
            // A column must be a dictionary with a string "Name". Others are reported and skipped,
            // and the remaining columns are still added.
            if (!QRV::isDictionary(column) || !QRV::isString(column.toMap().value(QStringLiteral("Name")))) {
                QRV_Framework_SkinnedGUI_FormatError(QStringLiteral("List view column without Name"), column);
                continue;
            }
            list->QRV_Framework_GUI_Listview_AddColumn(column.toMap());
        }
    }
    const QStringList labels = list->headerLabels();
    // Hides the header when no column has a title. all_of is true for an empty list, so a list
    // view without columns loses its header too.
    if (std::all_of(labels.begin(), labels.end(), [](const QString& label) { return label.isEmpty(); }))
        list->horizontalHeader()->hide();
    // A list placed directly in a view needs its own size (in a scroll view the document size is kept).
    if (key(description, "Size").isValid()) QRV_Framework_SizeMyObject(list, sizeOf(description));
    SetColorAttribute(description, QStringLiteral("Listview Background"), [list](const QColor& color) {
        // Changes a copy of the current palette, so the other roles keep their colours. Base is
        // the colour behind normal rows; every second row is drawn with AlternateBase, which is
        // not touched here.
        QPalette palette = list->palette();
        palette.setColor(QPalette::Base, color);
        list->setPalette(palette);
    });
    // A list placed by itself (not as a scroll view's document) takes its described size.
    QRV_Framework_SizeMyObject(list, sizeOf(description));
    return list;
}

// Reads nothing from the description: size, font and the like are not applied here.
QObject* CreateOutlineView(const QRV_Framework_GUIObjectsRef&, const QVariantMap&) {
    return new QRV_Framework_GUI_OutlineView;
}

QObject* CreateLevel(const QRV_Framework_GUIObjectsRef&, const QVariantMap& description) {
    auto* level = new QRV_LevelIndicator;
    QRV_Framework_SizeMyObject(level, sizeOf(description));
    return level;
}

QObject* CreateProgressIndicator(const QRV_Framework_GUIObjectsRef&, const QVariantMap& description) {
    auto* progress = new QRV_Framework_NSProgressIndicator;
    SetColorAttribute(description, QStringLiteral("Progress Fill Color"), [progress](const QColor& c) {
        progress->QRV_Framework_NSProgressIndicator_SetFillColor(c);
    });
    SetColorAttribute(description, QStringLiteral("Progress Animation Color"), [progress](const QColor& c) {
        progress->QRV_Framework_NSProgressIndicator_SetAnimationColor(c);
    });
    QRV_Framework_SizeMyObject(progress, sizeOf(description));
    return progress;
}

QObject* CreateDatePicker(const QRV_Framework_GUIObjectsRef&, const QVariantMap& description) {
    auto* picker = new QRV_Framework_DatePicker;
    QRV_Framework_SizeMyObject(picker, sizeOf(description));
    return picker;
}

QObject* CreateWebView(const QRV_Framework_GUIObjectsRef&, const QVariantMap& description) {
    auto* view = QRV_Framework_Embedded_WebView::QRV_Framework_Embedded_WebView_Init();
    QRV_Framework_SizeMyObject(view, sizeOf(description));
    return view;
}

QObject* CreateCollectionView(const QRV_Framework_GUIObjectsRef&, const QVariantMap& description) {
    // "Item" is handed over unparsed, even if it is missing; the collection view interprets it.
    auto* view = QRV_Framework_CollectionView::InitWithItemPList(key(description, "Item"));
    QRV_Framework_SizeMyObject(view, sizeOf(description));
    return view;
}

QObject* CreateButtonMenu(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description) {
    auto* menu =
        QRV_Framework_GUI_ButtonMenu::QRV_Framework_ImageText_Button_InitWithPList(description, objects);
    QRV_Framework_SizeMyObject(menu, sizeOf(description));
    return menu;
}

QObject* CreateWarningLevel(const QRV_Framework_GUIObjectsRef&, const QVariantMap& description) {
    auto* control = QRV_Framework_GUI_WarningLevelControl::InitWithPList(description);
    QRV_Framework_SizeMyObject(control, sizeOf(description));
    return control;
}

QObject* CreateBubbleBox(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description) {
    // Gets the whole description and the objects, and unlike most creators here applies no size of
    // its own.
    return QRV_Framework_BubbleBox::InitWithPList(description, objects);
}

} // namespace QRV_GUICreators
