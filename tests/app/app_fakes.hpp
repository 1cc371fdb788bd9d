#pragma once
// Fakes for the application's tests: a window that records every operation,
// a clock that never waits, a link that runs the simulated node's firmware
// (with scripted failures in front of it), and a rig that builds an App on
// them with the task queue driven by hand.


#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "NFC/NFC_Diagnostics.hpp"
#include "app/App.hpp"
#include "app/TaskManager.hpp"
#include "app/WindowOperations.hpp"
#include "sim/node/node_model.hpp"

namespace app_test {

using namespace std::chrono_literals;
using app::Bytes;
inline constexpr std::chrono::milliseconds kBound = 10s;

template <typename E>
uint8_t u8(E value) {
    return static_cast<uint8_t>(nfc::to_int(value));
}

inline bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds bound = kBound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Busy for a few microseconds: a sleep would round them up to the scheduler's tick.
inline void spin_for(std::chrono::microseconds duration) {
    if (duration.count() <= 0) return;
    const auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until) {
    }
}

// Holds one thread at a point until another lets it go.
class Gate {
public:
    void hold() {
        std::unique_lock lock(mutex_);
        held_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, kBound, [&] { return open_; });
    }
    bool wait_held() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kBound, [&] { return held_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool open_ = false;
};

// One window operation as the application called it.
struct WindowCall {
    std::string op;    // "show_error", "show_wait_dialog", "update_parameters", ...
    std::string text;  // message text, or the platform's name
    bool show_gif = false;
    int timeout = 0;
};

class FakeWindow final : public app::WindowOperations {
public:
    // What the key manager does when opened: given the cancel callback.
    std::function<void(std::function<void()>)> login_action;
    std::atomic<bool> reject_tables{false};
    // The next this many hide_wait_dialog calls fail, as a window call can.
    std::atomic<int> hide_failures{0};
    // Each call takes this long, as a call carried out on the window's own thread does.
    std::atomic<int> latency_us{0};
    // Runs on the calling thread once a message box is up, before it is
    // closed: a box the user leaves open holds its caller here. Set it
    // before anything calls the window.
    std::function<void(const WindowCall&)> on_box;
    std::atomic<int> hides{0};

    void show_wait_dialog(const std::string& message, bool show_gif, int timeout) override {
        record({"show_wait_dialog", message, show_gif, timeout});
    }
    void hide_wait_dialog() override {
        ++hides;
        record({"hide_wait_dialog", ""});
        if (hide_failures.load() > 0 && hide_failures.fetch_sub(1) > 0) throw std::runtime_error("window gone");
    }
    void show_login_dialog(std::function<void()> callback) override {
        record({"show_login_dialog", ""});
        if (login_action) login_action(callback);
    }
    void show_info(const std::string& info) override { box({"show_info", info}); }
    void show_error(const std::string& error) override { box({"show_error", error}); }
    void show_warning(const std::string& warning) override { box({"show_warning", warning}); }
    std::optional<Bytes> get_displayed_device() override {
        std::lock_guard lock(mutex_);
        return displayed_;
    }
    void refresh_status(bool reader_connected, bool node_connected) override {
        record({"refresh_status", std::string(reader_connected ? "1" : "0") + (node_connected ? "1" : "0")});
    }
    bool update_parameters(app::Platform node_type, const app::ParameterTable& app_values) override {
        const Bytes* mac = app_values.bytes(nfc::DiagParameter::MAC_ADDR);
        const Bytes* fw = app_values.bytes(nfc::DiagParameter::FW_VER);
        if (reject_tables || !mac || mac->size() < 8 || !fw || fw->size() < 3) return false;
        {
            std::lock_guard lock(mutex_);
            displayed_ = *mac;
            shown_table_ = app_values.entries();
        }
        record({"update_parameters", std::string(nfc::name(node_type))});
        return true;
    }
    void unfocus_parameters() override { record({"unfocus_parameters", ""}); }
    void platform_show_korrivan() override { record({"platform_show_korrivan", ""}); }
    void platform_show_tesqua() override { record({"platform_show_tesqua", ""}); }
    void menu_show_korrivan() override { record({"menu_show_korrivan", ""}); }
    void menu_show_tesqua() override { record({"menu_show_tesqua", ""}); }

    void set_displayed(std::optional<Bytes> mac) {
        std::lock_guard lock(mutex_);
        displayed_ = std::move(mac);
    }
    std::vector<app::ParameterEntry> shown_table() const {
        std::lock_guard lock(mutex_);
        return shown_table_;
    }
    std::vector<WindowCall> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }
    // The texts of every call of `op`, in order.
    std::vector<std::string> texts(const std::string& op) const {
        std::vector<std::string> out;
        for (const auto& call : calls()) {
            if (call.op == op) out.push_back(call.text);
        }
        return out;
    }
    std::vector<std::string> ops() const {
        std::vector<std::string> out;
        for (const auto& call : calls()) out.push_back(call.op);
        return out;
    }
    // Waits until `op` has been called `count` times in all.
    bool wait_for(const std::string& op, std::size_t count = 1, std::chrono::milliseconds bound = kBound) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [&] {
            std::size_t n = 0;
            for (const auto& call : calls_) n += call.op == op;
            return n >= count;
        });
    }
    bool wait_for_text(const std::string& op, const std::string& text, std::chrono::milliseconds bound = kBound) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [&] {
            for (const auto& call : calls_) {
                if (call.op == op && call.text == text) return true;
            }
            return false;
        });
    }

private:
    void box(WindowCall call) {
        record(call);
        if (on_box) on_box(call);
    }
    void record(WindowCall call) {
        spin_for(std::chrono::microseconds(latency_us.load()));
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<WindowCall> calls_;
    std::optional<Bytes> displayed_;
    std::vector<app::ParameterEntry> shown_table_;
};

// Waits pass at once; they are added up.
class FakeClock final : public nfc::Clock {
public:
    // The next this many waits fail.
    std::atomic<int> failures{0};

    // Runs once, in the next wait, on the waiting thread.
    void at_next_wait(std::function<void()> action) {
        std::lock_guard lock(mutex_);
        at_next_wait_ = std::move(action);
    }

    void sleep_for(std::chrono::milliseconds duration) override {
        std::function<void()> action;
        {
            std::lock_guard lock(mutex_);
            action = std::exchange(at_next_wait_, {});
        }
        if (action) action();
        if (failures.load() > 0 && failures.fetch_sub(1) > 0) throw std::runtime_error("clock stopped");
        total_ += duration.count();
        ++calls_;
        std::this_thread::yield();
    }
    long long total_ms() const { return total_.load(); }
    long long calls() const { return calls_.load(); }

private:
    std::atomic<long long> total_{0};
    std::atomic<long long> calls_{0};
    std::mutex mutex_;
    std::function<void()> at_next_wait_;
};

// The link of the tests: scripted results first, then the node's firmware.
class ScriptedLink final : public nfc::NodeLink {
public:
    explicit ScriptedLink(sim::NodeModel& node) : node_(node) {}

    nfc::LinkResult run_command(const Bytes& command) override {
        std::function<void(const Bytes&)> hook;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(command);
            hook = hook_;
        }
        // The hook may script this very exchange.
        if (hook) hook(command);
        std::optional<nfc::LinkResult> scripted;
        {
            std::lock_guard lock(mutex_);
            if (!script_.empty()) {
                scripted = std::move(script_.front());
                script_.pop_front();
            }
        }
        if (scripted) return *scripted;
        auto reply = node_.handle(command);
        if (!reply) return nfc::LinkResult::fail(nfc::NFCCommsError::error_timeout);
        return nfc::LinkResult::ok(std::move(*reply));
    }

    // The next exchanges answer these results without reaching the node.
    void script(std::vector<nfc::LinkResult> results) {
        std::lock_guard lock(mutex_);
        for (auto& r : results) script_.push_back(std::move(r));
    }
    void fail_next(unsigned times, nfc::NFCCommsError code = nfc::NFCCommsError::error_timeout) {
        script(std::vector<nfc::LinkResult>(times, nfc::LinkResult::fail(code)));
    }
    // Runs on the communication thread before each exchange.
    void on_request(std::function<void(const Bytes&)> hook) {
        std::lock_guard lock(mutex_);
        hook_ = std::move(hook);
    }
    std::vector<Bytes> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return requests_.size();
    }
    void clear() {
        std::lock_guard lock(mutex_);
        requests_.clear();
    }

private:
    sim::NodeModel& node_;
    mutable std::mutex mutex_;
    std::vector<Bytes> requests_;
    std::deque<nfc::LinkResult> script_;
    std::function<void(const Bytes&)> hook_;
};

// A per-test folder.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / ("app_test_" + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// An App on the fakes; the test moves the task queue with cycle().
class AppRig {
public:
    explicit AppRig(sim::NodePlatform platform = sim::NodePlatform::Korrivan, bool task_thread = false,
                    std::shared_ptr<nfc::KvxSampleWriter> kvx = nullptr,
                    std::chrono::milliseconds task_cycle = app::TaskManager::CYCLE)
        : node(platform), kvx_writer(std::move(kvx)) {
        node.seed_nonces(7);
        app::AppEnvironment env;
        env.clock = &clock;
        env.task_thread = task_thread;
        env.task_cycle = task_cycle;
        env.now = [this] { return std::chrono::system_clock::time_point(now_.load()); };
        env.kvx_writer = kvx_writer;
        app = std::make_unique<app::App>(
            window,
            [this](nfc::NodeStatusCallback callback) -> std::unique_ptr<nfc::NodeLink> {
                status_ = std::move(callback);
                auto made = std::make_unique<ScriptedLink>(node);
                link = made.get();
                return made;
            },
            env);
        app->start();
    }
    ~AppRig() { app->shutdown(); }

    // Presence reports, delivered on the calling thread as the monitors would.
    void reader(bool present) { status_(nfc::NodeStatus{present, std::nullopt}); }
    void card(bool present) { status_(nfc::NodeStatus{std::nullopt, present}); }
    // A reader with the node on it.
    void place() {
        reader(true);
        card(true);
    }

    app::TaskManager& tasks() { return app->task_manager(); }
    void cycle() { tasks().run_cycle(); }
    app::Task* head() { return tasks().head(); }
    // Waits until the head is `task` in `state`, or the queue is empty for null.
    bool wait_head(const app::Task* task, app::TaskState state) {
        return wait_until([&] {
            app::Task* h = head();
            return task ? h == task && h->state() == state : h == nullptr;
        });
    }
    // Cycles until the queue is empty.
    bool drain() {
        return wait_until([&] {
            cycle();
            return tasks().empty();
        });
    }

    void set_now(std::chrono::system_clock::time_point t) { now_.store(t.time_since_epoch()); }

    sim::NodeModel node;  // outlives the link that calls it
    FakeWindow window;
    FakeClock clock;
    std::shared_ptr<nfc::KvxSampleWriter> kvx_writer;
    ScriptedLink* link = nullptr;
    std::unique_ptr<app::App> app;

private:
    nfc::NodeStatusCallback status_;
    std::atomic<std::chrono::system_clock::duration> now_{std::chrono::seconds(1'709'647'629)};
};

// A reply of the node to a parameter read: 0x90, 0, id, value.
inline Bytes read_reply(uint8_t id, const Bytes& value) {
    Bytes reply(3 + value.size());
    reply[0] = 0x90;
    reply[1] = 0x00;
    reply[2] = id;
    std::copy(value.begin(), value.end(), reply.begin() + 3);
    return reply;
}

}  // namespace app_test
