#pragma once
// Ctrl-C, SIGTERM and the other signals that end a command by default (a closed terminal, a closed
// pipe, Ctrl-\, SIGUSR1) during a run: the run stops at its next check, removes what it had started
// to write and the command exits with 128 + the signal's number.

#include <csignal>
#include <iterator>

class InterruptHandler {
public:
    InterruptHandler();
    ~InterruptHandler();
    InterruptHandler(const InterruptHandler&) = delete;
    InterruptHandler& operator=(const InterruptHandler&) = delete;

    // Throws EAbort once a signal came.
    static void Check();
    // The exit status for the signal that came.
    static int ExitStatus();

    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGUSR1};

private:
    struct sigaction m_Previous[std::size(kSignals)] {};
};
