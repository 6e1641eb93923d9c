// The debugger window's choices of internet and LAN detection as a tester uses them offscreen: their
// entries, the first entry's title following what was detected, and a choice stored and acted on.
#include "DebuggerTestKit.h"

#include "Core/QRV_Framework_Storage.h"
#include "Modules/Network/QRV_Framework_LANDetect.h"
#include "Modules/Network/QRV_Framework_NetState_Keys.h"
#include "Modules/Network/QRV_Framework_Thread_InternetDetect.h"
#include "Platform/Network/QRV_PlatformNetStateSim.h"

#include "support/QtTestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>

namespace netstate_choices {

QRV_TEST_ENVIRONMENT(DebuggerTestKit::Environment);

// The choice whose row is labelled with the title.
QComboBox* choiceLabelled(QWidget* window, const QString& title) {
    // A label and a choice count as one row when their centres fall in the same band of 10 pixels.
    // Centres at 42 and 47 both give 4 and match, while 39 and 40 give 3 and 4 and do not. Each
    // position is relative to the widget's own parent, so the comparison needs both in the same
    // container. Without a match the answer is nullptr, which the tests assert against.
    const auto labels = window->findChildren<QLabel*>();
    for (QComboBox* choice : window->findChildren<QComboBox*>())
        for (const QLabel* label : labels)
            if (label->text().startsWith(title) &&
                label->geometry().center().y() / 10 == choice->geometry().center().y() / 10)
                return choice;
    return nullptr;
}

QStringList entries(const QComboBox* choice) {
    QStringList titles;
    for (int i = 0; i < choice->count(); ++i)
        titles << choice->itemText(i);
    return titles;
}

// Qt emits activated() only when a person picks an entry, not for setCurrentIndex(), so the signal
// is emitted by hand. The index is set first, so a slot that reads the choice finds the new entry.
void choose(QComboBox* choice, int index) {
    choice->setCurrentIndex(index);
    emit choice->activated(index);
}

TEST(NetStateChoices, TheInternetChoiceFollowsDetectionAndForcesTheKey) {
    DebuggerTestKit::reset();
    auto net = std::make_shared<QRV_PlatformNetStateSim>();
    net->setReachabilityFlags(0x2);
    QRV_PlatformNetState::install(net);
    QRV_Framework_Storage::QRV_Framework_Init();
    const auto debugger = QRV_Framework_Debugger::_Create();
    ASSERT_TRUE(debugger && debugger->Window());
    // The key is stored before the detection starts, so index 3, "Force not available", must
    // already be selected when the choice is looked up.
    debugger->QRV_Framework_Debugger_Set(QRV::number(3), QRV_Framework_InternetDetect_DebugKey);
    ASSERT_TRUE(QRV_Framework_Thread_InternetDetect::QRV_Framework_Init());
    QComboBox* choice = choiceLabelled(debugger->Window(), "Internet available");
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->width(), 225);
    EXPECT_EQ(choice->currentIndex(), 3) << "the saved choice is selected";
    const auto reachable = [] {
        return QRV_Framework_Root_Storage->objectForKey(QRV_Framework_InternetReachable_Key);
    };
    // Title and key differ on purpose here: the flags 0x2 are detected as available while the
    // forced entry holds the key at false.
    EXPECT_TRUE(pumpUntil([&] {
        return choice->itemText(0) == "As detected (available)" &&
               QRV::equal(reachable(), QRV::boolean(false));
    })) << entries(choice).join(", ").toStdString();
    EXPECT_EQ(entries(choice).mid(1),
              (QStringList{"ToDo: Modem only", "Force available", "Force not available"}));

    choose(choice, 0);
    EXPECT_TRUE(QRV::equal(debugger->QRV_Framework_Debugger_Get(QRV_Framework_InternetDetect_DebugKey),
                           QRV::number(0)));
    EXPECT_TRUE(pumpUntil([&] { return QRV::equal(reachable(), QRV::boolean(true)); }))
        << "the choice checks at once";
    // With entry 0 selected nothing is forced, so the new flags must change both the title and the
    // key.
    net->setReachabilityFlags(0x6);
    EXPECT_TRUE(pumpUntil([&] {
        return choice->itemText(0) == "As detected (unavailable)" &&
               QRV::equal(reachable(), QRV::boolean(false));
    }));
    // The flags stay at 0x6, so a true key can only come from the forced entry.
    choose(choice, 2);
    EXPECT_TRUE(pumpUntil([&] { return QRV::equal(reachable(), QRV::boolean(true)); }));
    EXPECT_EQ(choice->itemText(0), "As detected (unavailable)")
        << "the title still follows what was detected";
    // The detection is reset while the simulated state is still installed. The installed state is
    // shared by the whole process and must not carry over into the next test.
    QRV_Framework_Thread_InternetDetect::_Reset();
    QRV_PlatformNetState::install(nullptr);
}

TEST(NetStateChoices, TheLANChoiceFollowsTheCarrierAndForcesTheKey) {
    DebuggerTestKit::reset();
    TestEnvironment environment;
    // The port is a folder under the test environment's own root, laid out like Linux sysfs, where
    // "carrier" reads 1 with a link and 0 without.
    const QString port = environment.platformRoot() + "/sys/class/net/eth0";
    QDir().mkpath(port + "/device");
    // The lambda returns void, as ASSERT_TRUE requires. The file closes when the lambda returns,
    // so the text is on disk before the next step.
    const auto write = [&](const char* name, const QByteArray& text) {
        QFile file(port + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text + "\n");
    };
    write("type", "1");
    write("carrier", "0");
    auto net = std::make_shared<QRV_PlatformNetStateSim>();
    QRV_PlatformNetState::install(net);
    QRV_Framework_Storage::QRV_Framework_Init();
    const auto debugger = QRV_Framework_Debugger::_Create();
    ASSERT_TRUE(debugger && debugger->Window());
    ASSERT_TRUE(QRV_Framework_LANDetect::QRV_Framework_Init());
    QComboBox* choice = choiceLabelled(debugger->Window(), "LAN plugged");
    ASSERT_TRUE(choice);
    const auto lan = [] { return QRV_Framework_Root_Storage->objectForKey(QRV_Framework_LANDetect_Key); };
    EXPECT_TRUE(pumpUntil([&] { return QRV::equal(lan(), QRV::boolean(false)); }));
    EXPECT_EQ(entries(choice), (QStringList{"As detected (unplugged)", "Force unplugged", "Force plugged"}));

    choose(choice, 2);
    // There is no pumping here: the key must be right as soon as choose() returns.
    EXPECT_TRUE(QRV::equal(lan(), QRV::boolean(true))) << "evaluated at once";
    // The carrier is written before the change is announced, so that a detection woken by the
    // notice reads 1.
    write("carrier", "1");
    net->notifyChanged();
    EXPECT_TRUE(pumpUntil([&] { return choice->itemText(0) == "As detected (plugged)"; }));
    choose(choice, 1);
    EXPECT_TRUE(QRV::equal(lan(), QRV::boolean(false)));
    // Back on entry 0 the key must go from the forced false to true, as the carrier now reads 1.
    choose(choice, 0);
    EXPECT_TRUE(QRV::equal(lan(), QRV::boolean(true)));
    QRV_Framework_LANDetect::_Reset();
    QRV_PlatformNetState::install(nullptr);
}

} // namespace netstate_choices
