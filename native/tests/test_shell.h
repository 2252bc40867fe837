#pragma once

// A shell without a window system for testing what sits above the platform seam: real
// managed state and a real async runtime, no windows.

#include "platform/shell.h"

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

namespace kilu::test_support {

// A window that only counts how often it was brought forward.
class CountingWindow final : public platform::Window {
public:
    explicit CountingWindow(std::string label)
        : m_label(std::move(label))
    {
    }
    std::string const& label() const override { return m_label; }
    void present() override { ++presented; }

    int presented { 0 };

private:
    std::string m_label;
};

// Asks for a test shell whose async runtime has the program's own pool sizes rather than one
// thread each.
struct ProductPools { };
inline constexpr ProductPools product_pools {};

class TestShell final : public platform::Shell {
public:
    TestShell() = default;
    explicit TestShell(ProductPools)
        : m_runtime()
    {
    }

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
    platform::Window* find_window(std::string const& label) override { return window && window->label() == label ? window.get() : nullptr; }
    // Work for the main thread runs at once on the caller's thread, which counts as the main
    // thread while it does.
    void run_on_main_thread(std::function<void()> work) override
    {
        if (drops_main_thread_work)
            return;
        auto const was = in_main_work();
        in_main_work() = true;
        work();
        in_main_work() = was;
    }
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
    void on_deep_link(std::function<void(std::string const&)> handler) override { deep_link_handler = std::move(handler); }
    bool on_main_thread() const override { return main_thread_exists && (in_main_work() || std::this_thread::get_id() == main_thread); }
    std::optional<std::size_t> run_alert(platform::Alert const& alert) override
    {
        std::lock_guard lock(m_mutex);
        alerts.push_back(alert);
        return alert_answer;
    }
    platform::SaveDialogAnswer run_save_dialog(platform::SaveDialog const& dialog) override
    {
        std::lock_guard lock(m_mutex);
        save_dialogs.push_back(dialog);
        return save_answer;
    }
    Result<void> open_in_browser(std::string const& url) override
    {
        std::lock_guard lock(m_mutex);
        if (!browser_works)
            return Error::from("No browser in tests.");
        opened.push_back(url);
        return {};
    }

    std::vector<std::pair<std::string, platform::Json>> emitted;
    std::function<void(std::string const&)> deep_link_handler;
    // The one window, when a test gives the shell one.
    std::unique_ptr<CountingWindow> window;
    // The thread that counts as the event loop's; the test's own by default. Without one,
    // nothing runs "on the main thread".
    std::thread::id main_thread { std::this_thread::get_id() };
    bool main_thread_exists { true };
    // Drops work for the main thread unrun, as a loop that is ending does.
    bool drops_main_thread_work { false };
    // The fake alert records what it was asked and answers this button index (or nothing).
    std::vector<platform::Alert> alerts;
    std::optional<std::size_t> alert_answer;
    // The fake save dialog records what it was asked and answers this.
    std::vector<platform::SaveDialog> save_dialogs;
    platform::SaveDialogAnswer save_answer;
    // The fake browser records the addresses it was handed, or fails.
    std::vector<std::string> opened;
    bool browser_works { true };
    // Tests put a fake keychain here before using the store.
    platform::Keychain* keychain_in_use { nullptr };
    // Where app_data_dir() points, when set.
    std::optional<std::filesystem::path> data_dir;

private:
    static bool& in_main_work()
    {
        thread_local bool inside = false;
        return inside;
    }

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
