#include "gui/GuiCaller.hpp"

#include <QMetaObject>

namespace gui {

GuiCaller::GuiCaller() : gui_thread_(QThread::currentThread()), context_(std::make_unique<QObject>()) {}

GuiCaller::~GuiCaller() {
    close();
    // Deleting the context drops the calls still queued to it.
    context_.reset();
}

bool GuiCaller::call(const std::function<void()>& fn) {
    if (on_gui_thread()) {
        if (closed()) return false;
        fn();
        return true;
    }
    auto state = std::make_shared<Call>();
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
    }
    // `fn` lives on the waiting worker's stack: it runs only while the worker waits.
    QMetaObject::invokeMethod(
        context_.get(),
        [this, state, &fn] {
            {
                std::lock_guard lock(mutex_);
                if (state->abandoned) return;
                state->started = true;
            }
            try {
                fn();
            } catch (...) {
                state->error = std::current_exception();
            }
            {
                std::lock_guard lock(mutex_);
                state->done = true;
            }
            changed_.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return state->done || (closed_ && !state->started); });
    if (!state->done) {
        state->abandoned = true;
        return false;
    }
    if (state->error) std::rethrow_exception(state->error);
    return true;
}

void GuiCaller::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

bool GuiCaller::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

}  // namespace gui
