// The progress a storage switch reports to the project (codes 3, 4 and 5 with their information), and the
// switches that report nothing: the eject flag's direct eject.
#include "Project/ProjectTestKit.h"

#include "Devices/QRV_Framework_Device_Base.h"
#include "Devices/QRV_Framework_Device_Common.h"
#include "Devices/QRV_Framework_Device_Storage.h"
#include "Devices/QRV_Framework_Switching.h"
#include "Platform/Devices/QRV_PlatformDevicesSim.h"
#include "TinyXML/QRV_Framework_XML_Document.h"

#include "support/SimDeviceTree.h"
#include "support/TestLogCapture.h"

#include <gtest/gtest.h>

namespace {

using Storage = QRV_Framework_Device_Storage;

// Keeps each report as a dictionary in order of arrival, so that codes, details and order can be
// compared as one list.
class ProgressProject : public QRV_Framework_Project {
public:
    // Adds the progress hook to those the base class answers for; for other hooks the base's
    // answer stands.
    bool RespondsTo(QRV_Framework_ProjectHook hook) const override {
        return hook == QRV_Framework_ProjectHook::Device_Progress || QRV_Framework_Project::RespondsTo(hook);
    }
    void QRV_Framework_Device_Progress_Info(int code, const QVariantMap& info) override {
        reports.append(QVariantMap{{QStringLiteral("Progress"), code}, {QStringLiteral("Info"), info}});
    }
    QVariantList reports;
};

// Both arguments are pasted into the XML as raw text: usbAttributes inside the USB element,
// storage as its sibling. They must be well formed there. The two-argument arg() fills both places
// in one pass, so a "%2" within the first text would not be replaced.
DeviceRecordRef makeRecord(const QString& usbAttributes, const QString& storage) {
    const auto root = QRV_Framework_XML_Document_LoadFromString(
        QStringLiteral("<Devices><Device Name=\"Stick\"><USB Vendor=\"0x12d1\" Product=\"0x1446\" "
                       "%1/>%2</Device></Devices>")
            .arg(usbAttributes, storage));
    const auto device = root->QRV_Framework_XML_Element_GetChild(QStringLiteral("Device"));
    auto common = std::make_shared<QRV_Framework_Device_Common>(device, QVariantMap(), 10, 7);
    auto watcher = std::make_shared<QRV_Framework_Device_Base>();
    watcher->QRV_Framework_Device_Init(device->QRV_Framework_XML_Element_GetChild(QStringLiteral("USB")),
                                       common);
    // A static call: besides building the record, makeRecord hands the description's storage part
    // to the storage class, outside the record it returns.
    Storage::QRV_Framework_Device_Storage_Init(common->Storage());
    // Key and path must agree with the stick the test plugs in (12d1:1446 at 1:4, /sim/usb1-4);
    // the expected reports carry the same key text.
    return std::make_shared<DeviceRecord>(
        QVariantMap{{QStringLiteral("Key"), QStringLiteral("USB 12d1:1446 (1:4)")},
                    {QStringLiteral("Instance"), QRV::wrap(watcher)},
                    {QStringLiteral("IOObject"), QStringLiteral("/sim/usb1-4")}});
}

// Must have the same shape as what ProgressProject stores, or the comparisons fail.
QVariantMap report(int code, const QVariantMap& info) {
    return {{QStringLiteral("Progress"), code}, {QStringLiteral("Info"), info}};
}

} // namespace

TEST(ModeSwitchingProgress, SwitchesReportTriggerAndMethodAndLostMedia) {
    ProjectTestKit<ProgressProject> kit;
    // Set near the end of the body, so the check after the run shows that the body got that far.
    bool done = false;
    const bool ran = kit.run([&](ProgressProject& project) {
        auto sim = std::make_shared<QRV_PlatformDevicesSim>();
        QRV_PlatformDevices::install(sim);
        const auto stick = SimDeviceTree::storageStick(QStringLiteral("/sim/usb1-4"), 0x12d1, 0x1446, 1, 4);
        EXPECT_TRUE(SimDeviceTree::add(*sim, stick));
        const QRV_PlatformDeviceEntry cd = stick.last();
        const QVariantMap key{{QStringLiteral("Key"), QStringLiteral("USB 12d1:1446 (1:4)")}};

        // A missing program: the method is reported, and nothing is logged after it.
        const auto record = makeRecord(
            QString(), QStringLiteral("<Storage Type=\"CD\" Method=\"run program\" Program=\"gone\"/>"));
        Storage::QRV_Framework_Device_Storage_Start();
        // Capturing begins before the publish, so the log line of the method's report is among the
        // entries searched below.
        TestLogCapture log;
        Storage::QRV_Framework_Device_Publish(cd, record);
        QVariantMap withMethod = key;
        withMethod.insert(QStringLiteral("Switching Method"), QStringLiteral("run program"));
        const QVariantList expected{report(3, key), report(4, withMethod)};
        // Waits for at least two reports, then compares the whole list, so an extra or reordered
        // report fails as well.
        EXPECT_TRUE(QTest::qWaitFor([&] { return project.reports.size() >= 2; }, 5000));
        EXPECT_TRUE(QRV::equal(project.reports, expected)) << qPrintable(QRV::description(project.reports));
        // Nothing of the switch is logged after the method's report.
        const auto entries = log.entries();
        // Raised at the end of the loop body, after the check, so the report's own line is exempt
        // whichever source logged it. Lines before it may come from the switching code.
        bool reported = false;
        for (const auto& e : entries) {
            if (reported) {
                EXPECT_FALSE(e.file.contains(QStringLiteral("Switching")) ||
                             e.file.contains(QStringLiteral("Device_Storage")))
                    << qPrintable(e.message);
            }
            if (e.message.startsWith(QStringLiteral("Device progress")) &&
                e.message.contains(QStringLiteral("Switching Method")))
                reported = true;
        }
        // Without this the loop would pass unnoticed if the report's line never appeared.
        EXPECT_TRUE(reported);

        // The medium goes: code 5.
        Storage::QRV_Framework_Device_Terminate(cd, record);
        EXPECT_TRUE(QTest::qWaitFor([&] { return project.reports.size() >= 3; }, 5000));
        // value(2) gives an invalid QVariant if the wait ran out, where an index would go past the
        // end.
        EXPECT_TRUE(QRV::equal(project.reports.value(2), report(5, key)));

        // The eject flag: ejected at once, no report.
        const auto flagged = makeRecord(QStringLiteral("EjectCD=\"yes\""),
                                        QStringLiteral("<Storage Type=\"CD\" Method=\"Eject\"/>"));
        Storage::QRV_Framework_Device_Publish(cd, flagged);
        // Checked without a wait: the eject must have happened by the time Publish returns.
        EXPECT_EQ(sim->ejected(), QStringList{cd.path});
        // A report that must not come cannot be waited for, so events run for 100 ms to let a late
        // one in; the count stays at the three from before (codes 3, 4 and 5).
        QTest::qWait(100);
        EXPECT_EQ(project.reports.size(), 3);

        // The storage class and the installed device tree are static state that outlives this
        // body, so both are put back before the application is told to end.
        Storage::_Reset();
        QRV_PlatformDevices::install(nullptr);
        done = true;
        kit.application().terminate();
    });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(done);
}
