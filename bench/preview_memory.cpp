// Bench-only: plays a GIF in the preview pane of the picture dialogs (side 200) or of the player
// (side 320, repeating without end) on the offscreen platform, and prints every few seconds how
// many frames it has painted and the process's memory, now and at its peak, so that a long GIF
// shows whether memory grows with the frames played.
//   QT_QPA_PLATFORM=offscreen preview_memory FILE.gif [SECONDS] [--player]

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "app/PicturePreview.h"
#include "platform/Synchronize.h"

namespace {

// VmRSS and VmHWM of this process, in MB.
void Memory(long& nowMb, long& peakMb) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) nowMb = std::atol(line.c_str() + 6) / 1024;
        if (line.rfind("VmHWM:", 0) == 0) peakMb = std::atol(line.c_str() + 6) / 1024;
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Painter threads paint on this thread, as in the window.
    SetWakeMainThread([] { QMetaObject::invokeMethod(qApp, [] { CheckSynchronize(); }, Qt::QueuedConnection); });
    if (argc < 2) {
        std::fputs("Usage: preview_memory FILE.gif [SECONDS] [--player]\n", stderr);
        return 2;
    }
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 20;
    const bool player = argc > 3 && std::strcmp(argv[3], "--player") == 0;
    PicturePreview pane(player ? 320 : 200, player);
    const auto start = std::chrono::steady_clock::now();
    pane.ShowFile(QString::fromLocal8Bit(argv[1]));
    QTimer report;
    QObject::connect(&report, &QTimer::timeout, [&] {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        long now = 0, peak = 0;
        Memory(now, peak);
        std::printf("%6.1f s  %5d frames painted  %5ld MB now  %5ld MB peak%s\n", elapsed, pane.PaintedFrames(), now, peak,
                    pane.Reading() ? "  (reading)" : "");
        std::fflush(stdout);
        if (elapsed >= seconds) application.quit();
    });
    report.start(2000);
    return application.exec();
}
