/*
 * Takes over the help button's clicks at construction and answers them by opening the help page.
 */
#include "Sources/ZQRPanelHelpClass.h"

#include "GUI_Old/Buttons/QRV_Framework_Button_Help.h"
#include "Sources/ZQRGUIFunctions.h"
#include "Sources/ZQRGlobals.h"

namespace {
const QString kHelpButton = QStringLiteral("Lower Panel Help Button");
}

ZQRPanelHelpClass::ZQRPanelHelpClass() {
    GrabGUIObjects({kHelpButton}, this);
}

ZQRPanelHelpClass::~ZQRPanelHelpClass() = default;

void ZQRPanelHelpClass::GUIAction(QObject* sender) {
    // Without the null test, a null sender would equal the nullptr looked up for a missing button.
    if (sender && sender == ZQR_GUIObject<QObject>(kHelpButton)) ShowHelp();
}

void ZQRPanelHelpClass::ShowHelp() {
    QRV_Framework_ShowHelp(QStringLiteral("ZQRConnectionManager"));
}
