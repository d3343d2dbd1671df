#pragma once
// Long work that cannot let the program's own loop run in between (playing a metafile, filling a
// shape of many edges) asks here whether the run it serves was interrupted: Ctrl-C on the command
// line, Cancel in the window. The check stops the work by throwing EAbort, the failure a cancelled
// run already ends with; it is called on whatever thread the work runs on.

using TInterruptionCheck = void (*)();

// Installs the process-wide check; nullptr removes it. The caller that installs one removes it
// before it goes.
void InstallInterruptionCheck(TInterruptionCheck check);

// Calls the installed check, if any: EAbort when the run was interrupted.
void CheckInterruption();

// Work counted in small steps asks only every kInterruptionSteps of them, about a millisecond.
class TInterruptionCounter {
public:
    static constexpr long kInterruptionSteps = 1L << 20;
    void Add(long steps) {
        m_Steps += steps;
        if (m_Steps < kInterruptionSteps) return;
        m_Steps = 0;
        CheckInterruption();
    }

private:
    long m_Steps = 0;
};
