/*
 * Checks when a Guarded value becomes unusable and how AsyncRuntime treats waiting, queued and
 * throwing work. An exception that leaves a guard's scope poisons the value, and lock then returns
 * nothing. The runtime tests use pools of one or two threads, so a blocked or lost thread shows at
 * once.
 */
#include "base/guarded.h"
#include "platform/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

using namespace kilu;

TEST(Guarded, AHolderThatFailsLeavesTheValuePoisonedForGood)
{
    Guarded<int> value(1);
    {
        auto guard = value.lock();
        ASSERT_TRUE(guard.has_value());
        **guard = 2;
    }
    EXPECT_FALSE(value.is_poisoned());

    try {
        auto guard = value.lock();
        **guard = 3;
        // Thrown while the guard is held, so the guard is destroyed by unwinding with the value
        // half changed.
        throw std::runtime_error("failed half way");
    } catch (std::runtime_error const&) {
    }
    EXPECT_TRUE(value.is_poisoned());
    EXPECT_FALSE(value.lock().has_value());
    EXPECT_FALSE(value.lock().has_value()) << "a poisoned lock is never repaired";

    Guarded<int> other;
    // The temporary guard lives until the end of this statement, so the lock is free again before
    // the next line.
    other.lock()->poison();
    EXPECT_FALSE(other.lock().has_value());
}

TEST(Guarded, AnExceptionAlreadyInFlightDoesNotPoison)
{
    Guarded<int> value;
    // Its destructor takes the lock while an exception is already in flight. Asking merely whether
    // one exists at release would poison the value wrongly; only one that began under the guard
    // counts.
    struct Unwinder {
        Guarded<int>& value;
        ~Unwinder()
        {
            // Taken and released during unwinding of an unrelated exception.
            auto guard = value.lock();
        }
    };
    try {
        Unwinder unwinder { value };
        throw std::runtime_error("unrelated");
    } catch (std::runtime_error const&) {
    }
    EXPECT_FALSE(value.is_poisoned());
}

TEST(AsyncRuntime, ATaskWaitingOnABlockingWorkerDoesNotStarveItsPool)
{
    platform::AsyncRuntime runtime(1, 1);
    std::promise<int> done;
    runtime.spawn([&] {
        // The only task thread blocks here until the worker delivers 42. If both kinds of work
        // shared that thread, neither could finish.
        std::promise<int> inner;
        runtime.spawn_blocking([&] { inner.set_value(42); });
        done.set_value(inner.get_future().get());
    });
    auto future = done.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(future.get(), 42);
}

TEST(AsyncRuntime, ShutDownRunsWhatIsQueued)
{
    std::atomic<int> ran { 0 };
    {
        platform::AsyncRuntime runtime(2, 2);
        for (int i = 0; i < 50; ++i) {
            runtime.spawn([&] { ++ran; });
            runtime.spawn_blocking([&] { ++ran; });
        }
        runtime.shut_down();
        // 50 rounds of two increments each. No waiting is needed, because shut_down returns after
        // the queued work has run.
        EXPECT_EQ(ran.load(), 100);
        runtime.spawn([&] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 100) << "work posted after shut-down is dropped";
}

TEST(AsyncRuntime, ATaskThatThrowsDoesNotEndItsThread)
{
    // One thread per pool: the work after the throwing task only runs if that thread lived on.
    platform::AsyncRuntime runtime(1, 1);
    std::promise<void> task_after, work_after;
    runtime.spawn([] { throw std::runtime_error("a failing task"); });
    // Not derived from std::exception, so a handler for that type alone would miss it.
    runtime.spawn([] { throw 7; });
    runtime.spawn([&] { task_after.set_value(); });
    runtime.spawn_blocking([] { throw std::runtime_error("a failing worker"); });
    runtime.spawn_blocking([&] { work_after.set_value(); });
    EXPECT_EQ(task_after.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(work_after.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}
