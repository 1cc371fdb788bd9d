// Window calls from worker threads: they run on the GUI thread while the
// worker waits, inline on the GUI thread, and return at once once closed.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "gui/GuiCaller.hpp"

namespace gui {
namespace {

// Runs the event loop until `done` holds or the bound passes.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

TEST(GuiCaller, WorkerCallRunsOnTheGuiThreadAndWaits) {
    GuiCaller caller;
    std::atomic<bool> ran_on_gui{false}, returned{false}, result{false};
    std::thread worker([&] {
        result = caller.call([&] { ran_on_gui = caller.on_gui_thread(); });
        returned = true;
    });
    // Nothing runs until the GUI thread serves its events.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned);
    EXPECT_TRUE(spin_until([&] { return returned.load(); }));
    worker.join();
    EXPECT_TRUE(ran_on_gui);
    EXPECT_TRUE(result);
}

TEST(GuiCaller, GuiThreadCallRunsInline) {
    GuiCaller caller;
    bool ran = false;
    EXPECT_TRUE(caller.call([&] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST(GuiCaller, ErrorOfTheCallReachesTheWorker) {
    GuiCaller caller;
    std::atomic<bool> caught{false}, returned{false};
    std::thread worker([&] {
        try {
            caller.call([] { throw std::runtime_error("refused"); });
        } catch (const std::runtime_error&) {
            caught = true;
        }
        returned = true;
    });
    EXPECT_TRUE(spin_until([&] { return returned.load(); }));
    worker.join();
    EXPECT_TRUE(caught);
}

TEST(GuiCaller, ClosingReleasesAWaitingWorkerWithoutRunningItsCall) {
    std::atomic<bool> ran{false}, returned{false}, result{true};
    {
        GuiCaller caller;
        std::thread worker([&] {
            result = caller.call([&] { ran = true; });
            returned = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        caller.close();
        worker.join();
        EXPECT_TRUE(returned);
        EXPECT_FALSE(result);
        // Later calls return at once too, on any thread.
        EXPECT_FALSE(caller.call([&] { ran = true; }));
    }
    // The call queued before the close never runs, not even when events are served later.
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

TEST(GuiCaller, ManyWorkersEachGetTheirOwnResult) {
    GuiCaller caller;
    constexpr int kWorkers = 8;
    std::atomic<int> finished{0};
    std::vector<int> results(kWorkers, -1);
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i) {
        workers.emplace_back([&, i] {
            int value = -1;
            caller.call([&] { value = i * i; });
            results[size_t(i)] = value;
            ++finished;
        });
    }
    EXPECT_TRUE(spin_until([&] { return finished.load() == kWorkers; }));
    for (auto& worker : workers) worker.join();
    for (int i = 0; i < kWorkers; ++i) EXPECT_EQ(results[size_t(i)], i * i);
}

}  // namespace
}  // namespace gui
