// The floor a Qt Widgets program cannot start below on this machine: a window with a label, ended at its
// first paint. bench_mainwindow starts it as often as the application and reports the ratio of the two
// medians, which moves less with the machine's load than either time does.
#include <QtCore/QTimer>
#include <QtGui/QPaintEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <cstdio>

namespace {

class FirstPaint : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override {
        QLabel::paintEvent(event);
        if (m_painted) return;
        m_painted = true;
        std::fputs("painted\n", stdout);
        std::fflush(stdout);
        QTimer::singleShot(0, qApp, &QApplication::quit);
    }

private:
    bool m_painted = false;
};

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    FirstPaint window(QStringLiteral("A window of Qt Widgets"));
    window.resize(400, 300);
    window.show();
    return application.exec();
}
