// The contacts panel with a local folder of 10,000 contacts, in the shipped main window set, offscreen:
//  - BM_SearchKeystroke: one change of the search text (as a keystroke makes it) refiltering the "PC"
//    folder and showing the result; the goal is 16 ms or less, one frame;
//  - BM_ImportCSV: importing a 10,000-line contacts file into the empty "PC" folder (reading, checking
//    for duplicates, writing the folder's book, reading it back and showing it); the goal is 500 ms or less;
//  - BM_ImportLargeFile: importing a 64 MB file, of contact lines (more than a folder holds: the first
//    ones are taken) or of commas only (no contact at all); the goal is a peak of memory (resident set,
//    reset before the import) of at most four times the file's size. A short run imports 8 MB.
// Run from a Release build (cmake -DCMAKE_BUILD_TYPE=Release -DQRV_SANITIZE=OFF) with
// --benchmark_repetitions=9.
#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Thread.h"
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "GUI_Old/Views/QRV_Framework_GUI_Listview.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Sources/LowerPanel/Contacts/ZQRContactFolders.h"
#include "Sources/LowerPanel/Contacts/ZQRContactsCSV.h"
#include "Sources/LowerPanel/Contacts/ZQRContactsListClass.h"
#include "Sources/LowerPanel/Contacts/ZQRContactsLocalBook.h"
#include "Sources/LowerPanel/Contacts/ZQRContactsPanelClass.h"
#include "Sources/QRV_Project.h"
#include "Sources/ZQRGlobals.h"
#include "bench/BenchShort.h"
#include "bench/WidgetsBenchmarkMain.h"
#include "support/TestPaths.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtWidgets/QLineEdit>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kContacts = 10000;

// Imports the file into "PC" and waits, running the window's events, until the import has ended: the
// contacts the folder holds then.
int importInto(ZQRContactsListClass* list, const QString& file) {
    if (!list->DoLoad(file)) return -1;
    while (list->IsImporting())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return int(ZQRContactsListClass::LocalPhoneBooks().value("PC").toList().size());
}

QVariantList contacts() {
    QVariantList book;
    book.reserve(kContacts);
    for (int i = 0; i < kContacts; ++i) {
        QVariantMap entry = ZQRContacts_MakeEntry(QRV_Format("Contact %05d", (i * 7919) % kContacts),
                                                  QRV_Format("+49170%07d", i));
        entry.insert("Source", "PC");
        book.append(entry);
    }
    return book;
}

// The main window set of the bundle with the contacts panel showing the "PC" folder.
class Panel {
public:
    Panel() {
        QRV_Bundle::setMainBundlePath(TestPaths::bundleDir());
        _QRV_Framework_ApplicationInfo_Init();
        _QRV_Framework_MarkMainThread();
        QRV_Framework_Storage::QRV_Framework_Init();
        QRV_Framework_Thread::QRV_Framework_Init();
        project = std::make_shared<QRV_Project>();
        project->_QRV_Framework_Thread_Wrap(QStringLiteral("Main"));
        GUIObjects = QRV_Framework_SkinnedGUI_CreateMulti({QStringLiteral("Main.plist")});
        GUIColors = QRV_Framework_GUI_ReadColorList(QStringLiteral("Colors.plist"));
        ok = GUIObjects && ZQRContacts_WriteLocalBook(ZQRContacts_LocalBookPath("PC"), contacts());
        if (!ok) return;
        panel = std::make_unique<ZQRContactsPanelClass>();
        QRV_Framework_GUI_Listview* folders = panel->GetFolders()->ListView()->List();
        folders->SelectRow(
            folders->viewRow(int(ZQRContactFoldersDataSource::GetInstance()->FolderNames().indexOf("PC"))));
        search = ZQR_GUIObject<QLineEdit>(QStringLiteral("Contacts : Search entry"));
        ok = search && panel->GetContactsList()->CurrentPhonebookEntryList().size() == kContacts;
    }
    std::shared_ptr<QRV_Project> project;
    std::unique_ptr<ZQRContactsPanelClass> panel;
    QLineEdit* search = nullptr;
    bool ok = false;
};

// Made once and kept to the end of the program: the window set outlives the toolkit's registries only
// if nothing destroys it while statics are destroyed, so its last reference is never dropped.
Panel& panel() {
    static Panel* shared = [] {
        auto* made = new Panel();
        static auto* windowSet = new QRV_Framework_GUIObjectsRef(GUIObjects);
        Q_UNUSED(windowSet);
        return made;
    }();
    return *shared;
}

void BM_SearchKeystroke(benchmark::State& state) {
    Panel& p = panel();
    if (!p.ok) {
        state.SkipWithError("the contacts panel could not be made");
        return;
    }
    // Typing and erasing one more digit: each keystroke refilters all contacts.
    const QStringList texts{QStringLiteral("Contact 0"), QStringLiteral("Contact 01"),
                            QStringLiteral("Contact 012"), QStringLiteral("contact 01")};
    int i = 0;
    for (auto _ : state) {
        p.search->setText(texts.at(i++ % texts.size()));
        benchmark::DoNotOptimize(p.panel->GetContactsList()->ShownEntries().size());
    }
    p.search->setText(QStringLiteral("Contact 012"));
    if (p.panel->GetContactsList()->ShownEntries().size() != 100) state.SkipWithError("wrong search result");
    p.search->clear();
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(QRV_BenchCount(200, 4));

void BM_ImportCSV(benchmark::State& state) {
    Panel& p = panel();
    if (!p.ok) {
        state.SkipWithError("the contacts panel could not be made");
        return;
    }
    const QString file = QDir::temp().filePath("bench-contacts.csv");
    {
        QFile out(file);
        const QByteArray csv = ZQRContactsCSV_Write(contacts());
        if (!out.open(QIODevice::WriteOnly) || out.write(csv) != csv.size()) {
            state.SkipWithError("no contacts file");
            return;
        }
    }
    ZQRContactsListClass* list = p.panel->GetContactsList();
    int added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ZQRContactsListClass::LocalPhoneBooks().remove("PC");
        ZQRContactsListClass::LocalPhoneBooksChanged();
        QFile::remove(ZQRContacts_LocalBookPath("PC"));
        list->UpdateEntryList();
        state.ResumeTiming();
        added = importInto(list, file);
    }
    if (added != kContacts) state.SkipWithError("not every contact was imported");
}
BENCHMARK(BM_ImportCSV)->Unit(benchmark::kMillisecond)->Iterations(QRV_BenchCount(10, 1));

// A value in kB of /proc/self/status ("VmRSS", "VmHWM").
qint64 statusKB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

void BM_ImportLargeFile(benchmark::State& state) {
    Panel& p = panel();
    if (!p.ok) {
        state.SkipWithError("the contacts panel could not be made");
        return;
    }
    const bool commas = state.range(0) == 1;
    const qint64 size = QRV_BenchCount<qint64>(64'000'000, 8'000'000);
    const QString file = QDir::temp().filePath("bench-contacts-large.csv");
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly)) {
            state.SkipWithError("no contacts file");
            return;
        }
        QByteArray block;
        if (commas) {
            block.fill(',', 1 << 20);
        } else {
            for (int i = 0; block.size() < (1 << 20); ++i)
                block += QRV_Format("\"Contact %07d\",\"\",\"\",\"+49170%07d\"\n", i, i).toUtf8();
        }
        // Each block of lines gets numbers of its own, so not every line is a duplicate.
        for (qint64 written = 0, n = 0; written < size; ++n) {
            QByteArray piece = block;
            if (!commas) piece.replace("+49170", QRV_Format("+%05d", int(n % 100000)).toUtf8());
            piece.truncate(qsizetype(std::min<qint64>(piece.size(), size - written)));
            if (out.write(piece) != piece.size()) {
                state.SkipWithError("no contacts file");
                return;
            }
            written += piece.size();
        }
    }
    ZQRContactsListClass* list = p.panel->GetContactsList();
    int added = 0;
    double peakOverFile = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ZQRContactsListClass::LocalPhoneBooks().remove("PC");
        ZQRContactsListClass::LocalPhoneBooksChanged();
        QFile::remove(ZQRContacts_LocalBookPath("PC"));
        list->UpdateEntryList();
        // Writing 5 resets the peak of the resident set to what is resident now.
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        const bool reset = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
        clear.close();
        const qint64 before = statusKB("VmRSS");
        state.ResumeTiming();
        added = importInto(list, file);
        state.PauseTiming();
        const qint64 peak = statusKB("VmHWM");
        if (reset && before > 0 && peak > 0) peakOverFile = double(peak - before) * 1024.0 / double(size);
        state.ResumeTiming();
    }
    state.counters["peak_over_file"] = peakOverFile;
    const int expected = commas ? 0 : int(ZQRContacts_MaxBookEntries);
    if (added != expected)
        state.SkipWithError("not the contacts a folder holds");
    else if (!QRV_BenchShortRun() && peakOverFile > 4.0)
        state.SkipWithError("the import held more than four times the file's size");
    QFile::remove(file);
}
BENCHMARK(BM_ImportLargeFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

QRV_WIDGETS_BENCHMARK_MAIN()
