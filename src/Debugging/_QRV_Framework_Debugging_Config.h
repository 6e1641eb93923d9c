// The hidden configuration window, opened by the key chord typed anywhere in the application: the log
// mask ("Kelvaro-Logging"), "Enable testing features" ("Kelvaro-Debug") and the tester's debug code (in
// the Security service's secret store). Its settings take effect at the next start. Main thread.
#pragma once

#include <QtCore/QPointer>

class QCheckBox;
class QComboBox;
class QEvent;
class QLineEdit;
class QObject;
class QWidget;

class _QRV_Framework_Debugging_Config {
public:
    // Makes the window on first use and brings it to the front; answers it (nullptr without an
    // application object that can show windows).
    static _QRV_Framework_Debugging_Config* Show();
    // The window once made, else nullptr.
    static _QRV_Framework_Debugging_Config* Existing();
    // Deletes the window (the application object is going).
    static void DropWindow();

    // Hands every application event to _QRV_Framework_Debugging_HandleAppEvent (once; nothing without the
    // framework's application object).
    static void InstallChordDetector();

    QWidget* Window() const { return m_Window; }
    QComboBox* LogDropdown() const { return m_LogDropdown; }
    QCheckBox* DebugCheckbox() const { return m_DebugCheckbox; }
    QLineEdit* Password() const { return m_Password; }

private:
    _QRV_Framework_Debugging_Config();
    // Shows the stored settings.
    void refresh();
    void logChosen(int index);
    void debugToggled(bool on);
    void codeEdited();

    QPointer<QWidget> m_Window;
    QPointer<QCheckBox> m_DebugCheckbox;
    QPointer<QComboBox> m_LogDropdown;
    QPointer<QLineEdit> m_Password;
};

// Every application event passes here before it is dispatched: the chord opens the configuration window.
void _QRV_Framework_Debugging_HandleAppEvent(QObject* receiver, QEvent* event);
