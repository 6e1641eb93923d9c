// The interface base as the main window uses it: the connect and disconnect sounds on the edges of the
// connection state, the tab on the interface switch following "ZQR Active Interface", and a click on the
// switch making the interface at the knob's side the active one. Sounds go to the sim platform's record;
// time is a manual clock's, so the sound player's five-second limit hides nothing.
#include "Sources/Interface/InterfaceTestKit.h"

#include "GUI_Old/Views/QRV_Framework_SwitchView.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/UI/QRV_PlatformSound.h"

#include <QtCore/QFile>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// An interface whose connection state the test sets, with the switch, status areas and sliders it is
// given.
class TestInterface : public ZQRInterface {
public:
    TestInterface(int active, int inactive) : m_active(active), m_inactive(inactive) {}

    int ConnectionState() override { return state; }
    int ActiveTrackPosition() override { return m_active; }
    int InactiveTrackPosition() override { return m_inactive; }
    SwitchButtonControl* InterfaceButton() override { return button; }
    SwitchButtonControl* InterfaceButtonMini() override { return miniButton; }
    QRV_Framework_SwitchView* GetDisplaySwitchView() override { return view; }
    QRV_Framework_SwitchView* GetDisplayMiniSwitchView() override { return miniView; }
    QWidget* GetSliderBackground() override { return slider; }
    QWidget* GetMiniSliderBackground() override { return miniSlider; }

    int state = Disconnected;
    SwitchButtonControl* button = nullptr;
    SwitchButtonControl* miniButton = nullptr;
    QRV_Framework_SwitchView* view = nullptr;
    QRV_Framework_SwitchView* miniView = nullptr;
    QWidget* slider = nullptr;
    QWidget* miniSlider = nullptr;

private:
    int m_active;
    int m_inactive;
};

QString soundFile(const char* name) {
    return QRV_Bundle::mainBundlePath() + QStringLiteral("/Contents/Resources/Sounds/%1.wav").arg(name);
}

// A status area with its two pages.
QRV_Framework_SwitchView* makeSwitchView(QWidget* parent) {
    auto* view = new QRV_Framework_SwitchView(parent);
    view->addSubview(new QWidget);
    view->addSubview(new QWidget);
    return view;
}

void setActiveInterface(const std::shared_ptr<ZQRInterface>& interface) {
    QRV_Framework_Root_Storage->setObject(QRV::wrap(interface), ZQR_ActiveInterface_Key);
}

} // namespace

TEST(InterfaceSounds, PlayOnTheEdgesOfTheConnectionState) {
    ProjectTestKit<InterfaceTestProject> kit;
    auto clock = std::make_shared<QRV_ManualClock>();
    QRV_Clock::install(clock);
    bool done = false;
    runInProject(kit, [&](InterfaceTestProject& project) {
        QRV_Framework_Preferences->setBool(true, ZQR_PlaySounds_Key);
        QRV_PlatformSound::simClearPlayedSounds();
        auto interface = ZQRInterface::Make<TestInterface>(1, 2);

        // Connected at the first refresh plays "connect" (the flag starts clear); disconnecting plays
        // "disconnect" at once and the change to 0 nothing more; connecting (1) keeps the flag.
        struct Step {
            int state;
            const char* sound; // nullptr: silence
        };
        const Step steps[] = {{3, "connect"}, {3, nullptr},   {4, "disconnect"}, {0, nullptr},
                              {1, nullptr},   {3, "connect"}, {1, nullptr},      {3, nullptr}};
        int row = 0;
        for (const Step& step : steps) {
            SCOPED_TRACE(testing::Message() << "step " << row++ << ": state " << step.state);
            QRV_PlatformSound::simClearPlayedSounds();
            clock->advance(6000); // beyond the sound player's limit for one name
            interface->state = step.state;
            interface->UpdateGUIState();
            EXPECT_EQ(QRV_PlatformSound::simPlayedSounds(),
                      step.sound ? QStringList{soundFile(step.sound)} : QStringList());
        }
        // Every refresh reaches the project, after the sounds.
        EXPECT_EQ(project.refreshes.size(), int(std::size(steps)));
        EXPECT_TRUE(std::all_of(project.refreshes.begin(), project.refreshes.end(),
                                [&](ZQRInterface* i) { return i == interface.get(); }));
        done = true;
    });
    QRV_Clock::install(nullptr);
    EXPECT_TRUE(done);
}

TEST(InterfaceSounds, AreSilentWhenSwitchedOffButTheEdgesAreStillFollowed) {
    ProjectTestKit<InterfaceTestProject> kit;
    auto clock = std::make_shared<QRV_ManualClock>();
    QRV_Clock::install(clock);
    bool done = false;
    runInProject(kit, [&](InterfaceTestProject&) {
        QRV_PlatformSound::simClearPlayedSounds();
        auto interface = ZQRInterface::Make<TestInterface>(1, 2);
        // No preference at all, then NO: silence, though the connection came up.
        interface->state = ZQRInterface::Connected;
        interface->UpdateGUIState();
        QRV_Framework_Preferences->setBool(false, ZQR_PlaySounds_Key);
        clock->advance(6000);
        interface->UpdateGUIState();
        EXPECT_TRUE(QRV_PlatformSound::simPlayedSounds().isEmpty());

        // Switched on later, the old edge is not replayed; the next edge is heard.
        QRV_Framework_Preferences->setBool(true, ZQR_PlaySounds_Key);
        clock->advance(6000);
        interface->UpdateGUIState();
        EXPECT_TRUE(QRV_PlatformSound::simPlayedSounds().isEmpty());
        interface->state = ZQRInterface::Disconnected;
        interface->UpdateGUIState();
        EXPECT_EQ(QRV_PlatformSound::simPlayedSounds(), QStringList{soundFile("disconnect")});
        done = true;
    });
    QRV_Clock::install(nullptr);
    EXPECT_TRUE(done);
}

TEST(InterfaceSounds, TheBundleHoldsBothSounds) {
    // The sound player stays silent for a file it cannot load: the shipped sounds must be real WAV files.
    QRV_Bundle::setMainBundlePath(TestPaths::bundleDir());
    for (const char* name : {"connect", "disconnect"}) {
        QFile file(soundFile(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        const QByteArray head = file.read(12);
        EXPECT_TRUE(head.startsWith("RIFF") && head.mid(8, 4) == "WAVE") << name;
        EXPECT_GT(file.size(), 1000) << name;
    }
}

TEST(InterfaceTab, FollowsTheActiveInterface) {
    ProjectTestKit<InterfaceTestProject> kit;
    // The window parts outlive the run: a notification still queued when the scenario ends keeps its
    // interface alive until the loop has ended.
    QWidget window;
    RecordingSwitch button, miniButton;
    bool done = false;
    runInProject(kit, [&](InterfaceTestProject&) {
        auto modem = std::make_shared<TestInterface>(1, 2);
        auto wlan = std::make_shared<TestInterface>(2, 1);
        // The modem has both windows' parts; WLAN lacks the mini window's (skipped, not fatal).
        modem->button = &button;
        modem->miniButton = &miniButton;
        modem->view = makeSwitchView(&window);
        modem->miniView = makeSwitchView(&window);
        modem->slider = new QWidget(&window);
        modem->miniSlider = new QWidget(&window);
        wlan->button = &button;
        wlan->view = makeSwitchView(&window);
        wlan->slider = new QWidget(&window);
        window.show();
        modem->init();
        wlan->init();
        // Both registered with the shared switch; the modem alone with the mini one.
        EXPECT_EQ(button.delegates, (QList<SwitchButtonDelegate*>{modem.get(), wlan.get()}));
        EXPECT_EQ(miniButton.delegates, QList<SwitchButtonDelegate*>{modem.get()});

        // The first notification comes at once: nobody is active, each shows its inactive tab.
        ASSERT_TRUE(QTest::qWaitFor([&] { return button.moves.size() == 2; }, 5000));
        EXPECT_EQ(button.moves, (QList<int>{2, 1}));
        EXPECT_EQ(modem->view->intValue(), 1);
        EXPECT_EQ(wlan->view->intValue(), 1);
        EXPECT_FALSE(modem->slider->isVisible());

        struct Case {
            std::shared_ptr<TestInterface> active;
            int knob; // where the shared switch ends up; 0: both sides were asked for
            int modemPage, wlanPage;
            bool modemSlider, wlanSlider;
        };
        const Case cases[] = {
            {modem, 1, 0, 1, true, false}, {wlan, 2, 1, 0, false, true}, {nullptr, 0, 1, 1, false, false}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.active == modem ? "modem" : c.active == wlan ? "wlan" : "none");
            button.moves.clear();
            miniButton.moves.clear();
            setActiveInterface(c.active);
            ASSERT_TRUE(QTest::qWaitFor([&] { return button.moves.size() == 2; }, 5000));
            if (c.knob) {
                // The active interface moves the knob to its own side, the other to its inactive side:
                // both agree.
                EXPECT_EQ(button.moves, (QList<int>{c.knob, c.knob}));
            } else {
                // Neither is active (LAN, say): each sends the knob to its inactive side.
                EXPECT_TRUE(button.moves.contains(1) && button.moves.contains(2));
            }
            EXPECT_EQ(miniButton.moves, QList<int>{c.active == modem ? 1 : 2});
            EXPECT_EQ(modem->view->intValue(), c.modemPage);
            EXPECT_EQ(modem->miniView->intValue(), c.modemPage);
            EXPECT_EQ(wlan->view->intValue(), c.wlanPage);
            EXPECT_EQ(modem->slider->isVisible(), c.modemSlider);
            EXPECT_EQ(modem->miniSlider->isVisible(), c.modemSlider);
            EXPECT_EQ(wlan->slider->isVisible(), c.wlanSlider);
        }
        done = true;
    });
    EXPECT_TRUE(done);
}

TEST(InterfaceTab, AClickActivatesTheInterfaceAtTheKnobsSide) {
    ProjectTestKit<InterfaceTestProject> kit;
    bool done = false;
    RecordingSwitch button;
    runInProject(kit, [&](InterfaceTestProject& project) {
        auto modem = std::make_shared<TestInterface>(1, 2);
        auto wlan = std::make_shared<TestInterface>(2, 1);
        modem->button = wlan->button = &button;
        modem->init();
        wlan->init();
        const struct {
            int position;
            ZQRInterface* activated; // nullptr: neither
        } cases[] = {{1, modem.get()}, {2, wlan.get()}, {3, nullptr}};
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "position " << c.position);
            project.activations.clear();
            QRV_Framework_Root_Storage->removeObjectForKey(ZQR_ActiveInterface_Key);
            button.click(c.position);
            if (!c.activated) {
                EXPECT_TRUE(project.activations.isEmpty());
                EXPECT_FALSE(QRV_Framework_Root_Storage->objectForKey(ZQR_ActiveInterface_Key).isValid());
                continue;
            }
            ASSERT_EQ(project.activations.size(), 1);
            EXPECT_EQ(project.activations[0].interface, c.activated);
            EXPECT_TRUE(project.activations[0].reason.isNull()); // the user's own choice
            EXPECT_EQ(QRV::toObject(QRV_Framework_Root_Storage->objectForKey(ZQR_ActiveInterface_Key)).get(),
                      static_cast<QRV_Object*>(c.activated));
        }
        done = true;
    });
    EXPECT_TRUE(done);
}

TEST(InterfaceState, ConnectingCountsAsConnected) {
    ProjectTestKit<InterfaceTestProject> kit;
    bool done = false;
    runInProject(kit, [&](InterfaceTestProject&) {
        auto interface = ZQRInterface::Make<TestInterface>(1, 2);
        const struct {
            int state;
            bool connected;
        } cases[] = {{0, false}, {1, true}, {3, true}, {4, false}};
        for (const auto& c : cases) {
            interface->state = c.state;
            EXPECT_EQ(interface->IsConnected(), c.connected) << "state " << c.state;
        }
        // The base's neutral name is text 201.
        EXPECT_EQ(interface->DisplayName(), QRV_Framework_GetString(201));
        EXPECT_NE(interface->DisplayName(), QStringLiteral("???"));
        done = true;
    });
    EXPECT_TRUE(done);
}
