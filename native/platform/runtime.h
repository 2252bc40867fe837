#pragma once

// The async runtime: a small pool of task threads for asynchronous commands and a separate,
// larger pool of blocking workers for work that waits (store transactions, a dialog's
// answer). Keeping the two apart means a task that waits on a blocking worker can never
// starve the pool it is waiting from.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kilu::platform {

class TaskPool {
public:
    explicit TaskPool(std::size_t threads);
    ~TaskPool();
    TaskPool(TaskPool const&) = delete;
    TaskPool& operator=(TaskPool const&) = delete;

    // A task that throws is reported on standard error and dropped; its thread goes on with
    // the next one.
    void post(std::function<void()> task);

    // Stops taking work, runs what is queued and joins the threads.
    void shut_down();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    std::vector<std::thread> m_threads;
    bool m_stopping { false };
};

class AsyncRuntime {
public:
    AsyncRuntime(std::size_t task_threads = 2, std::size_t blocking_workers = 8)
        : m_tasks(task_threads)
        , m_blocking(blocking_workers)
    {
    }

    void spawn(std::function<void()> task) { m_tasks.post(std::move(task)); }
    void spawn_blocking(std::function<void()> work) { m_blocking.post(std::move(work)); }

    // True once the runtime has begun to shut down. Work that waits on something outside the
    // runtime (an answer from the main thread) checks it, so shutting down never waits for an
    // answer that will no longer come.
    bool closing() const { return m_closing.load(); }

    void shut_down()
    {
        m_closing = true;
        m_tasks.shut_down();
        m_blocking.shut_down();
    }

private:
    std::atomic<bool> m_closing { false };
    TaskPool m_tasks;
    TaskPool m_blocking;
};

// Waits, on a blocking worker, for an answer another thread (the main thread) puts into the
// promise behind `answer`. Answers nothing when that promise was dropped unanswered, or once the
// runtime begins to shut down, so that shutting down never waits for an answer that will not
// come.
template<typename T>
std::optional<T> wait_for_answer(AsyncRuntime const& runtime, std::future<T>& answer)
{
    using namespace std::chrono_literals;
    while (answer.wait_for(100ms) != std::future_status::ready) {
        if (runtime.closing())
            return std::nullopt;
    }
    try {
        return answer.get();
    } catch (std::future_error const&) {
        return std::nullopt;
    }
}

}
