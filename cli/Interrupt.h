#pragma once
// Ctrl-C and SIGTERM during a run: the run stops at its next check, removes what it had started to
// write and the command exits with 128 + the signal's number.

#include <csignal>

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

private:
    struct sigaction m_Int {};
    struct sigaction m_Term {};
};
