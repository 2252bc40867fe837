#include "platform/runtime.h"

#include <cstdio>
#include <exception>

namespace kilu::platform {

TaskPool::TaskPool(std::size_t threads)
{
    m_threads.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { run(); });
}

TaskPool::~TaskPool()
{
    shut_down();
}

void TaskPool::post(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_queue.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void TaskPool::shut_down()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping && m_threads.empty())
            return;
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& thread : m_threads) {
        if (thread.joinable())
            thread.join();
    }
    m_threads.clear();
}

void TaskPool::run()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // A task that throws has failed on its own; it must not take the thread, and with it
        // every task queued behind it, down with it. Each task answers its own caller, so
        // there is nobody here to tell.
        try {
            task();
        } catch (std::exception const& error) {
            std::fprintf(stderr, "A background task failed: %s\n", error.what());
        } catch (...) {
            std::fprintf(stderr, "A background task failed.\n");
        }
    }
}

}
