#include "cli/Interrupt.h"

#include <atomic>

#include "cli/ExitStatus.h"
#include "platform/Exceptions.h"
#include "platform/Interruption.h"

namespace {

// The signal that came, 0 before one did. Read by the workers' loads too: lock-free, so that the
// handler may set it.
std::atomic<int> g_Signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnSignal(int number) { g_Signal.store(number, std::memory_order_relaxed); }

}  // namespace

InterruptHandler::InterruptHandler() {
    g_Signal.store(0, std::memory_order_relaxed);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Restarted system calls: a read or write in progress finishes, the next check stops the run.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &m_Previous[i]);
    // Long loads (a metafile's records, a shape of many edges) ask too, on whatever thread they run.
    InstallInterruptionCheck(&InterruptHandler::Check);
}

InterruptHandler::~InterruptHandler() {
    InstallInterruptionCheck(nullptr);
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &m_Previous[i], nullptr);
}

void InterruptHandler::Check() {
    if (g_Signal.load(std::memory_order_relaxed) != 0) Abort();
}

int InterruptHandler::ExitStatus() {
    const int signal = g_Signal.load(std::memory_order_relaxed);
    return kExitSignalBase + (signal != 0 ? signal : SIGINT);
}
