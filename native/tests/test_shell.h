#pragma once

// A shell without a window system for testing what sits above the platform seam: real
// managed state and a real async runtime, no windows.

#include "platform/shell.h"

#include <chrono>
#include <future>
#include <mutex>

namespace kilu::test_support {

class TestShell final : public platform::Shell {
public:
    TestShell() = default;

    platform::AppConfig const& config() const override { return m_config; }
    platform::ManagedState const& state() const override { return m_state; }
    platform::ManagedState& mutable_state() { return m_state; }
    platform::AsyncRuntime& runtime() override { return m_runtime; }
    platform::Keychain& keychain() override { return *keychain_in_use; }
    platform::AppConfig& mutable_config() { return m_config; }
    platform::WindowEntry const* window_entry(std::string const&) const override { return nullptr; }
    Result<platform::Window*> create_window(platform::WindowEntry const&, platform::WindowHooks) override
    {
        return Error::from("No windows in tests.");
    }
    platform::Window* find_window(std::string const&) override { return nullptr; }
    void run_on_main_thread(std::function<void()> work) override { work(); }
    void emit(std::string const& event, platform::Json const& payload) override
    {
        std::lock_guard lock(m_mutex);
        emitted.emplace_back(event, payload);
    }
    Result<std::filesystem::path> app_data_dir() const override
    {
        if (!data_dir)
            return Error::from("No folders in tests.");
        return *data_dir;
    }
    Result<std::filesystem::path> app_cache_dir() const override { return Error::from("No folders in tests."); }
    Result<std::vector<std::string>> launch_urls() const override { return std::vector<std::string> {}; }
    void on_open_urls(std::function<void(std::vector<std::string> const&)>) override { }

    std::vector<std::pair<std::string, platform::Json>> emitted;
    // Tests put a fake keychain here before using the store.
    platform::Keychain* keychain_in_use { nullptr };
    // Where app_data_dir() points, when set.
    std::optional<std::filesystem::path> data_dir;

private:
    std::mutex m_mutex;
    platform::AppConfig m_config;
    platform::ManagedState m_state;
    platform::AsyncRuntime m_runtime { 1, 1 };
};

// Records the one answer of an invocation and how many times it was answered.
class RecordingResponder final : public platform::Responder {
public:
    void respond(platform::Answer answer) override
    {
        std::lock_guard lock(m_mutex);
        if (++m_count == 1)
            m_promise.set_value(std::move(answer));
    }

    // Waits for the answer; fails the test instead of hanging when none comes.
    platform::Answer wait()
    {
        auto future = m_promise.get_future();
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
            return Error::from("<no answer>");
        return future.get();
    }

    int count()
    {
        std::lock_guard lock(m_mutex);
        return m_count;
    }

private:
    std::mutex m_mutex;
    std::promise<platform::Answer> m_promise;
    int m_count { 0 };
};

}
