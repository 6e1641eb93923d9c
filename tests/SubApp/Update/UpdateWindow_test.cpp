// The update window offscreen, built from the shipped "Updater.plist" on a bundle of the test's own: the
// rows come from "/Updater" (silent, ignored and installed entries left out, a partly stored archive
// shown as such), a mandatory update keeps the window open whatever the selection, ignoring reports code
// 1 and saves "Updates.xml" once, closing reports code 2 per shown update, and the window's picture.
#include "SubApp/Update/UpdateTestKit.h"

#include "Project/QRV_Framework_Project.h"
#include "Project/QRV_Framework_Restart.h"
#include "SubApp/Update/QRV_Framework_Update_GUI.h"
#include "SubApp/Update/QRV_Framework_Update_Silent.h"

#include "support/QtTestSupport.h"
#include "support/TestFileEnvironment.h"
#include "support/TestHttpServer.h"
#include "support/TestPaths.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

namespace update_window_test {

using namespace UpdateTestKit;

QRV_TEST_ENVIRONMENT(QtApplicationEnvironment<QApplication>);

struct Entry {
    quint32 number;
    int prompt; // -1: none
    QString description;
    QString title;
    qint64 size;
    int status;
    bool ignored;
    int firstSeenDaysAgo;
};

class UpdateWindow : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(rig.bundle + "/Contents/Resources/GUI/Updater.plist",
                  readFile(TestPaths::sourceDir() + "/resources/GUI/Updater.plist"));
        writeFile(rig.bundle + "/Contents/Resources/en.lproj/Strings",
                  readFile(TestPaths::sourceDir() + "/resources/en.lproj/Strings"));
        updater = makeUpdaterNode();
        QRV_Framework_Root_Storage->setObject(true, QRV_Framework_Update_InternetKey);
        QRV_Framework_Root_Storage->setObject(true, QRV_Framework_Update_InternetDetectKey);
        QRV_Framework_Update_Base::SetTrackingSender(
            [this](const QString& params, const QString&, const QStringList&) { reports << params; });
    }
    void TearDown() override {
        gui.reset();
        QRV_Framework_Update_Base::SetTrackingSender(nullptr);
    }

    void add(const Entry& e) {
        const QString key = QRV_Framework_Update_MakeKey(e.number);
        QVariantMap elements{{"ID", key},
                             {"Title", e.title},
                             {"Description", e.description},
                             {"Tracking ID", QStringLiteral("T%1").arg(e.number)},
                             {"Status", e.status},
                             {"Last Seen", QDateTime::currentDateTimeUtc()},
                             {"First Seen", QDateTime::currentDateTime().addDays(-e.firstSeenDaysAgo)}};
        if (e.prompt >= 0) elements.insert("Prompt", e.prompt);
        if (e.size > 0) elements.insert("Size", e.size);
        if (e.ignored) elements.insert("Ignored", true);
        updater->GetNode(key, true, elements, false);
    }

    void open() {
        gui = QRV_Framework_Update_GUI::Create();
        ASSERT_TRUE(gui);
        gui->RefreshUpdateList();
        gui->OpenWindow(true);
        ASSERT_TRUE(window()->isVisible());
    }
    QWidget* window() const {
        return QRV_Framework_Update_GUI::GetGUIObjects()->object<QWidget>("Updater Window");
    }
    QAbstractItemView* table() const {
        return QRV_Framework_Update_GUI::GetGUIObjects()->object<QAbstractItemView>("Update List");
    }
    QWidget* control(const char* name) const {
        return QRV_Framework_Update_GUI::GetGUIObjects()->object<QWidget>(QString::fromLatin1(name));
    }
    void click(const char* name) {
        auto* button = qobject_cast<QAbstractButton*>(control(name));
        ASSERT_TRUE(button) << name;
        ASSERT_TRUE(button->isEnabled()) << name;
        button->click();
    }
    // What the user reads in the table, row by row, the columns joined by " | ".
    QStringList rows() const {
        QStringList lines;
        const QAbstractItemModel* model = table()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < model->columnCount(); ++column)
                cells << model->index(row, column).data().toString();
            lines << cells.join(" | ");
        }
        return lines;
    }
    void select(const QList<int>& wanted) {
        table()->clearSelection();
        for (int row : wanted)
            table()->selectionModel()->select(table()->model()->index(row, 0),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    Rig rig;
    QRV_Framework_StorageRef updater;
    std::shared_ptr<QRV_Framework_Update_GUI> gui;
    QStringList reports;
};

TEST_F(UpdateWindow, ShowsTheOfferedUpdatesOfUpdater) {
    add({1, 0, "Faster connection set-up", "2.1.0", 2048000, 0, false, 0});
    add({2, 2, "", "Security fix 2.1.1", 512000, 2, false, 0});
    add({3, 1, "Silent driver", "d1", 1000, 0, false, 0});
    add({4, 0, "Ignored one", "i1", 1000, 0, true, 0});
    add({5, 0, "Installed one", "x1", 1000, 3, false, 0});
    // An archive partly stored earlier.
    writeFile(rig.updatesFolder() + "/" + QRV_Framework_Update_MakeKey(1), QByteArray(4096, 'a'));
    open();
    EXPECT_EQ(rows(), (QStringList{"Faster connection set-up | 2.1.0 | Partly downloaded | 2.05MB",
                                   "Security fix 2.1.1 | Security fix 2.1.1 | Ready to install | 512kB"}));
    // Opening selects every row still to install.
    EXPECT_EQ(table()->selectionModel()->selectedRows().size(), 2);
    EXPECT_TRUE(control("Updates Install Button")->isEnabled());
    EXPECT_TRUE(control("Updates Unignore Button")->isEnabled());
    EXPECT_TRUE(control("Updates Check Now Button")->isEnabled());

    // Bringing the ignored one back lists it in key order; it is no longer ignored in the store.
    click("Updates Unignore Button");
    EXPECT_EQ(gui->ShownUpdates(),
              (QStringList{QRV_Framework_Update_MakeKey(1), QRV_Framework_Update_MakeKey(2),
                           QRV_Framework_Update_MakeKey(4)}));
    EXPECT_FALSE(
        QRV_Framework_Update_Entry(QRV_Framework_Update_MakeKey(4))->objectForKey("Ignored").isValid());
    EXPECT_FALSE(control("Updates Unignore Button")->isEnabled());
    EXPECT_TRUE(reports.isEmpty());
}

// "Updates.xml" is a file on disk: a status this program never writes shows as none and ends nothing.
TEST_F(UpdateWindow, AStatusTheProgramNeverWritesShowsAsNone) {
    add({1, 0, "Edited by hand", "h1", 1000, 7, false, 0});
    add({2, 0, "Below zero", "h2", 1000, -1, false, 0});
    open();
    const QAbstractItemModel* model = table()->model();
    ASSERT_EQ(model->rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        EXPECT_FALSE(model->index(row, 0).data().toString().isEmpty()) << row;
        EXPECT_TRUE(model->index(row, 2).data().toString().isEmpty()) << row;
    }
}

// Which rows can be ignored and whether the window can be closed, for the selection given.
TEST_F(UpdateWindow, MandatoryUpdatesCannotBeIgnoredOrClosedAway) {
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        QList<int> selected;
        bool ignore;
        bool close;
    };
    const std::vector<Case> cases{
        {"optional only", {{1, 0, "a", "a", 0, 0, false, 0}}, {0}, true, true},
        {"nothing selected", {{1, 0, "a", "a", 0, 0, false, 0}}, {}, false, true},
        {"optional and mandatory",
         {{1, 0, "a", "a", 0, 0, false, 0}, {2, 2, "b", "b", 0, 0, false, 0}},
         {0, 1},
         false,
         false},
        // Deselecting the mandatory row does not open a way out.
        {"mandatory deselected",
         {{1, 0, "a", "a", 0, 0, false, 0}, {2, 2, "b", "b", 0, 0, false, 0}},
         {0},
         true,
         false},
        {"mandatory, nothing selected", {{2, 2, "b", "b", 0, 0, false, 0}}, {}, false, false},
        {"ultimatum running", {{3, 3, "c", "c", 0, 0, false, 6}}, {0}, false, true},
        {"ultimatum passed", {{3, 3, "c", "c", 0, 0, false, 7}}, {0}, false, false},
        {"ultimatum passed, deselected", {{3, 3, "c", "c", 0, 0, false, 7}}, {}, false, false},
        // An installed mandatory update is no longer shown and holds nothing back.
        {"mandatory installed",
         {{1, 0, "a", "a", 0, 0, false, 0}, {2, 2, "b", "b", 0, 3, false, 0}},
         {},
         false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList names;
        for (const auto& [name, child] : updater->GetChildren())
            names << name;
        for (const QString& name : names)
            updater->RemoveNode(name);
        for (const Entry& e : c.entries)
            add(e);
        if (!gui) open();
        gui->RefreshUpdateList();
        gui->OpenWindow(false);
        select(c.selected);
        EXPECT_EQ(control("Updates Ignore Button")->isEnabled(), c.ignore);
        EXPECT_EQ(gui->CloseAllowed(), c.close);
        // The close box: the window stays unless closing is allowed.
        window()->close();
        EXPECT_EQ(window()->isVisible(), !c.close);
    }
}

TEST_F(UpdateWindow, IgnoringReportsCodeOneAndSavesOnceClosingReportsCodeTwo) {
    add({1, 0, "a", "1.0", 1000, 0, false, 0});
    add({2, 0, "b", "2.0", 1000, 0, false, 0});
    add({3, -1, "c", "3.0", 1000, 0, false, 0});
    add({4, 0, "d", "4.0", 1000, 0, false, 0});
    open();
    const int savesBefore = rig.saves();
    select({0, 2});
    click("Updates Ignore Button");
    EXPECT_EQ(reports, (QStringList{"id=T1&r=1", "id=T3&r=1"}));
    EXPECT_EQ(rig.saves(), savesBefore + 1);
    EXPECT_TRUE(rig.updatesXML().contains("Ignored")) << rig.updatesXML().constData();
    EXPECT_EQ(gui->ShownUpdates(),
              (QStringList{QRV_Framework_Update_MakeKey(2), QRV_Framework_Update_MakeKey(4)}));
    EXPECT_EQ(gui->Ignored().size(), 2);

    reports.clear();
    window()->close();
    EXPECT_FALSE(window()->isVisible());
    EXPECT_EQ(reports, (QStringList{"id=T2&r=2", "id=T4&r=2"}));
}

// A download that fails: the progress sheet gives way to the failure sheet, whose button puts it away and
// leaves the update offered as before.
TEST_F(UpdateWindow, FailedDownloadShowsTheFailureSheet) {
    add({1, 0, "a", "1.0", 1024, 0, false, 0});
    // Nothing listens on port 1 of 127.0.0.1.
    QRV_Framework_Update_Entry(QRV_Framework_Update_MakeKey(1))
        ->setObject(QStringLiteral("http://127.0.0.1:1/a1"), QRV_Framework_Update_Link_Key);
    open();
    click("Updates Install Button");
    EXPECT_TRUE(gui->IsRunning());
    EXPECT_TRUE(control("Update Progress Sheet")->isVisible());
    ASSERT_TRUE(pumpUntil([this] { return !gui->IsRunning(); }, std::chrono::seconds(20)));
    EXPECT_FALSE(control("Update Progress Sheet")->isVisible());
    ASSERT_TRUE(control("Update Failed Sheet")->isVisible());
    click("Update Failed Button");
    EXPECT_FALSE(control("Update Failed Sheet")->isVisible());
    EXPECT_EQ(gui->ShownUpdates(), QStringList{QRV_Framework_Update_MakeKey(1)});
    EXPECT_EQ(reports.value(0), "id=T1&r=3");
    EXPECT_TRUE(reports.contains("id=T1&r=4")) << reports.join(", ").toStdString();
}

// The silent updater asks before restarting with the window file's restart warning: "Later" leaves the
// restart for the next start, "Restart" asks for it after the normal quit.
TEST_F(UpdateWindow, SilentUpdaterAsksBeforeRestarting) {
    open();
    const auto silent = QRV_Framework_Update_Silent::Create();
    auto* warning = control("Restart Warning Window");
    ASSERT_TRUE(warning);
    for (const char* choice : {"Restart Warning Later Button", "Restart Warning DoIt Button"}) {
        SCOPED_TRACE(choice);
        _QRV_Framework_Restart_Clear();
        silent->RestartApplication();
        EXPECT_TRUE(warning->isVisible());
        EXPECT_FALSE(QRV_Framework_Restart_IsPending());
        click(choice);
        EXPECT_FALSE(warning->isVisible());
        EXPECT_EQ(QRV_Framework_Restart_IsPending(), QByteArray(choice).contains("DoIt"));
    }
    _QRV_Framework_Restart_Clear();
}

// The window's picture: written to $QRV_UPDATER_SCREENSHOT when given (to look at), else a temporary file.
TEST_F(UpdateWindow, Screenshot) {
    add({0x2a, 0, "Faster connection set-up and a new network list", "2.1.0", 2048000, 0, false, 0});
    add({0x2b, 2, "Security fix for the modem driver", "2.1.1", 512000, 2, false, 0});
    add({0x2c, 0, "New operator logos", "2.1.2", 96000, 0, false, 0});
    open();
    window()->resize(window()->size());
    QCoreApplication::processEvents();
    QTemporaryDir dir;
    const QString path = qEnvironmentVariableIsSet("QRV_UPDATER_SCREENSHOT")
                             ? qEnvironmentVariable("QRV_UPDATER_SCREENSHOT")
                             : dir.filePath("updater.png");
    const QImage shot = window()->grab().toImage();
    ASSERT_TRUE(shot.save(path));
    const qreal scale = window()->devicePixelRatioF();
    EXPECT_EQ(shot.size(), (window()->size().toSizeF() * scale).toSize());
    // Not a blank picture: the list and the buttons draw something besides the background.
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 3)
        for (int x = 0; x < shot.width(); x += 3)
            colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 20);

    // The restart warning beside it ("-restart" before the suffix).
    const auto silent = QRV_Framework_Update_Silent::Create();
    silent->RestartApplication();
    QWidget* warning = control("Restart Warning Window");
    ASSERT_TRUE(warning && warning->isVisible());
    const QString warningPath = QString(path).replace(".png", "-restart.png");
    const QImage warningShot = warning->grab().toImage();
    ASSERT_TRUE(warningShot.save(warningPath));
    EXPECT_EQ(warningShot.size(), (warning->size().toSizeF() * scale).toSize());
    click("Restart Warning Later Button");
}

// A project that answers the update window's hooks and records what it was given.
class HookProject : public QRV_Framework_Project {
public:
    bool RespondsTo(QRV_Framework_ProjectHook hook) const override {
        switch (hook) {
        case QRV_Framework_ProjectHook::Update_RefreshGUI_Info:
        case QRV_Framework_ProjectHook::Update_ProgressGUI_Operation_Info:
        case QRV_Framework_ProjectHook::Update_FailedGUI_Operation_Info:
        case QRV_Framework_ProjectHook::Update_UpdateGUI_AllowIgnore_AllowClose:
            return true;
        default:
            return QRV_Framework_Project::RespondsTo(hook);
        }
    }
    void QRV_Framework_Update_RefreshGUI_Info(const QRV_Framework_GUIObjectsRef& objects,
                                              const QVariantMap& info) override {
        EXPECT_EQ(objects, QRV_Framework_Update_GUI::GetGUIObjects());
        refreshes << info;
    }
    void QRV_Framework_Update_ProgressGUI_Operation_Info(const QRV_Framework_GUIObjectsRef&, int operation,
                                                         const QVariantMap& info) override {
        QVariantMap seen = info;
        seen.insert("Operation", operation);
        progress << seen;
    }
    void QRV_Framework_Update_FailedGUI_Operation_Info(const QRV_Framework_GUIObjectsRef& objects,
                                                       int operation, const QVariantMap& info) override {
        // Called before the failure sheet opens, so the texts are in place when the user sees it.
        EXPECT_FALSE(objects->object<QWidget>("Update Failed Sheet")->isVisible());
        EXPECT_TRUE(info.isEmpty());
        failures << operation;
    }
    void QRV_Framework_Update_UpdateGUI_AllowIgnore_AllowClose(const QRV_Framework_GUIObjectsRef&,
                                                               bool ignore, bool close) override {
        buttons << QPair<bool, bool>(ignore, close);
    }
    QString QRV_Framework_Update_StatusText_forUpdate(const QRV_Framework_GUIObjectsRef& objects, int status,
                                                      const QRV_Framework_StorageRef& entry) override {
        if (ownStatusTexts)
            return QStringLiteral("%1 #%2").arg(entry->objectForKey("Title").toString()).arg(status);
        return QRV_Framework_Project::QRV_Framework_Update_StatusText_forUpdate(objects, status, entry);
    }

    bool ownStatusTexts = false;
    QList<QVariantMap> refreshes;
    QList<QVariantMap> progress;
    QList<int> failures;
    QList<QPair<bool, bool>> buttons;
};

class UpdateWindowHooks : public UpdateWindow {
protected:
    void SetUp() override {
        UpdateWindow::SetUp();
        project = std::make_shared<HookProject>();
        project->_QRV_Framework_Thread_Wrap(QStringLiteral("Main"));
        ASSERT_EQ(QRV_Framework_Project::CurrentProject(), project);
    }
    std::shared_ptr<HookProject> project;
};

// Without a project the window words the status itself; a project that only inherits the status hook
// shows the same texts; one that words it itself is shown instead, with the entry it was asked for.
TEST_F(UpdateWindow, StatusTextsComeFromTheProjectWhenThereIsOne) {
    add({1, 0, "a", "one", 1000, 0, false, 0});
    add({2, 0, "b", "two", 1000, 2, false, 0});
    open();
    EXPECT_EQ(rows(), (QStringList{"a | one | Not downloaded | 1kB", "b | two | Ready to install | 1kB"}));
}

TEST_F(UpdateWindowHooks, StatusTextsComeFromTheProjectWhenThereIsOne) {
    add({1, 0, "a", "one", 1000, 0, false, 0});
    add({2, 0, "b", "two", 1000, 2, false, 0});
    open();
    EXPECT_EQ(rows(), (QStringList{"a | one | Not downloaded | 1kB", "b | two | Ready to install | 1kB"}));
    project->ownStatusTexts = true;
    gui->ReloadUpdateList();
    EXPECT_EQ(rows(), (QStringList{"a | one | one #0 | 1kB", "b | two | two #2 | 1kB"}));
}

// Every refresh tells the project the shown and the ignored updates, every button update what may be
// ignored and closed, the same as the window applies.
TEST_F(UpdateWindowHooks, RefreshesAndButtonUpdatesReachTheProject) {
    add({1, 0, "optional", "o1", 1000, 0, false, 0});
    add({2, 2, "mandatory", "m1", 1000, 0, false, 0});
    add({3, 0, "ignored", "i1", 1000, 0, true, 0});
    add({4, 0, "ignored too", "i2", 1000, 0, true, 0});
    open();
    ASSERT_FALSE(project->refreshes.isEmpty());
    const QString one = QRV_Framework_Update_MakeKey(1), two = QRV_Framework_Update_MakeKey(2);
    const QString three = QRV_Framework_Update_MakeKey(3), four = QRV_Framework_Update_MakeKey(4);
    EXPECT_EQ(project->refreshes.last().value("Available").toStringList(), (QStringList{one, two}));
    QStringList ignored = project->refreshes.last().value("Ignored").toStringList();
    ignored.sort();
    EXPECT_EQ(ignored, (QStringList{three, four}));

    const struct {
        QList<int> selected;
        bool ignore;
        bool close;
    } cases[] = {{{}, false, false}, {{0}, true, false}, {{0, 1}, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "rows " << c.selected.size());
        select(c.selected);
        ASSERT_FALSE(project->buttons.isEmpty());
        EXPECT_EQ(project->buttons.last(), (QPair<bool, bool>(c.ignore, c.close)));
        EXPECT_EQ(control("Updates Ignore Button")->isEnabled(), c.ignore);
        EXPECT_EQ(gui->CloseAllowed(), c.close);
    }

    select({0});
    click("Updates Ignore Button");
    EXPECT_EQ(project->refreshes.last().value("Available").toStringList(), QStringList{two});
    EXPECT_EQ(project->refreshes.last().value("Ignored").toStringList().size(), 3);
}

// A real download from 127.0.0.1: each progress report gives the project the figures of the download
// (operation 0), the installation's start its place in the run (operation 1), and an archive whose
// signature does not hold fails the installation: the failure hook comes before the failure sheet.
TEST_F(UpdateWindowHooks, ProgressFiguresAndTheFailureReachTheProject) {
    QByteArray archive = rig.maker.signedArchive(
        {UpdateArchiveMaker::Member{"Contents/Resources/Version.txt", {}, QByteArray(300000, 'v'), 0644}});
    archive[archive.size() / 2] = char(archive[archive.size() / 2] ^ 1);
    TestHttpServer server;
    server.route("GET", "/archive/1",
                 TestHttpServer::Response::text(200, archive, "application/octet-stream"));
    ASSERT_TRUE(server.start());
    add({1, 0, "a", "1.0", archive.size(), 0, false, 0});
    QRV_Framework_Update_Entry(QRV_Framework_Update_MakeKey(1))
        ->setObject(server.url("/archive/1").toString(), QRV_Framework_Update_Link_Key);
    open();
    click("Updates Install Button");
    ASSERT_TRUE(pumpUntil([this] { return !gui->IsRunning(); }, std::chrono::seconds(30)));

    QList<QVariantMap> downloads, installs;
    for (const QVariantMap& report : std::as_const(project->progress))
        (report.value("Operation").toInt() == 0 ? downloads : installs) << report;
    ASSERT_FALSE(downloads.isEmpty());
    qint64 previous = 0;
    for (const QVariantMap& report : std::as_const(downloads)) {
        EXPECT_EQ(report.value("Current").toInt(), 0);
        EXPECT_EQ(report.value("Count").toInt(), 1);
        const qint64 current = report.value("Current Size").toLongLong();
        EXPECT_GE(current, previous);
        previous = current;
    }
    EXPECT_EQ(downloads.last().value("Max Size").toLongLong(), archive.size());
    EXPECT_EQ(downloads.last().value("Current Size").toLongLong(), archive.size());
    ASSERT_EQ(installs.size(), 1);
    EXPECT_EQ(installs.first().value("Current").toInt(), 0);
    EXPECT_EQ(installs.first().value("Count").toInt(), 1);
    EXPECT_FALSE(installs.first().contains("Max Size"));
    EXPECT_FALSE(installs.first().contains("Current Size"));

    EXPECT_EQ(project->failures, QList<int>{1});
    EXPECT_TRUE(control("Update Failed Sheet")->isVisible());
}

} // namespace update_window_test
