/*
 * Publishes the link state of the first wired port as a boolean root key, which a tester's choice
 * can override. QRV_Framework_Init fills the debugger's dropdown, then makes the detector, whose
 * init starts the link watch and queues a first reading. Link changes, that first reading and a
 * new choice by the tester all lead to LANStateChanged, which reads the link, applies the override
 * and publishes. The static methods share the detector and the dropdown through two function-local
 * statics.
 */
#include "Modules/Network/QRV_Framework_LANDetect.h"

#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage.h"
#include "Debugging/QRV_Framework_Debugger.h"
#include "Modules/Network/QRV_Framework_NetState_Keys.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtWidgets/QComboBox>

namespace {

const char* const kLANTitleUnplugged = "As detected (unplugged)";
const char* const kLANTitlePlugged = "As detected (plugged)";

std::shared_ptr<QRV_Framework_LANDetect>& lanDetect() {
    static std::shared_ptr<QRV_Framework_LANDetect> instance;
    return instance;
}

// A QPointer turns null by itself when the widget is destroyed, so later readers find no choice
// instead of a dangling pointer.
QPointer<QComboBox>& lanChoice() {
    static QPointer<QComboBox> choice;
    return choice;
}

} // namespace

bool QRV_Framework_LANDetect::QRV_Framework_Init() {
    if (const auto debugger = QRV_Framework_Debugger::Debugger()) {
        QComboBox* choice =
            debugger->AddDropdown(QStringLiteral("LAN plugged"), QRV_Framework_LANDetect_DebugKey, 225,
                                  [](QObject* control) { GUIAction(control); });
        lanChoice() = choice;
        if (choice) {
            choice->addItems({QString::fromLatin1(kLANTitleUnplugged), QStringLiteral("Force unplugged"),
                              QStringLiteral("Force plugged")});
            const QVariant saved = debugger->QRV_Framework_Debugger_Get(QRV_Framework_LANDetect_DebugKey);
            // The default -1 lies outside the accepted range. A saved 2 selects "Force plugged"; a
            // saved 7 or a text leaves the selection as it is.
            const qint64 index = QRV::toInt64(saved, -1);
            if (QRV::isNumber(saved) && index >= 0 && index <= 2) choice->setCurrentIndex(int(index));
        }
    }
    // Construction and init are separate steps because shared_from_this works only once a
    // shared_ptr owns the object.
    auto detector = std::make_shared<QRV_Framework_LANDetect>();
    lanDetect() = detector;
    detector->init();
    return true;
}

void QRV_Framework_LANDetect::RegisterClass() {
    QRV_Framework_Class cls;
    cls.name = QStringLiteral("QRV_Framework_LANDetect");
    cls.init = [](const QRV_Framework_Class&) { return QRV_Framework_LANDetect::QRV_Framework_Init(); };
    QRV_Framework_ClassRegistry::Register(std::move(cls));
}

std::shared_ptr<QRV_Framework_LANDetect> QRV_Framework_LANDetect::Instance() {
    return lanDetect();
}

void QRV_Framework_LANDetect::_Reset() {
    // Callbacks hold weak pointers, so a reading still queued finds no detector and does nothing
    // once the last reference is gone.
    lanDetect().reset();
    lanChoice() = nullptr;
}

void QRV_Framework_LANDetect::init() {
    QString why;
    // Every link change is looked at: the first wired port may come (a USB adapter) or go.
    Store = QRV_PlatformNetState::instance().watchNetwork(
        [weak = std::weak_ptr<QRV_Framework_LANDetect>(
             std::static_pointer_cast<QRV_Framework_LANDetect>(shared_from_this()))] {
            // The detector owns the watch, so a strong pointer in this callback could keep the
            // detector alive through its own member.
            if (const auto self = weak.lock()) self->LANStateChanged();
        },
        &why);
    if (!Store) {
        QRV_Log(QRV_Log_Error, "Unable to watch the network links: %@", why);
        // Also skips the first reading, so the key is not set from here.
        return;
    }
    // The first reading at the next pass of the main loop.
    QObject* context = QCoreApplication::instance();
    // Without an application object there is no loop to queue on; the watch stays in place.
    if (!context) return;
    QMetaObject::invokeMethod(
        context,
        [weak = std::weak_ptr<QRV_Framework_LANDetect>(
             std::static_pointer_cast<QRV_Framework_LANDetect>(shared_from_this()))] {
            if (const auto self = weak.lock()) self->LANStateChanged();
        },
        Qt::QueuedConnection);
}

void QRV_Framework_LANDetect::GUIAction(QObject* sender) {
    QComboBox* choice = lanChoice().data();
    // Ignores a null sender and any widget other than the present dropdown.
    if (!sender || sender != choice) return;
    if (const auto debugger = QRV_Framework_Debugger::Debugger()) {
        const int index = choice->currentIndex();
        // With nothing selected the index is -1, and an invalid value is passed instead of a
        // number.
        debugger->QRV_Framework_Debugger_Set(index >= 0 ? QRV::number(index) : QVariant(),
                                             QRV_Framework_LANDetect_DebugKey);
    }
    // Must follow the store above, because the reading fetches the choice from the debugger again.
    if (const auto detector = Instance()) detector->LANStateChanged();
}

void QRV_Framework_LANDetect::LANStateChanged() {
    const std::optional<QString> interface = QRV_PlatformNetState::firstWiredInterface();
    // Empty both when there is no wired interface and when its link state cannot be read; the two
    // cases are treated alike below.
    const std::optional<bool> active =
        interface ? QRV_PlatformNetState::linkActive(*interface) : std::nullopt;
    QRV_Log(QRV_Log_Trace, "%@: %@", interface.value_or(QString()),
            active ? QRV::boolean(*active) : QVariant());
    if (!active) {
        // The port went (an adapter unplugged, a driver unloaded): no cable is plugged into a port that is
        // not there. Before any reading the key stays absent, which reads NO as well.
        if (QRV_Framework_Root_Storage &&
            QRV_Framework_Root_Storage->objectForKey(QRV_Framework_LANDetect_Key).isValid())
            QRV_Framework_NetState_Publish(QRV_Framework_LANDetect_Key, false);
        return;
    }
    const bool detected = *active;
    // Entry 0 shows the detected state even while an override is in force.
    if (QComboBox* choice = lanChoice().data(); choice && choice->count() > 0)
        choice->setItemText(0, QString::fromLatin1(detected ? kLANTitlePlugged : kLANTitleUnplugged));
    bool result = detected;
    // With a cable detected and choice 1 the key becomes false, while entry 0 still says
    // "plugged". A missing choice reads as 0 and keeps the detected value.
    switch (QRV::toInt64(QRV_Framework_Debugger_Get(QRV_Framework_LANDetect_DebugKey), 0)) {
    case 1:
        result = false;
        break;
    case 2:
        result = true;
        break;
    default:
        break;
    }
    QRV_Framework_NetState_Publish(QRV_Framework_LANDetect_Key, result);
}
