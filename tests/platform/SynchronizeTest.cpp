/*
 * Tests for Synchronize, which runs work on the main thread: a call from another thread is queued
 * and runs when the main thread calls CheckSynchronize, a failure is rethrown in the calling
 * thread, and a call from the main thread runs at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "platform/Synchronize.h"

TEST(SynchronizeTest, WorkOfOtherThreadsRunsOnTheUserInterfaceThread) {
    ASSERT_TRUE(IsMainThread());
    std::atomic<int> wakes = 0;
    // The wake callback is expected once for the one queued call.
    SetWakeMainThread([&] { ++wakes; });
    bool ranOnMain = false;
    std::thread worker([&] { Synchronize([&] { ranOnMain = IsMainThread(); }); });
    while (!CheckSynchronize()) std::this_thread::yield();
    worker.join();
    EXPECT_TRUE(ranOnMain);
    EXPECT_EQ(wakes, 1);
    EXPECT_FALSE(CheckSynchronize()) << "nothing is left";
    // Clears the callback, so that no later call reaches a lambda holding the destroyed counter.
    SetWakeMainThread(nullptr);
}

TEST(SynchronizeTest, FailuresReachTheCallingThread) {
    std::string failure;
    std::thread worker([&] {
        try {
            Synchronize([] { throw std::runtime_error("painter failed"); });
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    while (!CheckSynchronize()) std::this_thread::yield();
    worker.join();
    EXPECT_EQ(failure, "painter failed");
}

TEST(SynchronizeTest, TheUserInterfaceThreadRunsItsOwnWorkAtOnce) {
    int runs = 0;
    // On the main thread the work runs during the call, with no CheckSynchronize needed.
    Synchronize([&] { ++runs; });
    EXPECT_EQ(runs, 1);
}
