/*
 * Gives a quit participant its default answers and implements the record that puts the quit
 * question to it. A new record counts as not asked; the first QueryShouldQuit calls the hook and
 * keeps the answer, and later calls hand out the kept answer until SetStatus changes it. Status
 * reads and writes go through the global mutex, while the hook itself runs outside it.
 */
#include "Project/QuitHandler.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

QRV_Framework_QuitParticipant::~QRV_Framework_QuitParticipant() = default;

bool QRV_Framework_QuitParticipant::RespondsToQuitHook(QRV_Framework_QuitHook) const { return false; }

int QRV_Framework_QuitParticipant::QRV_Frmaework_Project_ShouldQuit(const QVariant&) { return QRV_Framework_Quit_Yes; }

void QRV_Framework_QuitParticipant::QRV_Frmaework_Project_CleanupForQuit_Key(const QVariant&, const QuitHandlerRef&) {}

void QRV_Framework_QuitParticipant::QRV_Frmaework_Project_WillQuit(const QVariant&) {}

QString QRV_Framework_QuitParticipant::QuitParticipantDescription() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    const char* mangled = typeid(*this).name();
    int status = 0;
    // The demangler allocates its result with malloc, so it is released with free once the name
    // has been copied into the string. If it fails, the mangled name stands in.
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    const QString name = QString::fromLatin1(status == 0 && demangled ? demangled : mangled);
    std::free(demangled);
    return QStringLiteral("<%1 %2>").arg(name, QString::fromLatin1(address));
}

const char* QRV_Framework_QuitStatusName(int status) {
    switch (status) {
    case QRV_Framework_Quit_NotAsked:
        return "Unknown";
    case QRV_Framework_Quit_Yes:
        return "Yes";
    case QRV_Framework_Quit_No:
        return "No";
    case QRV_Framework_Quit_Later:
        return "Later";
    default:
        return "???";
    }
}

QuitHandler::QuitHandler(std::shared_ptr<QRV_Framework_QuitParticipant> target, QVariant userData)
    : m_target(std::move(target)), m_userData(std::move(userData)) {
    QRV_Assert(m_target != nullptr);
}

int QuitHandler::Status() const {
    std::lock_guard<std::recursive_mutex> lock(QRV_Framework_GlobalMutex());
    return m_status;
}

void QuitHandler::SetStatus(int status) {
    std::lock_guard<std::recursive_mutex> lock(QRV_Framework_GlobalMutex());
    m_status = status;
}

// After an answer of Later (3), a second call logs and returns 3 without asking again;
// SetStatus(0) makes the next call ask afresh.
int QuitHandler::QueryShouldQuit() {
    int status = Status();
    if (status == QRV_Framework_Quit_NotAsked) {
        // The hook runs without the lock: a participant may register or complete from inside it.
        status = m_target->RespondsToQuitHook(QRV_Framework_QuitHook::ShouldQuit)
                     ? m_target->QRV_Frmaework_Project_ShouldQuit(m_userData)
                     : int(QRV_Framework_Quit_Yes);
        // An answer of 0 would leave the record looking unasked, and the next query would put the
        // question again.
        QRV_AssertObject(status != QRV_Framework_Quit_NotAsked, m_target->QuitParticipantDescription());
        SetStatus(status);
    }
    QRV_Log(QRV_Log_Trace, "%@ -> %s", m_target->QuitParticipantDescription(), QRV_Framework_QuitStatusName(status));
    return status;
}

QString QuitHandler::description() const {
    return QStringLiteral("<QuitHandler %1 %2>")
        .arg(m_target->QuitParticipantDescription(), QRV::description(m_userData));
}
