// The download under concurrent hands: Start, a second Start, a refused
// Start, Close, Cancel, failing start requests and the node taken away and
// back, at seeded random moments against a real task thread; in some rounds
// the node's departure is held where it has seen the head until a second
// Start or a restart has begun a new run, or the node comes back as Cancel
// ends every task. Every round ends with the last Start's samples each kept
// once, or with a closed or cancelled download that wrote nothing after its
// Close or Cancel; and with the bar, which every Start of the round is
// handed, back at 0.
//
// DOWNLOAD_STRESS_ROUNDS and DOWNLOAD_STRESS_SEED change the run.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <sstream>

#include "app/SampleDownloadManager.hpp"
#include "app/StatusManager.hpp"
#include "download_helpers.hpp"

namespace app_test {
namespace {

using namespace std::chrono;

constexpr std::uint32_t kSamples = 12;  // one a second from network time 1 s on, four to a message

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

// The download dialog's bar, handed to every Start of a round as the dialog
// does: takes each value after a while and keeps the last.
class SlowProgress final : public app::ProgressSink {
public:
    void set_value(double percent) override {
        spin_for(microseconds(latency_us.load()));
        last.store(percent);
    }
    std::atomic<int> latency_us{0};
    std::atomic<double> last{0};
};

// When an action happens: once the road has come this far, then a few microseconds on.
struct Moment {
    bool at_start_step = false;  // counts start steps begun rather than exchanges
    int count = 0;
    int jitter = 0;  // spins
    // The window's action waits for the node's departure: held where it has
    // seen the head (a Start), or done (a Cancel).
    bool at_departure = false;
    // The node leaves while a failing start request is in flight.
    bool at_failing_start = false;
};

struct Action {
    enum class Kind { start, refused_start, close, cancel, take_away } kind;
    Moment moment;
    // A Start's period: samples first..last.
    std::uint32_t first = 1, last = kSamples;
    int back_after = 0;  // spins before the node is laid again
    // The departure waits, where it has seen the head, for a new run to begin.
    bool hold_for_new_run = false;
    // The node is laid again as Cancel ends every task.
    bool back_at_cancel = false;
};

struct Plan {
    std::vector<Action> window;  // the window's thread, in order
    std::optional<Action> presence;  // the card monitor's thread
    int failing_starts = 0;
    int latency_us = 0;
};

std::string describe(const Plan& plan) {
    static const char* const names[] = {"start", "refused_start", "close", "cancel", "take_away"};
    std::ostringstream out;
    out << "failing starts " << plan.failing_starts << ", latency " << plan.latency_us << " us;";
    auto one = [&](const Action& a) {
        out << ' ' << names[static_cast<int>(a.kind)] << '@'
            << (a.moment.at_departure       ? "departure"
                : a.moment.at_failing_start ? "failing_start"
                : a.moment.at_start_step    ? "step"
                                            : "exchange")
            << a.moment.count << '+' << a.moment.jitter;
        if (a.hold_for_new_run) out << "[held for a new run]";
        if (a.back_at_cancel) out << "[back at cancel]";
        if (a.kind == Action::Kind::start) out << '[' << a.first << ".." << a.last << ']';
    };
    for (const Action& a : plan.window) one(a);
    if (plan.presence) one(*plan.presence);
    return out.str();
}

Plan make_plan(std::mt19937_64& rng) {
    auto chance = [&](int percent) { return static_cast<int>(rng() % 100) < percent; };
    auto moment = [&] {
        Moment m;
        m.at_start_step = chance(40);
        m.count = m.at_start_step ? 1 + static_cast<int>(rng() % 2) : static_cast<int>(rng() % 7);
        m.jitter = static_cast<int>(rng() % 4000);
        return m;
    };
    auto start = [&](Moment m) {
        Action a{Action::Kind::start, m};
        a.first = 1 + static_cast<std::uint32_t>(rng() % 4);
        a.last = kSamples - static_cast<std::uint32_t>(rng() % 4);
        return a;
    };
    Plan plan;
    plan.window.push_back(start({}));
    static const int kLatency[] = {0, 0, 2, 20};
    // The node leaves at the moment of a second Start, of a restart, or of a Cancel.
    const int shape = static_cast<int>(rng() % 10);
    if (shape < 3) {
        Action away{Action::Kind::take_away, moment()};
        away.back_after = static_cast<int>(rng() % 20000);
        away.hold_for_new_run = shape != 2;
        if (shape == 0) {
            Moment at;
            at.at_departure = true;
            at.jitter = static_cast<int>(rng() % 200);
            plan.window.push_back(start(at));
        } else if (shape == 1) {
            away.moment = {};
            away.moment.at_failing_start = true;
            plan.failing_starts = 1 + static_cast<int>(rng() % 2);
        } else {
            away.back_at_cancel = true;
            Moment at;
            at.at_departure = true;
            at.jitter = static_cast<int>(rng() % 4000);
            plan.window.push_back({Action::Kind::cancel, at});
        }
        plan.presence = away;
        plan.latency_us = kLatency[rng() % 4];
        return plan;
    }
    std::vector<Action> later;
    if (chance(60)) later.push_back(start(moment()));
    if (chance(30)) later.push_back({Action::Kind::refused_start, moment()});
    if (chance(15)) later.push_back({Action::Kind::cancel, moment()});
    if (chance(35)) {
        later.push_back({Action::Kind::close, moment()});
        // Opened again and started after the Close.
        if (chance(40)) {
            Action again = start(moment());
            again.moment.count += 2;
            later.push_back(again);
        }
    }
    std::stable_sort(later.begin(), later.end(), [](const Action& a, const Action& b) {
        return std::pair(a.moment.at_start_step, a.moment.count) < std::pair(b.moment.at_start_step, b.moment.count);
    });
    plan.window.insert(plan.window.end(), later.begin(), later.end());
    if (chance(35)) {
        Action away{Action::Kind::take_away, moment()};
        away.back_after = static_cast<int>(rng() % 20000);
        plan.presence = away;
    }
    static const int kFailing[] = {0, 0, 0, 1, 2};
    plan.failing_starts = kFailing[rng() % 5];
    plan.latency_us = kLatency[rng() % 4];
    return plan;
}

void spin(int turns) {
    for (int i = 0; i < turns; ++i) std::atomic_signal_fence(std::memory_order_seq_cst);
}

std::set<std::filesystem::path> files_in(const std::filesystem::path& dir) {
    std::set<std::filesystem::path> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) out.insert(entry.path());
    return out;
}

class DownloadStress : public ::testing::Test {
protected:
    void SetUp() override {
        rig.node.set_samples(stored_samples(kSamples));
        rig.place();
        ASSERT_TRUE(rig.window.wait_for("update_parameters"));
        ASSERT_TRUE(wait_until([&] { return rig.tasks().empty(); }));
        rig.link->on_request([this](const Bytes& request) { on_exchange(request); });
        rig.tasks().set_point([this](app::TaskManager::Point at) { on_point(at); });
    }
    // The rig's threads end before the members that its hooks touch.
    void TearDown() override {
        rig.tasks().set_point({});
        rig.app->shutdown();
    }

    // Lines the node's departure, a new run and Cancel up, each wait bounded.
    void on_point(app::TaskManager::Point at) {
        using Point = app::TaskManager::Point;
        if (at == Point::departure_looked && std::this_thread::get_id() == held_departure.load()) {
            held_departure = std::thread::id();
            phase = Phase::looking;
            wait_until([&] { return phase.load() >= Phase::run_begun; }, 50ms);
        } else if (at == Point::run_activated) {
            // The new run goes on once the departure has acted.
            Phase looking = Phase::looking;
            if (phase.compare_exchange_strong(looking, Phase::run_begun)) {
                wait_until([&] { return phase.load() >= Phase::departed; }, 50ms);
            }
        } else if (at == Point::cancel_listed && lay_at_cancel.exchange(false)) {
            lay_now = true;
            wait_until([&] { return laid.load(); }, 50ms);
        }
    }

    // Communication thread, before each exchange.
    void on_exchange(const Bytes& request) {
        if (!present.load()) {
            rig.link->fail_next(1, nfc::NFCCommsError::error_not_connected);
        } else if (request.size() == 8 && request[0] == 0x13 && request[2] == 0x20 && failing_starts.load() > 0) {
            --failing_starts;
            ++failing_sent;
            rig.link->fail_next(1);
        }
        ++exchanges;
    }

    void wait_for(const Moment& m) {
        if (m.at_departure || m.at_failing_start) {
            wait_until(
                [&] {
                    return m.at_failing_start ? failing_sent.load() > 0 : phase.load() != Phase::none;
                },
                200ms);
            return spin(m.jitter);
        }
        const auto give_up = steady_clock::now() + 3ms;
        const std::atomic<int>& counter = m.at_start_step ? rig.window.hides : exchanges;
        const int base = m.at_start_step ? hides_at_round : 0;
        while (counter.load() - base < m.count && steady_clock::now() < give_up) std::this_thread::yield();
        spin(m.jitter);
    }

    void ask(std::uint32_t first, std::uint32_t last, bool refused = false) {
        // A second on at every Start, so that each download has a name of its own.
        if (!refused) {
            now_s += 1;
            rig.set_now(system_clock::time_point(seconds(now_s)));
        }
        const std::int64_t from = std::int64_t{1000} * first - 500;
        const std::int64_t to = std::int64_t{1000} * last + 500;
        rig.app->sample_download_manager().init_sample_download(
            bar, network_instant(refused ? to : from),
            network_instant(refused ? from : to), dir.path(), {1, 0});
    }

    // Quiet: the queue empty and no exchange for a while. A wait for a node
    // shown while the node is on the reader (laid before the wait began) ends
    // at the wait dialog's time-out, which ends every task: it comes early here.
    bool settle() {
        int quiet = 0;
        int waiting = 0;
        int last = -1;
        auto& wait = rig.app->status_manager().wait_for_device_task;
        // The bound only ends a round that never settles: a loaded machine takes its time.
        const auto give_up = steady_clock::now() + 60s;
        while (quiet < 5) {
            if (steady_clock::now() > give_up) return false;
            std::this_thread::sleep_for(200us);
            const int now = exchanges.load();
            const bool idle = now == last;
            last = now;
            quiet = rig.tasks().empty() && idle ? quiet + 1 : 0;
            waiting = rig.head() == &wait && wait.state() == app::TaskState::ACTIVE && idle ? waiting + 1 : 0;
            if (waiting >= 20) {
                timed_out = true;
                rig.app->end_all_tasks();
            }
        }
        return true;
    }

    std::string queue_text() {
        std::string out;
        for (const app::Task* task : rig.tasks().task_list()) {
            out += " " + task->name + ":" + std::string(nfc::name(task->state()));
        }
        return out;
    }

    // Runs one round; an empty text when it held.
    std::string round(const Plan& plan) {
        for (const auto& file : files_in(dir.path())) std::filesystem::remove(file);
        rig.window.clear();
        rig.window.latency_us = plan.latency_us;
        bar = std::make_shared<SlowProgress>();
        bar->latency_us = plan.latency_us;
        failing_starts = plan.failing_starts;
        exchanges = 0;
        failing_sent = 0;
        phase = Phase::none;
        lay_now = false;
        laid = false;
        lay_at_cancel = plan.presence && plan.presence->back_at_cancel;
        hides_at_round = rig.window.hides.load();
        timed_out = false;

        // What the last accepted window action left to expect.
        // The last Start's samples first..last; none after a Close.
        std::optional<std::pair<std::uint32_t, std::uint32_t>> last_start;
        std::set<std::filesystem::path> files_at_start;
        std::optional<std::set<std::filesystem::path>> files_at_close;
        std::size_t calls_at_last = 0;

        std::thread monitor;
        if (plan.presence) {
            monitor = std::thread([this, away = *plan.presence] {
                wait_for(away.moment);
                if (away.hold_for_new_run) held_departure = std::this_thread::get_id();
                rig.card(false);
                present = false;
                // The window's Start or Cancel waiting for the departure goes now.
                phase = Phase::departed;
                if (away.back_at_cancel) {
                    wait_until([&] { return lay_now.load(); }, 200ms);
                } else {
                    spin(away.back_after);
                }
                present = true;
                rig.card(true);
                laid = true;
            });
        }
        for (const Action& action : plan.window) {
            if (&action != &plan.window.front()) wait_for(action.moment);
            switch (action.kind) {
                case Action::Kind::start:
                    calls_at_last = rig.window.calls().size();
                    files_at_start = files_in(dir.path());
                    ask(action.first, action.last);
                    last_start = std::pair(action.first, action.last);
                    files_at_close.reset();
                    break;
                case Action::Kind::refused_start:
                    ask(action.first, action.last, true);
                    break;
                case Action::Kind::close:
                    rig.app->sample_download_manager().end_sample_download();
                    files_at_close = files_in(dir.path());
                    last_start.reset();
                    break;
                case Action::Kind::cancel:
                    // The samples kept are written as Cancel ends the download; nothing after.
                    rig.app->end_all_tasks();
                    files_at_close = files_in(dir.path());
                    last_start.reset();
                    break;
                case Action::Kind::take_away:
                    break;
            }
        }
        if (monitor.joinable()) monitor.join();
        if (!settle()) return "never settled:" + queue_text();
        // Every download of the round has ended: the bar is back at 0, whatever
        // run's value was still on its way.
        if (!wait_until([&] { return bar->last.load() == 0; })) {
            return "the bar rests at " + std::to_string(bar->last.load());
        }

        // No file holds a sample twice.
        for (const auto& file : files_in(dir.path())) {
            const auto lines = file_lines(file);
            if (std::set<std::string>(lines.begin(), lines.end()).size() != lines.size()) {
                return "a sample twice in " + file.filename().string();
            }
        }
        if (files_at_close) {
            for (const auto& file : files_in(dir.path())) {
                if (!files_at_close->count(file)) {
                    return "a closed or cancelled download wrote " + file.filename().string();
                }
            }
            return {};
        }
        if (!last_start) return {};
        const auto [first, last] = *last_start;
        const std::uint32_t expected = last - first + 1;
        const std::string done = "\nDownloaded " + std::to_string(expected) + " samples";
        std::vector<WindowCall> calls;
        bool told = false;
        bool abandoned = false;
        auto read_window = [&] {
            calls = rig.window.calls();
            for (std::size_t i = calls_at_last; i < calls.size(); ++i) {
                const std::string& text = calls[i].text;
                abandoned |= calls[i].op == "show_warning" && text.rfind("Sample Download abandoned\n", 0) == 0;
                told |= calls[i].op == "show_info" && text.rfind("Sample Download finished\n", 0) == 0 &&
                        text.size() > done.size() && text.compare(text.size() - done.size(), done.size(), done) == 0;
            }
        };
        read_window();
        std::vector<std::uint32_t> wanted(expected);
        std::iota(wanted.begin(), wanted.end(), first);
        // A file written since the last Start holds them; its name is the second
        // at which its download began, which a start step under way may have taken.
        // (An earlier download may have ended as the Start came, with a file of its own.)
        std::vector<std::uint32_t> kept;
        for (const auto& file : files_in(dir.path())) {
            if (files_at_start.count(file)) continue;
            std::vector<std::uint32_t> in_file;
            for (const std::string& line : file_lines(file)) {
                in_file.push_back(static_cast<std::uint32_t>(std::stoul(line.substr(line.find(',') + 1))));
            }
            if (kept != wanted) kept = std::move(in_file);
        }
        // The box comes after the task has finished, on the communication thread.
        if (kept == wanted && !told) wait_until([&] { return read_window(), told || (timed_out && abandoned); });
        // Ended by the wait dialog's time-out: the user was told.
        if (timed_out && abandoned) return {};
        if (kept != wanted || !told) {
            std::ostringstream out;
            out << "the last Start ended with " << kept.size() << " of " << expected << " samples in its file"
                << (timed_out ? " after the wait dialog's time-out" : "")
                << (told ? "" : " and no closing message") << "; window:";
            for (std::size_t i = calls_at_last; i < calls.size(); ++i) {
                if (calls[i].op.rfind("show_", 0) == 0 && calls[i].op != "show_wait_dialog") {
                    out << " [" << calls[i].op << ' ' << calls[i].text << ']';
                }
            }
            return out.str();
        }
        return {};
    }

    AppRig rig{sim::NodePlatform::Tesqua, true, nullptr, 1ms};
    TempDir dir;
    std::shared_ptr<SlowProgress> bar;
    std::atomic<bool> present{true};
    std::atomic<int> failing_starts{0};
    std::atomic<int> exchanges{0};
    std::atomic<int> failing_sent{0};
    enum class Phase { none, looking, run_begun, departed };
    std::atomic<Phase> phase{Phase::none};
    std::atomic<std::thread::id> held_departure{};
    std::atomic<bool> lay_at_cancel{false};
    std::atomic<bool> lay_now{false};
    std::atomic<bool> laid{false};
    int hides_at_round = 0;
    bool timed_out = false;
    long long now_s = 1'709'598'129;
};

TEST_F(DownloadStress, EveryRoundKeepsEachSampleOnceOrWritesNothingAfterClose) {
    const std::uint64_t rounds = env_number("DOWNLOAD_STRESS_ROUNDS", 2000);
    const std::uint64_t seed = env_number("DOWNLOAD_STRESS_SEED", 20231);
    int failures = 0;
    for (std::uint64_t r = 0; r < rounds && failures < 5; ++r) {
        std::mt19937_64 rng(seed + r);
        const Plan plan = make_plan(rng);
        const std::string fault = round(plan);
        if (!fault.empty()) {
            ++failures;
            ADD_FAILURE() << "seed " << seed + r << ": " << fault << "\n  plan: " << describe(plan);
            // The next round starts from a queue at rest.
            rig.app->end_all_tasks();
            settle();
        }
    }
}

}  // namespace
}  // namespace app_test
