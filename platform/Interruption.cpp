/*
 * Keeps the installed check in an atomic pointer, so any thread can install, remove or call it
 * without a lock.
 */
#include "platform/Interruption.h"

#include <atomic>

namespace {
std::atomic<TInterruptionCheck> g_Check{nullptr};
}

void InstallInterruptionCheck(TInterruptionCheck check) { g_Check.store(check); }

void CheckInterruption() {
    if (const TInterruptionCheck check = g_Check.load(std::memory_order_relaxed)) check();
}
