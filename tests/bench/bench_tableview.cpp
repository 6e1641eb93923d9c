// Filling a list view with 10,000 rows the way an owner shows its SMS or statistics list: the rows put
// into a Qt model, the model set on the list view of a built window, the table laid out and its visible
// part drawn, then sorted once by a column with a sort descriptor prototype. Reported as rows per second.
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "GUI_Old/Views/QRV_Framework_GUI_Listview.h"
#include "bench/WidgetsBenchmarkMain.h"
#include "support/GUITestBundle.h"

#include <QtGui/QStandardItemModel>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

namespace {

constexpr int Rows = 10000;

QByteArray listWindow() {
    return "<dict><key>Type</key><string>Window</string><key>Name</key><string>W</string><key>Size</key>"
           "<string>480x400</string><key>Contents</key><array><dict><key>Type</key><string>Listview</string>"
           "<key>Name</key><string>List</string><key>Location</key><string>0,0</string><key>Size</key>"
           "<string>480x400</string><key>Columns</key><array>"
           "<dict><key>Name</key><string>Number</string><key>Label</key><string>Number</string></dict>"
           "<dict><key>Name</key><string>Text</string><key>Label</key><string>Text</string></dict>"
           "<dict><key>Name</key><string>Time</string><key>Label</key><string>Time</string></dict>"
           "</array></dict></array></dict>";
}

void BM_FillListviewWith10000Rows(benchmark::State& state) {
    GUITestBundle bundle(QString{});
    bundle.writeGUI(QStringLiteral("List.plist"), GUITestBundle::guiPlist(listWindow()));
    auto objects = QRV_Framework_SkinnedGUI_Create(QStringLiteral("List.plist"));
    auto* window = objects ? objects->object<QWidget>(QStringLiteral("W")) : nullptr;
    auto* list = objects ? objects->object<QRV_Framework_GUI_Listview>(QStringLiteral("List")) : nullptr;
    if (!window || !list) {
        state.SkipWithError("the window was not built");
        return;
    }
    list->setSortDescriptorPrototype({Qt::DisplayRole, true, {}}, QStringLiteral("Number"));
    window->show();
    for (auto _ : state) {
        auto* model = new QStandardItemModel(0, 3);
        for (int i = 0; i < Rows; ++i) {
            auto* number = new QStandardItem;
            number->setData((i * 7919) % Rows, Qt::DisplayRole);
            model->appendRow(
                {number, new QStandardItem(QStringLiteral("Message %1").arg(i)),
                 new QStandardItem(QStringLiteral("2026-12-15 10:%1").arg(i % 60, 2, 10, QLatin1Char('0')))});
        }
        list->setModel(model);
        list->sortByColumn(0, Qt::AscendingOrder);
        QApplication::processEvents();
        benchmark::DoNotOptimize(list->viewport()->grab());
        if (list->model()->rowCount() != Rows) {
            state.SkipWithError("rows missing");
            break;
        }
        list->setModel(nullptr);
        delete model;
    }
    state.SetItemsProcessed(state.iterations() * Rows);
    delete window;
}
BENCHMARK(BM_FillListviewWith10000Rows)->Unit(benchmark::kMillisecond);

} // namespace

QRV_WIDGETS_BENCHMARK_MAIN()
