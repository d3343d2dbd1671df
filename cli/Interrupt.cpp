#include "cli/Interrupt.h"

#include "cli/ExitStatus.h"
#include "platform/Exceptions.h"

namespace {

// The signal that came, 0 before one did.
volatile std::sig_atomic_t g_Signal = 0;

extern "C" void OnSignal(int number) { g_Signal = number; }

}  // namespace

InterruptHandler::InterruptHandler() {
    g_Signal = 0;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Restarted system calls: a read or write in progress finishes, the next check stops the run.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &m_Previous[i]);
}

InterruptHandler::~InterruptHandler() {
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &m_Previous[i], nullptr);
}

void InterruptHandler::Check() {
    if (g_Signal != 0) Abort();
}

int InterruptHandler::ExitStatus() { return kExitSignalBase + (g_Signal != 0 ? static_cast<int>(g_Signal) : SIGINT); }
