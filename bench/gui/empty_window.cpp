// The toolkit's own start, as a reference for the window's: an empty main window of the same size
// (a menu bar and a QwtPlot without data, drawn with the processor as ergolux draws), started,
// shown, taken from the screen into FILE once it has been painted, then closed - the steps that
// `ergolux --screenshot=FILE` takes, without anything of ergolux's own.
//
// Usage: bench_empty_window FILE [WIDTH HEIGHT]      (default 850 x 700, ergolux's first size)
//        FILE "-" closes the window right after its first paint, without a picture: the toolkit's
//        start to the first painted window, with nothing else counted but the close.

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <qwt_plot.h>

#include <cstdlib>
#include <iostream>

namespace {

// Takes the picture after the first paint of the window, as ergolux does once it is ready.
class EmptyWindow : public QMainWindow {
public:
    explicit EmptyWindow(QString file) : file_(std::move(file)) {
        menuBar()->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("E&xit"), this, &QWidget::close);
        setCentralWidget(new QwtPlot(this));
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QMainWindow::paintEvent(event);
        if (taken_) return;
        taken_ = true;
        QTimer::singleShot(0, this, [this] {
            if (file_ == QLatin1String("-")) {
                close();
                return;
            }
            const QPixmap picture = windowHandle()->screen()->grabWindow(winId());
            if (!picture.save(file_)) std::cerr << "bench_empty_window: cannot save " << file_.toStdString() << "\n";
            close();
        });
    }

private:
    QString file_;
    bool taken_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        std::cerr << "usage: bench_empty_window FILE [WIDTH HEIGHT]\n";
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION")) qputenv("QT_XCB_GL_INTEGRATION", "none");
    QApplication app(argc, argv);
    EmptyWindow window(QString::fromLocal8Bit(argv[1]));
    window.resize(argc == 4 ? std::atoi(argv[2]) : 850, argc == 4 ? std::atoi(argv[3]) : 700);
    window.show();
    return QApplication::exec();
}
