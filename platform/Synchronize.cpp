/*
 * Hands closures from worker threads to the user-interface thread through one process-wide queue,
 * guarded by a mutex. Synchronize enqueues a pointer to a request on its own stack, calls the wake
 * hook and blocks on the condition variable. It wakes once CheckSynchronize, on the user-interface
 * thread, has run the closure and marked the request done. An exception from the closure travels
 * back as an exception_ptr.
 */
#include "platform/Synchronize.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace {

// The waiting thread does not return until Done is set, so the queued pointer to this stack object
// stays valid.
struct Request {
    const std::function<void()>* Work;
    std::exception_ptr Failure;
    bool Done = false;
};

// The queue between painter threads and the user-interface thread.
struct SyncQueue {
    std::mutex Lock;
    std::condition_variable Finished;
    std::deque<Request*> Pending;
    std::function<void()> Wake;
};

SyncQueue& Queue() {
    static SyncQueue queue;
    return queue;
}

// Static initialisation runs on the thread that starts the process.
const std::thread::id kMainThread = std::this_thread::get_id();

}  // namespace

bool IsMainThread() { return std::this_thread::get_id() == kMainThread; }

void SetWakeMainThread(std::function<void()> wake) {
    SyncQueue& queue = Queue();
    std::lock_guard lock(queue.Lock);
    queue.Wake = std::move(wake);
}

void Synchronize(const std::function<void()>& fn) {
    if (IsMainThread()) {
        fn();
        return;
    }
    SyncQueue& queue = Queue();
    Request request{&fn, nullptr, false};
    std::function<void()> wake;
    {
        std::lock_guard lock(queue.Lock);
        queue.Pending.push_back(&request);
        wake = queue.Wake;
    }
    // The hook is copied under the lock but called after releasing it, so it runs without the
    // queue locked.
    if (wake) wake();
    std::unique_lock lock(queue.Lock);
    queue.Finished.wait(lock, [&] { return request.Done; });
    if (request.Failure) std::rethrow_exception(request.Failure);
}

bool CheckSynchronize() {
    SyncQueue& queue = Queue();
    bool ran = false;
    for (;;) {
        Request* request = nullptr;
        {
            std::lock_guard lock(queue.Lock);
            if (queue.Pending.empty()) break;
            request = queue.Pending.front();
            queue.Pending.pop_front();
        }
        std::exception_ptr failure;
        try {
            (*request->Work)();
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard lock(queue.Lock);
            // Failure and Done are set together under the lock, so the waiter's predicate sees
            // both. notify_all wakes every waiting worker, and each one rechecks only its own
            // Done.
            request->Failure = failure;
            request->Done = true;
        }
        queue.Finished.notify_all();
        ran = true;
    }
    return ran;
}
