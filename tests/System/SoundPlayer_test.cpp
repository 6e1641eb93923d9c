// The sound player: named system sounds and sound files, at most once every five seconds per name, also
// when several threads ask at the same moment. The sim platform records every sound played; time is the
// manual clock's.
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_SystemPaths.h"
#include "Platform/UI/QRV_PlatformSound.h"
#include "System/QRV_Framework_Beep.h"
#include "support/ForkedRun.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <thread>
#include <vector>

namespace {

QString themeFolder() {
    return QRV_SystemPath("/usr/share/sounds/freedesktop/stereo");
}

QString makeSound(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF....WAVE");
    return QFileInfo(path).absoluteFilePath();
}

class SoundPlayer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QRV_PlatformIsSim());
        ASSERT_FALSE(qgetenv("QRV_PLATFORM_ROOT").isEmpty());
        QRV_Clock::install(clock);
        QRV_PlatformSound::simClearPlayedSounds();
    }
    void TearDown() override { QRV_Clock::install(nullptr); }

    qsizetype playedCount(const QString& file) const {
        return QRV_PlatformSound::simPlayedSounds().count(file);
    }

    std::shared_ptr<QRV_ManualClock> clock = std::make_shared<QRV_ManualClock>();
};

TEST_F(SoundPlayer, ANamedSoundPlaysAtMostOnceInFiveSeconds) {
    const QString basso = makeSound(themeFolder() + "/Basso.wav");
    QRV_Framework_Beep("Basso");
    QRV_Framework_Beep("Basso");
    EXPECT_EQ(QRV_PlatformSound::simPlayedSounds(), QStringList{basso});
    clock->advance(5000);
    QRV_Framework_Beep("Basso");
    EXPECT_EQ(playedCount(basso), 1); // exactly five seconds is not more than five
    clock->advance(1);
    QRV_Framework_Beep("Basso");
    EXPECT_EQ(playedCount(basso), 2);
}

TEST_F(SoundPlayer, TheLimitIsPerName) {
    const QString glass = makeSound(themeFolder() + "/Glass.oga");
    const QString file =
        makeSound(QString::fromLocal8Bit(qgetenv("QRV_PLATFORM_ROOT")) + "/sounds/Connect.aiff");
    QRV_Framework_Beep("Glass");
    QRV_Framework_Beep(file);
    QRV_Framework_Beep("Glass");
    EXPECT_EQ(QRV_PlatformSound::simPlayedSounds(), (QStringList{glass, file}));
}

TEST_F(SoundPlayer, ASoundThatCannotBeLoadedStaysSilentForTheRun) {
    QRV_Framework_Beep("Sosumi");
    makeSound(themeFolder() + "/Sosumi.wav"); // too late: it is not tried again
    clock->advance(60000);
    QRV_Framework_Beep("Sosumi");
    // Names that would leave the sound folder are never looked up.
    makeSound(QString::fromLocal8Bit(qgetenv("QRV_PLATFORM_ROOT")) +
              "/usr/share/sounds/freedesktop/Outside.wav");
    QRV_Framework_Beep("../Outside");
    QRV_Framework_Beep("");
    QRV_Framework_Beep("/no/such/file.wav");
    EXPECT_TRUE(QRV_PlatformSound::simPlayedSounds().isEmpty())
        << qPrintable(QRV_PlatformSound::simPlayedSounds().join(", "));
}

TEST_F(SoundPlayer, CallersArrivingTogetherPlayTheSoundOnce) {
    const QString ping = makeSound(themeFolder() + "/Ping.wav");
    constexpr int Rounds = 100;
    constexpr int Threads = 8;
    for (int round = 0; round < Rounds; ++round) {
        clock->advance(6000);
        std::latch start(Threads);
        std::vector<std::thread> threads;
        for (int i = 0; i < Threads; ++i) {
            threads.emplace_back([&start] {
                start.arrive_and_wait();
                QRV_Framework_Beep("Ping");
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        ASSERT_EQ(playedCount(ping), round + 1) << "round " << round;
    }
}

// The linux backend plays through the desktop's sound player; a stand-in player on PATH writes down what
// it was given. Named sounds of the program reach the freedesktop theme under the theme's names.
TEST(SoundPlayerLinux, NamedSoundsPlayTheThemeSounds) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.filePath("root");
    const QString theme = root + "/usr/share/sounds/freedesktop/stereo";
    const QString played = dir.filePath("played.txt");
    QDir().mkpath(dir.filePath("bin"));
    {
        QFile player(dir.filePath("bin/pw-play"));
        ASSERT_TRUE(player.open(QIODevice::WriteOnly));
        player.write("#!/bin/sh\necho \"$1\" >> \"$QRV_TEST_PLAYED\"\n");
        player.close();
        ASSERT_TRUE(
            player.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }
    const QString warning = makeSound(theme + "/dialog-warning.oga");
    const QString bell = makeSound(theme + "/bell.oga");
    const QString newMessage = makeSound(theme + "/message-new-instant.oga");

    struct Case {
        const char* name;
        QString file;
    } const cases[] = {
        {"Basso", warning}, // the new-message sound of the SMS settings
        {"Ping", newMessage},
        {"Glass", bell},                     // "complete" is not installed here: the theme's bell
        {"message-new-instant", newMessage}, // a theme name is taken as it is
    };
    const ForkedRun run = ForkedRun::run([&] {
        qputenv("QRV_PLATFORM", "linux");
        qputenv("QRV_PLATFORM_ROOT", QFile::encodeName(root));
        qputenv("PATH", QFile::encodeName(dir.filePath("bin")) + ":/usr/bin:/bin");
        qputenv("QRV_TEST_PLAYED", QFile::encodeName(played));
        QStringList expected;
        for (const Case& c : cases) {
            QRV_Framework_Beep(QString::fromLatin1(c.name));
            expected << c.file;
            // The player runs on its own; wait until it wrote its line, so the order is the calls'.
            auto heard = [&] {
                QFile file(played);
                return file.open(QIODevice::ReadOnly) &&
                       QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts) == expected;
            };
            for (int i = 0; i < 2000 && !heard(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!heard()) std::_Exit(2);
        }
    });
    EXPECT_TRUE(run.exited && run.exitCode == 0) << run.exitCode << " " << run.standardError.constData();
    QFile file(played);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts),
              (QStringList{warning, newMessage, bell, newMessage}));
}

} // namespace
