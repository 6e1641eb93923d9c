// The debugger: a plain window of named options that modules add at their set-up (checkboxes, choices,
// text entries and read-only text rows) so that testers can override detected states. It exists only
// when the user default "Kelvaro-Debug" is present; option values live in the user default "Kelvaro
// Debugging Settings". Options whose keys begin with "Privileged: " exist only when the debugger is
// authorized: the tester's debug code, kept in the Security service's secret store, must have the MD5
// digest that the bundle's Info.plist names under "QRV Debug Code Digest" (16 bytes). Authorization is
// decided once, when the debugger is made.
//
// Modules read their options through the free functions QRV_Framework_Debugger_Get/GetBool/GetString
// below, which answer "unset" when there is no debugger, from any thread. Rows are added and the window
// is used on the main thread only.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QObject;
class QWidget;

extern const QString _QRV_Framework_Debugging_Enabled_Key;    // "Kelvaro-Debug"
extern const QString _QRV_Framework_Debugging_Settings_Key;   // "Kelvaro Debugging Settings"
extern const QString _QRV_Framework_Logging_State_Key;        // "Kelvaro-Logging"
extern const QString _QRV_Framework_Debugging_Password_Key;   // "Kelvaro-Debug-Password" (earlier versions)
extern const QString _QRV_Framework_Debugging_Privileged_Prefix;   // "Privileged: "
// The Info.plist key of the digest that authorizes the debugger.
extern const QString _QRV_Framework_PPP_Key_InfoKey;          // "QRV Debug Code Digest"

class QRV_Framework_Debugger {
public:
    // The owner's prepared call, run with the control that acted.
    using Action = std::function<void(QObject* control)>;

    ~QRV_Framework_Debugger();
    QRV_Framework_Debugger(const QRV_Framework_Debugger&) = delete;
    QRV_Framework_Debugger& operator=(const QRV_Framework_Debugger&) = delete;

    // The class-table set-up: makes the one debugger when "Kelvaro-Debug" is present and none exists, and
    // hooks the hidden key chord into the application object. Always YES.
    static bool QRV_Framework_Init();
    // Adds the class "QRV_Framework_Debugger" (set-up and "OpenWindow") to the class registry.
    static void RegisterClass();

    // The debugger, or nullptr. Any thread.
    static std::shared_ptr<QRV_Framework_Debugger> Debugger();
    // The debugger when it is authorized, else nullptr.
    static std::shared_ptr<QRV_Framework_Debugger> AuthorizedDebugger();
    bool IsAuthorized() const { return m_authorized; }

    // Brings the options window to the front.
    void OpenWindow();

    // A checkbox row titled with the title; its state is the option's boolean value.
    void AddCheckbox(const QString& title, const QString& key, Action action = {});
    // A labelled choice; the caller adds the items, selects the current one and stores the choice from
    // its action. nullptr for a privileged key without authorization.
    QComboBox* AddDropdown(const QString& title, const QString& key, unsigned width, Action action);
    // A labelled field showing the option's text; every edit stores the text (an empty text removes the
    // option). With nextTo, the field joins that control's row. nullptr for a privileged key without
    // authorization.
    QLineEdit* AddTextentry(const QString& title, const QString& key, unsigned width, Action action = {},
                            QWidget* nextTo = nullptr);
    // A labelled, read-only, selectable text row without a key, for status text.
    QLabel* AddTextview(const QString& title, unsigned width);

    // Stores the value under the key, or removes the option for an absent value; a null key does
    // nothing. The user defaults are written at once. Main thread.
    void QRV_Framework_Debugger_Set(const QVariant& value, const QString& key);
    // The stored value; absent for a null key and for a privileged key without authorization.
    QVariant QRV_Framework_Debugger_Get(const QString& key) const;
    // The value's truth when it is a number, else NO.
    bool QRV_Framework_Debugger_GetBool(const QString& key) const;
    // The value when it is text, else a null string.
    QString QRV_Framework_Debugger_GetString(const QString& key) const;

    // The options window (nullptr where there is no application object to show it).
    QWidget* Window() const;

    // The tester's debug code: from the secret store, else from the earlier "Kelvaro-Debug-Password"
    // preference; nothing when neither holds one.
    static std::optional<QString> ReadDebugCode();
    // Stores the code in the secret store (an empty code removes the item); once that succeeded, removes
    // the earlier preference. NO when the store refused (the earlier preference then stays).
    static bool StoreDebugCode(const QString& code);
    // Where the code is kept in the secret store.
    static QString DebugCodeService();   // "<bundle name> (QRV <product number>) Debugging"
    static QString DebugCodeAccount();   // "Debug Code"
    // Whether the code's MD5 digest equals the configured one (constant-time comparison); NO when the
    // bundle configures no 16-byte digest.
    static bool CodeIsAuthorized(const QString& code);

    // Tests: makes the debugger as start-up would (regardless of "Kelvaro-Debug"), or drops it.
    static std::shared_ptr<QRV_Framework_Debugger> _Create();
    static void _Destroy();

private:
    enum class RowType { Checkbox, Dropdown, Textentry, Textview };
    struct RowInfo {
        RowType type;
        QString key;
        Action action;
    };
    struct Placed {
        QPointer<QWidget> widget;
        int row;
        int x;
    };

    explicit QRV_Framework_Debugger(bool authorized);
    void createWindow();
    bool refusesKey(const QString& key) const;
    int newRow();
    // Places the label "<title>: " at x in the row and answers the x after it.
    int placeLabel(const QString& title, int row, int x);
    void place(QWidget* widget, int row, int x);
    void relayout();
    void controlActed(QObject* control);

    QPointer<QWidget> m_window;
    std::map<QObject*, RowInfo> m_actions;
    std::vector<Placed> m_placed;
    int m_rows = 0;
    const bool m_authorized;
};

// What modules call: the answers of the one debugger, or unset (absent, NO, a null string) without one.
QVariant QRV_Framework_Debugger_Get(const QString& key);
bool QRV_Framework_Debugger_GetBool(const QString& key);
QString QRV_Framework_Debugger_GetString(const QString& key);
