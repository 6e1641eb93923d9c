// The SMS conversations at the size of a well-used store: the conversation list built from 10,000
// messages in 1,000 conversations (received ones in international form, replies in national form, so
// every number is keyed), and one conversation of 1,000 messages among them opened and laid out. Run a
// Release build with --benchmark_repetitions=5; the goals are 100 ms or less for the first build of the
// list with its item views, 5 ms or less for a new correspondent's message in that list, 50 ms or less
// for the list's content and for opening the long conversation, and 100 ms or less for laying it out.
// The bubbles of every older message (made as the user scrolls to them) are measured apart.
#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Thread.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_PList.h"
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "GUI_Old/Views/QRV_Framework_CollectionView.h"
#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Modules/SMS/QRV_Framework_SMS_Storage.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Project/QRV_Framework_Project.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_ConversationIndex.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_ThreadDisplay.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_ThreadTable.h"
#include "Sources/LowerPanel/Conversations/ZQR_SMS_MailboxList.h"
#include "bench/BenchShort.h"
#include "bench/WidgetsBenchmarkMain.h"
#include "support/TestLogCapture.h"
#include "support/TestPaths.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QScrollArea>

#include <benchmark/benchmark.h>

namespace {

const int kConversations = QRV_BenchCount(1000, 200);
constexpr int kPerConversation = 10;
// The short run (every test run) keeps the sanitized build's bubbles few.
const int kLongConversation = QRV_BenchCount(1000, 150);

void startFramework() {
    static bool started = false;
    if (started) return;
    started = true;
    QRV_Bundle::setMainBundlePath(TestPaths::bundleDir());
    _QRV_Framework_ApplicationInfo_Init();
    QRV_Framework_Thread::QRV_Framework_Init();
    QRV_Framework_Storage::QRV_Framework_Init();
    static auto main = std::make_shared<QRV_Framework_Project>();
    main->_QRV_Framework_Thread_Wrap(QStringLiteral("Main"));
    // With a modem every message is shown.
    QRV_Framework_SetModem(QRV_Framework_Storage::Class_CreateNode(QStringLiteral("/Modems/Bench")));
}

void emptyStore() {
    const auto node = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Messages);
    for (const QString& name : node->GetChildrenKeys())
        node->RemoveChild(name);
}

QVariantMap message(int conversation, int i, bool national) {
    const QString number =
        national ? QRV_Format("0170%07d", conversation) : QRV_Format("+49170%07d", conversation);
    const bool received = i % 2 == 0;
    return {{QRV_Framework_SMS_Type_Key, qint64(received ? 0 : 2)},
            {QRV_Framework_SMS_UserData_Key, QRV_Format("Message %d of conversation %d", i, conversation)},
            {received ? QRV_Framework_SMS_OriginatingAddress_Key : QRV_Framework_SMS_DestinationAddress_Key,
             QVariantMap{{QRV_Framework_SMS_Address_Number_Key, number}}},
            {QRV_Framework_SMS_ServiceCenterTimestamp_Key,
             QDateTime::fromSecsSinceEpoch(1700000000 + qint64(conversation) * 100 + i, Qt::UTC)}};
}

void fillStore() {
    emptyStore();
    for (int c = 0; c < kConversations; ++c)
        for (int i = 0; i < kPerConversation; ++i) {
            QVariantMap record = message(c, i, i % 2 == 1);
            QRV_Framework_SMS_StoreMessage(record);
        }
}

void drainEvents() {
    for (int i = 0; i < 3; ++i) {
        if (const auto main = QRV_Framework_Thread::currentThread()) main->QRV_Framework_Thread_Process();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

void BM_ConversationTable(benchmark::State& state) {
    startFramework();
    fillStore();
    for (auto _ : state) {
        ZQRSMS_ThreadTable table;
        table.Build(ZQRSMS_ThreadTable::ReadStore());
        if (table.Entries().size() != kConversations) {
            state.SkipWithError("wrong number of conversations");
            break;
        }
        benchmark::DoNotOptimize(table.Entries().data());
    }
}
BENCHMARK(BM_ConversationTable)->Unit(benchmark::kMillisecond)->Iterations(QRV_BenchCount(20, 1));

// The list's content: the table, a name per conversation, the latest texts followed.
void BM_ConversationListContent(benchmark::State& state) {
    startFramework();
    fillStore();
    std::unique_ptr<ZQR_SMS_MailboxList> list(ZQR_SMS_MailboxList::InitWithCollectionView(nullptr, nullptr));
    for (auto _ : state) {
        list->UpdateContent();
        if (list->CollectionKeys().size() != kConversations) {
            state.SkipWithError("wrong number of conversations");
            break;
        }
    }
    list.reset();
    drainEvents();
}
BENCHMARK(BM_ConversationListContent)->Unit(benchmark::kMillisecond)->Iterations(QRV_BenchCount(20, 1));

// The same with the collection view's items drawn: the first build makes an item view per conversation,
// every later one (a message came in) draws the items again in the new order.
void BM_ConversationListWithItems(benchmark::State& state) {
    startFramework();
    fillStore();
    const QVariant elements = _QRV_Framework_ReadGUIPList(TestPaths::sourceDir() +
                                                          "/tests/Sources/Conversations/Conversations.plist");
    auto objects = std::make_shared<QRV_Framework_GUIObjects>();
    QVariantList windows;
    for (const QVariant& element : elements.toList())
        if (element.toMap().contains(QStringLiteral("Type"))) windows << element;
    QRV_Framework_CreateMyObjects(objects, windows, nullptr);
    auto* collection = objects->object<QRV_Framework_CollectionView>(QStringLiteral("SMS: Mailboxes List"));
    if (!collection) {
        state.SkipWithError("no collection view");
        return;
    }
    std::unique_ptr<ZQR_SMS_MailboxList> list(
        ZQR_SMS_MailboxList::InitWithCollectionView(collection, nullptr));
    for (auto _ : state) {
        list->UpdateContent();
        if (collection->items().size() != kConversations) {
            state.SkipWithError("wrong number of items");
            break;
        }
        // Between two rebuilds the event loop runs, as it does between two messages.
        state.PauseTiming();
        drainEvents();
        state.ResumeTiming();
    }
    list.reset();
    objects.reset();
    drainEvents();
}
BENCHMARK(BM_ConversationListWithItems)->Unit(benchmark::kMillisecond)->Iterations(QRV_BenchCount(5, 1));

// The list's test window, not shown: the collection view in its scroll view as the SMS page has it.
struct ListWindow {
    ListWindow() {
        const QVariant elements = _QRV_Framework_ReadGUIPList(
            TestPaths::sourceDir() + "/tests/Sources/Conversations/Conversations.plist");
        objects = std::make_shared<QRV_Framework_GUIObjects>();
        QVariantList windows;
        for (const QVariant& element : elements.toList())
            if (element.toMap().contains(QStringLiteral("Type"))) windows << element;
        QRV_Framework_CreateMyObjects(objects, windows, nullptr);
        window = objects->object<QWidget>(QStringLiteral("Conversations Test Window"));
        collection = objects->object<QRV_Framework_CollectionView>(QStringLiteral("SMS: Mailboxes List"));
    }
    ~ListWindow() {
        list.reset();
        delete window.data();
        objects.reset();
        drainEvents();
    }
    // The views a list in sight needs: the rows of the scroll view, one more for a row cut in two.
    int ViewsInSight() const {
        const auto* area = objects->object<QWidget>(QStringLiteral("SMS Mailboxes Scrollview"));
        const int row = collection->itemSize() ? int(collection->itemSize()->height()) : 1;
        return area ? area->height() / row + 2 : 0;
    }
    QRV_Framework_GUIObjectsRef objects;
    QPointer<QWidget> window;
    QPointer<QRV_Framework_CollectionView> collection;
    std::unique_ptr<ZQR_SMS_MailboxList> list;
};

// The first build: the list made on a new window (the table, the names and texts of the items in
// sight, their views), as at the program's start: the conversation index reads every message.
void BM_ConversationListFirstItems(benchmark::State& state) {
    startFramework();
    fillStore();
    for (auto _ : state) {
        state.PauseTiming();
        ZQRSMS_ConversationIndex::Shared().Reset();
        auto w = std::make_unique<ListWindow>();
        if (!w->collection) {
            state.SkipWithError("no collection view");
            break;
        }
        state.ResumeTiming();
        w->list.reset(ZQR_SMS_MailboxList::InitWithCollectionView(w->collection, nullptr));
        state.PauseTiming();
        if (w->collection->items().size() != kConversations) {
            state.SkipWithError("wrong number of items");
            break;
        }
        if (w->collection->ItemViewCount() > w->ViewsInSight()) {
            state.SkipWithError("item views made for conversations out of sight");
            break;
        }
        w.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ConversationListFirstItems)->Unit(benchmark::kMillisecond)->Iterations(QRV_BenchCount(10, 1));

// A message from a new correspondent reaches a list of 1,000 as the store tells it: one item more, the
// items in sight drawn again, no item view made again.
void BM_ConversationListNewCorrespondent(benchmark::State& state) {
    startFramework();
    fillStore();
    ListWindow w;
    if (!w.collection) {
        state.SkipWithError("no collection view");
        return;
    }
    w.list.reset(ZQR_SMS_MailboxList::InitWithCollectionView(w.collection, nullptr));
    drainEvents();
    int newcomer = kConversations;
    for (auto _ : state) {
        state.PauseTiming();
        const qsizetype before = w.collection->items().size();
        const int views = w.collection->ItemViewCount();
        QVariantMap record = message(++newcomer, 0, false);
        state.ResumeTiming();
        QRV_Framework_SMS_StoreMessage(record);
        drainEvents();
        state.PauseTiming();
        if (w.collection->items().size() != before + 1 ||
            w.list->CollectionKeys().value(0) != QRV_Format("+49170%07d", newcomer)) {
            state.SkipWithError("the new conversation is not at the top");
            break;
        }
        if (w.collection->ItemViewCount() != views) {
            state.SkipWithError("item views made again");
            break;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ConversationListNewCorrespondent)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(QRV_BenchCount(20, 1));

// The long conversation among the 1,000 others of the store.
constexpr int kLongConversationNumber = 999999;

struct LongConversation {
    LongConversation() {
        startFramework();
        fillStore();
        for (int i = 0; i < kLongConversation; ++i) {
            QVariantMap record = message(kLongConversationNumber, i, i % 2 == 1);
            QRV_Framework_SMS_StoreMessage(record);
        }
        // The conversation list, from which the user opens a conversation, has read the store.
        ZQRSMS_ConversationIndex::Shared().Sync();
        scroll = new QScrollArea;
        scroll->resize(280, 400);
        view = ZQRSMS_ThreadDisplay::InitWithScrollview(scroll);
    }
    ~LongConversation() {
        delete scroll;
        drainEvents();
        emptyStore();
    }
    QScrollArea* scroll = nullptr;
    ZQRSMS_ThreadDisplay* view = nullptr;
};

// Opening the conversation: finding its messages, the bubbles of the newest, the stack.
void BM_ConversationShow(benchmark::State& state) {
    LongConversation c;
    for (auto _ : state) {
        c.view->DisplayThread(QStringLiteral("+491700999999"));
        if (c.view->Bubbles().size() + c.view->PendingCount() != kLongConversation) {
            state.SkipWithError("wrong number of bubbles");
            break;
        }
        state.PauseTiming();
        c.view->Clear();
        drainEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ConversationShow)->Unit(benchmark::kMillisecond)->Iterations(QRV_BenchCount(5, 1));

// Making the bubbles of every older message, as scrolling to the oldest does.
void BM_ConversationShowAll(benchmark::State& state) {
    LongConversation c;
    for (auto _ : state) {
        c.view->DisplayThread(QStringLiteral("+491700999999"));
        // The user scrolls: the event loop runs between two steps.
        while (c.view->ShowOlderMessages())
            drainEvents();
        if (c.view->Bubbles().size() != kLongConversation) {
            state.SkipWithError("wrong number of bubbles");
            break;
        }
        state.PauseTiming();
        c.view->Clear();
        drainEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ConversationShowAll)->Unit(benchmark::kMillisecond)->Iterations(QRV_BenchCount(3, 1));

// Laying all 1,000 bubbles out again (a bubble's text grew).
void BM_ConversationLayout(benchmark::State& state) {
    LongConversation c;
    c.view->DisplayThread(QStringLiteral("+491700999999"));
    while (c.view->ShowOlderMessages()) {
    }
    for (auto _ : state)
        c.view->UpdateLayout();
    if (c.view->height() <= kLongConversation * 10) state.SkipWithError("the stack is too low");
}
BENCHMARK(BM_ConversationLayout)->Unit(benchmark::kMillisecond)->Iterations(QRV_BenchCount(50, 1));

} // namespace

QRV_WIDGETS_BENCHMARK_MAIN();
