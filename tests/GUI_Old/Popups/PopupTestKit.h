// What the popup tests share: popups built from GUI plists through the creators, a delegate that records
// what it hears, and time moved by hand in the fades' 0.1 s ticks.
#pragma once

#include "GUI_Old/GUIBuildKit.h"
#include "GUI_Old/Windows/PopupNotificationManager.h"
#include "GUI_Old/Windows/QRV_Framework_PopupWindow.h"
#include "Platform/Foundation/QRV_Clock.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QStringList>

#include <memory>

// A PopupWindow description: the name, the popup ID and further keys; contents are array elements.
inline QByteArray popupElement(const QByteArray& name, const QByteArray& popupID, const QByteArray& keys,
                               const QByteArray& contents = {}) {
    return "<dict><key>Type</key><string>PopupWindow</string><key>Name</key><string>" + name +
           "</string><key>PopupID</key><string>" + popupID + "</string>" + keys +
           "<key>Contents</key><array>" + contents + "</array></dict>";
}

// A text object of a popup's contents.
inline QByteArray popupText(const QByteArray& name, const QByteArray& location, const QByteArray& size,
                            const QByteArray& extra = {}) {
    return "<dict><key>Type</key><string>Text</string><key>Name</key><string>" + name +
           "</string><key>Location</key><string>" + location + "</string><key>Size</key><string>" + size +
           "</string>" + extra + "</dict>";
}

// Records the delegate calls by name, in order.
class PopupRecordingDelegate : public QRV_Framework_PopupWindowDelegate {
public:
    void OnStartOpening() override { calls << QStringLiteral("OnStartOpening"); }
    void OnEndOpening() override { calls << QStringLiteral("OnEndOpening"); }
    void FadingIn(float opacity) override {
        calls << QStringLiteral("FadingIn");
        fadingIn << opacity;
    }
    void FadingOut(float opacity) override {
        calls << QStringLiteral("FadingOut");
        fadingOut << opacity;
    }
    void WindowWillClose(unsigned time) override { calls << QStringLiteral("WindowWillClose %1").arg(time); }
    void OnStartClosing() override { calls << QStringLiteral("OnStartClosing"); }
    void OnEndClosing() override { calls << QStringLiteral("OnEndClosing"); }

    qsizetype count(const QString& call) const { return calls.count(call); }

    QStringList calls;
    QList<float> fadingIn;
    QList<float> fadingOut;
};

// Installs a manual clock for the test's life; time moves only by tick().
class PopupManualTime {
public:
    PopupManualTime() : m_clock(std::make_shared<QRV_ManualClock>()) { QRV_Clock::install(m_clock); }
    ~PopupManualTime() { QRV_Clock::install(nullptr); }
    // Moves time on by the milliseconds in steps of one fade tick, letting each timer due fire.
    void tick(qint64 ms = 100) {
        for (qint64 done = 0; done < ms; done += 100) {
            m_clock->advance(std::min<qint64>(100, ms - done));
            for (int i = 0; i < 4; ++i)
                QCoreApplication::processEvents();
        }
    }

private:
    std::shared_ptr<QRV_ManualClock> m_clock;
};

inline void postPopup(const QString& popupID, const QVariantMap& userInfo) {
    QRV_Framework_PopupNotificationManager::GetInstance()->postNotificationName(popupID, userInfo);
}

inline QVariantMap popupAction(const char* action) {
    return {{QStringLiteral("PopupAction"), QString::fromLatin1(action)}};
}

// Builds the popup of the element (through the creators) and hands it over; the popup holds its objects
// dictionary, so it lives until the test deletes it.
inline std::unique_ptr<QRV_Framework_PopupWindow> buildPopup(const QString& file, const QByteArray& name,
                                                             const QByteArray& popupID,
                                                             const QByteArray& keys,
                                                             const QByteArray& contents = {}) {
    const auto objects = buildGUI(file, popupElement(name, popupID, keys, contents));
    if (!objects) return nullptr;
    return std::unique_ptr<QRV_Framework_PopupWindow>(
        objects->object<QRV_Framework_PopupWindow>(QString::fromUtf8(name)));
}
