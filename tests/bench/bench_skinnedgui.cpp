// Building a window of 500 objects from its GUI plist (reading the file, creating, placing and naming
// every object, and tearing the window set down again), the way the main window set is built at start.
// Reported as objects per second.
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "bench/WidgetsBenchmarkMain.h"
#include "support/GUITestBundle.h"

#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

namespace {

// Each panel adds itself and its 9 controls, so the window comes to 1 + 50 * 10 = 501 names; the
// benchmark derives its expected count from this constant.
constexpr int Panels = 50;

// A window holding 50 panels of 9 controls each: 500 objects with the window's views.
QByteArray windowOf500Objects() {
    QByteArray panels;
    for (int p = 0; p < Panels; ++p) {
        const QByteArray n = QByteArray::number(p);
        // Ten panels go down a column before x moves on: panel 23 lands at x = 10 + 2 * 190 = 390
        // and y = 10 + 3 * 60 = 190. The last one, 49, starts at 770,550 and with its 180x56 still
        // ends inside the 960x620 window.
        const QByteArray y = QByteArray::number(10 + (p % 10) * 60);
        const QByteArray x = QByteArray::number(10 + (p / 10) * 190);
        panels += "<dict><key>Type</key><string>View</string><key>Name</key><string>Panel " + n +
                  "</string><key>Location</key><string>" + x + "," + y +
                  "</string><key>Size</key><string>180x56</string><key>Contents</key><array>";
        const char* kinds[] = {"Text",     "Text",  "Button", "Button",  "TextEntry",
                               "Checkbox", "Image", "Level",  "Dropdown"};
        for (int i = 0; i < 9; ++i) {
            const QByteArray name = "Item " + n + "." + QByteArray::number(i);
            panels += QByteArray("<dict><key>Type</key><string>") + kinds[i] +
                      "</string><key>Name</key><string>" + name + "</string><key>Location</key><string>" +
                      QByteArray::number(i * 20) + ",4</string><key>Size</key><string>18x18</string>";
            // The tests on i go by position in kinds: 0 and 1 are Text, 2 the first Button, 6 the
            // Image, 8 the Dropdown. Reordering kinds means changing them too.
            if (i < 2) panels += "<key>Contents</key><string>Label " + name + "</string>";
            if (i == 2)
                panels += "<key>SubType</key><string>Push</string><key>Text</key><string>_Go</string>";
            if (i == 6) panels += "<key>Image</key><string>icon.png</string>";
            if (i == 8)
                panels += "<key>Contents</key><array><string>One</string><string>Two</string></array>";
            panels += "</dict>";
        }
        panels += "</array></dict>";
    }
    return "<dict><key>Type</key><string>Window</string><key>Name</key><string>Big</string><key>Size</key>"
           "<string>960x620</string><key>Contents</key><array>" +
           panels + "</array></dict>";
}

void BM_BuildWindowOf500Objects(benchmark::State& state) {
    GUITestBundle bundle(QString{});
    // Both files are written before the loop, which keeps their preparation out of the measured
    // time.
    bundle.writeImage(QStringLiteral("icon.png"), QSize(18, 18), QColor(40, 120, 200));
    bundle.writeGUI(QStringLiteral("Big.plist"), GUITestBundle::guiPlist(windowOf500Objects()));
    const int objects = 1 + Panels * 10;
    for (auto _ : state) {
        // The result goes out of scope at the end of each iteration, so its destruction is timed
        // along with its creation.
        auto built = QRV_Framework_SkinnedGUI_Create(QStringLiteral("Big.plist"));
        // Null is tested before names() is called; a wrong number of names ends the run as well.
        if (!built || built->names().size() != objects) {
            state.SkipWithError("the window was not built");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * objects);
}
BENCHMARK(BM_BuildWindowOf500Objects)->Unit(benchmark::kMillisecond);

} // namespace

QRV_WIDGETS_BENCHMARK_MAIN()
