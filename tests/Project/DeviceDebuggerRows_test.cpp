// The debugger's device-selection rows: the "Device" popup shows the modems and the current one (also
// the candidate a veto held back) and forces a modem or none; the "AT command" entry sends what begins
// with "AT" to the current modem, a real modem thread over the modem simulator.
#include "ProjectTestKit.h"

#include "Debugging/QRV_Framework_Debugger.h"
#include "support/ModemThreadTestRig.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

namespace {

class RowsProject : public QRV_Framework_Project {
public:
    bool veto = false;
    bool QRV_Framework_Project_DeviceWillChange() override { return !veto; }
};


QStringList items(QComboBox* popup) {
    QStringList list;
    for (int i = 0; i < popup->count(); ++i) list << popup->itemText(i);
    return list;
}

void choose(QComboBox* popup, const QString& title) {
    const int index = popup->findText(title);
    ASSERT_GE(index, 0) << title.toStdString();
    popup->setCurrentIndex(index);
    emit popup->activated(index);
}

void enter(QLineEdit* entry, const QString& text) {
    entry->setText(text);
    emit entry->returnPressed();
}

} // namespace

TEST(DeviceDebuggerRows, PopupAndATCommandEntry) {
    ProjectTestKit<RowsProject> kit([] { QRV_Framework_Debugger::_Create(); });
    ModemThreadTestRig rig;
    bool done = false;
    const bool ran = kit.run([&](RowsProject& project) {
        QComboBox* popup = QRV_Framework_Project::DevicePopup();
        QLineEdit* entry = QRV_Framework_Project::ATCommandEntry();
        ASSERT_NE(popup, nullptr);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->placeholderText(), "Enter command");
        EXPECT_TRUE(QTest::qWaitFor([&] { return items(popup) == QStringList{"None"}; }, 5000));

        // A real modem appears and becomes current; the popup lists and selects it.
        QString error;
        ASSERT_TRUE(rig.start(&error)) << error.toStdString();
        const QString name = rig.node()->GetNodeName();
        const QString path = rig.node()->GetPath();
        EXPECT_TRUE(QTest::qWaitFor([&] { return project.CurrentModem().Path == path; }, 5000));
        EXPECT_EQ(items(popup), (QStringList{"None", name}));
        EXPECT_EQ(popup->currentText(), name);

        // Lower case is not sent; the entry is emptied all the same.
        rig.sim().clearReceivedCommands();
        enter(entry, "ati");
        EXPECT_TRUE(entry->text().isEmpty());
        // Upper case goes to the current modem.
        enter(entry, "ATI");
        EXPECT_TRUE(entry->text().isEmpty());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !rig.sim().receivedCommands().isEmpty(); }, 5000));
        QTest::qWait(200);
        const QList<QByteArray> received = rig.sim().receivedCommands();
        ASSERT_EQ(received.size(), 1);
        EXPECT_TRUE(received.first().startsWith("ATI")) << received.first().toStdString();

        // The popup forces another modem, or none, without asking the project.
        QRV_Framework_Storage::Class_CreateNode("/Modems/zzz");
        EXPECT_TRUE(QTest::qWaitFor([&] { return items(popup).contains("zzz"); }, 5000));
        project.veto = true;
        choose(popup, "zzz");
        EXPECT_TRUE(QTest::qWaitFor([&] { return project.CurrentModem().Path == "/Modems/zzz"; }, 5000));
        choose(popup, "None");
        EXPECT_TRUE(QTest::qWaitFor([&] { return project.CurrentModem().Path.isNull(); }, 5000));
        EXPECT_FALSE(storedCurrentModem().isValid());

        // With the veto, "Current Modem" keeps a modem that has gone while the popup shows the candidate.
        choose(popup, "zzz");
        EXPECT_TRUE(QTest::qWaitFor([&] { return project.CurrentModem().Path == "/Modems/zzz"; }, 5000));
        QRV_Framework_Storage::Class_RemoveNode("/Modems/zzz");
        EXPECT_TRUE(QTest::qWaitFor([&] { return items(popup) == QStringList{"None", name}; }, 5000));
        EXPECT_EQ(popup->currentText(), name);
        EXPECT_EQ(storedCurrentModem(), QVariant("/Modems/zzz"));

        rig.stop();
        done = true;
        kit.application().terminate();
    });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(done);
}
