#include "gui/ProgressBarSink.hpp"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <cmath>

namespace gui {

ProgressBarSink::ProgressBarSink(QProgressBar* bar) : state_(std::make_shared<State>()) {
    state_->bar = bar;
    const auto close_now = [state = state_] {
        {
            std::lock_guard lock(state->mutex);
            state->closed = true;
        }
        state->done.notify_all();
    };
    if (bar) {
        QObject::connect(bar, &QObject::destroyed, close_now);
        if (auto* application = QCoreApplication::instance()) {
            QObject::connect(application, &QCoreApplication::aboutToQuit, bar, close_now);
        }
    } else {
        close_now();
    }
}

void ProgressBarSink::apply(State& state, double percent) {
    if (state.bar) state.bar->setValue(static_cast<int>(std::lround(std::clamp(percent, 0.0, 100.0))));
}

void ProgressBarSink::set_value(double percent) {
    if (!std::isfinite(percent)) return;
    auto* application = QCoreApplication::instance();
    if (application && QThread::currentThread() == application->thread()) {
        if (!closed()) apply(*state_, percent);
        return;
    }
    // From a worker: post the value to the GUI thread and wait until it has
    // run there, or until the sink is closed (then it may never run).
    auto finished = std::make_shared<bool>(false);
    std::unique_lock lock(state_->mutex);
    // The application outlives an open sink: it is closed on aboutToQuit,
    // under this lock, before the application object goes away.
    if (state_->closed || !application) return;
    QMetaObject::invokeMethod(
        application,
        [state = state_, finished, percent] {
            {
                std::lock_guard inner(state->mutex);
                if (!state->closed) apply(*state, percent);
                *finished = true;
            }
            state->done.notify_all();
        },
        Qt::QueuedConnection);
    state_->done.wait(lock, [&] { return *finished || state_->closed; });
}

void ProgressBarSink::close() {
    {
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
    }
    state_->done.notify_all();
}

bool ProgressBarSink::closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->closed;
}

}  // namespace gui
