// The creators of the GUI builder: one per "Type" of GUI plists, each making its object from a
// description (with ownership), or nullptr. The registry ("CreationFunctions") is filled with the 33
// types on the first build; registerCreator lets a later part of the program give a type another
// creator. Main thread only.
#pragma once

#include "GUI_Old/Builder/QRV_Framework_GUIObjects.h"

#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

class QObject;
class QRV_Button;

using QRV_Framework_GUI_Creator = QObject* (*)(const QRV_Framework_GUIObjectsRef& objects,
                                               const QVariantMap& description);

namespace QRV_Framework_GUI_CreationFunctions {
// Registers the 33 types once; later calls do nothing.
void MakeCreationFunctions();
void registerCreator(const QString& type, QRV_Framework_GUI_Creator creator);
// The creator of the type, or nullptr.
QRV_Framework_GUI_Creator creator(const QString& type);
QStringList types();
} // namespace QRV_Framework_GUI_CreationFunctions

// "KeyModifier" ("Control", "Command" or "Alternate") replaces the modifier mask of the object's key
// equivalent; any other value leaves it.
void QRV_Framework_GUI_ApplyKeyModifier(QObject* object, const QVariantMap& description);
// The title rule of buttons: a text with a shortcut mark ("_Connect") becomes an attributed title (the
// letter underlined, the system font, centred) and gives the button command and the letter as key
// equivalent; any other text is the plain title, unchanged.
void SetButtonTitle(QRV_Button* button, const QString& text);

// The creators, by the system's names.
namespace QRV_GUICreators {
QObject* CreateWindow(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description);
QObject* CreateMultiskinWindow(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description);
QObject* CreateMultipartWindow(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description);
QObject* CreatePopupWindow(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description);
QObject* CreateView(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description);
QObject* CreateBox(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description);
QObject* CreateTabView(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description);
QObject* CreateTabItem(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description);
QObject* CreateSwitchView(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description);
QObject* CreateImageSwitchView(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description);
QObject* CreateScrollview(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description);
QObject* CreateScrollviewPlain(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description);
QObject* CreateIgnore(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description);
QObject* CreateMenu(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description);
QObject* CreateButton(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description);
QObject* CreateCheckbox(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description);
QObject* CreateRadio(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description);
QObject* CreateText(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description);
QObject* CreateTextEdit(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description);
QObject* CreateTextEntry(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description);
QObject* CreateDropdown(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description);
QObject* CreateImage(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description);
QObject* CreateTable(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description);
QObject* CreateListview(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description);
QObject* CreateOutlineView(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description);
QObject* CreateLevel(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description);
QObject* CreateProgressIndicator(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description);
QObject* CreateDatePicker(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description);
QObject* CreateWebView(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description);
QObject* CreateCollectionView(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description);
QObject* CreateButtonMenu(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description);
QObject* CreateWarningLevel(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description);
QObject* CreateBubbleBox(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description);
} // namespace QRV_GUICreators
