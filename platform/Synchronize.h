#pragma once
// Running work of other threads on the user-interface thread.

#include <functional>

// Queues fn for the user-interface thread and waits until it has run; an exception thrown by fn
// is rethrown here. Called on the user-interface thread itself, fn runs at once.
void Synchronize(const std::function<void()>& fn);

// Runs what other threads have queued; true when something ran. User-interface thread only.
bool CheckSynchronize();

// The hook that wakes the user-interface thread when work is queued (the window posts an event).
void SetWakeMainThread(std::function<void()> wake);

// The user-interface thread is the one that started the process.
bool IsMainThread();
