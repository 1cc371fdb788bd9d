#pragma once
// The download dialog's progress bar as the application sees it. Values may
// come from any thread: from a worker they are carried out on the GUI thread
// while the worker waits; on the GUI thread they are set at once. After
// close(), after the bar is destroyed or once the event loop has ended, values
// are dropped and a waiting worker is let go.

#include <QPointer>
#include <QProgressBar>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "app/SampleDownloadControl.hpp"

namespace gui {

class ProgressBarSink final : public app::ProgressSink {
public:
    // Made on the GUI thread.
    explicit ProgressBarSink(QProgressBar* bar);

    void set_value(double percent) override;
    // No value reaches the bar from now on.
    void close();
    bool closed() const;

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable done;
        bool closed = false;
        QPointer<QProgressBar> bar;  // used on the GUI thread only
    };
    static void apply(State& state, double percent);
    std::shared_ptr<State> state_;
};

}  // namespace gui
