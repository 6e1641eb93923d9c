/*
 * Tells whether an alert could be seen at all, and shows a blocking one whose answer is a position
 * in the caller's button list.
 */
#include "Platform/UI/QRV_PlatformAlert.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <vector>

QRV_PlatformAlert::Display QRV_PlatformAlert::display() {
    // The cast also fails when there is no application object yet.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return Display::None;
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return Display::Virtual;
    return Display::Screen;
}

int QRV_PlatformAlert::runCritical(const QString& title, const QString& message, const QStringList& buttons) {
    QMessageBox box;
    box.setIcon(QMessageBox::Critical);
    box.setWindowTitle(title);
    // Markup in the message is shown literally.
    box.setTextFormat(Qt::PlainText);
    box.setText(message);
    std::vector<QPushButton*> added;
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        added.push_back(box.addButton(buttons[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::DestructiveRole));
    }
    if (!added.empty()) {
        box.setDefaultButton(added.front());
        box.setEscapeButton(added.front());
    }
    box.exec();
    // The pressed button is found by its pointer, since added keeps the caller's order. Escape
    // gives 0 through the first button, as does an empty list.
    for (std::size_t i = 0; i < added.size(); ++i) {
        if (box.clickedButton() == added[i]) return int(i);
    }
    return 0;
}
