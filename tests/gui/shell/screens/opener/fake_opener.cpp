// Stands in for the desktop's opener (xdg-open) and the editor: appends
// "<its name> <argument>" to the file FAKE_OPENER_LOG names. With
// FAKE_OPENER_COVER="x,y,width,height" it first lays a magenta window over
// that part of the screen for a moment, as another program's window would,
// and touches the file FAKE_OPENER_COVERED once that window is gone. Then,
// when FAKE_OPENER_HOLD names a file, it stays open until that file exists
// (at most 20 s), as a user keeping the editor open would.
#include <unistd.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class Cover : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(0, 0), size()), QColor(255, 0, 255)); }
};

void Touch(const char* path) {
    if (FILE* file = std::fopen(path, "a")) std::fclose(file);
}

void ShowCover(int argc, char** argv, const char* where) {
    int x = 0, y = 0, width = 0, height = 0;
    if (std::sscanf(where, "%d,%d,%d,%d", &x, &y, &width, &height) != 4) return;
    QGuiApplication application(argc, argv);
    {
        Cover cover;
        cover.setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        cover.setGeometry(x, y, width, height);
        cover.show();
        QElapsedTimer shown;
        shown.start();
        while (shown.elapsed() < 400) {
            QGuiApplication::processEvents(QEventLoop::AllEvents, 20);
            ::usleep(10000);
        }
    }
    QGuiApplication::processEvents();
    QGuiApplication::sync();
}

}  // namespace

int main(int argc, char** argv) {
    std::string name = argv[0];
    name = name.substr(name.rfind('/') + 1);
    if (const char* log = std::getenv("FAKE_OPENER_LOG")) {
        if (FILE* file = std::fopen(log, "a")) {
            std::fprintf(file, "%s %s\n", name.c_str(), argc > 1 ? argv[1] : "");
            std::fclose(file);
        }
    }
    if (const char* where = std::getenv("FAKE_OPENER_COVER")) {
        ShowCover(argc, argv, where);
        if (const char* covered = std::getenv("FAKE_OPENER_COVERED")) Touch(covered);
    }
    if (const char* hold = std::getenv("FAKE_OPENER_HOLD"))
        for (int waited = 0; waited < 2000 && ::access(hold, F_OK) != 0; ++waited) ::usleep(10000);
    return 0;
}
