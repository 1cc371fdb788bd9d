#include "gui/GuiCaller.hpp"

#include <QMetaObject>

namespace gui {

GuiCaller::GuiCaller()
    : gui_thread_(QThread::currentThread()), context_(new QObject), shared_(std::make_shared<Shared>()) {}

GuiCaller::~GuiCaller() {
    close();
    // Deleting the context drops the calls still queued to it; off the GUI
    // thread that is left to the GUI thread's loop.
    if (on_gui_thread()) {
        delete context_;
    } else {
        context_->deleteLater();
    }
}

bool GuiCaller::call(const std::function<void()>& fn) {
    if (on_gui_thread()) {
        if (closed()) return false;
        fn();
        return true;
    }
    auto state = std::make_shared<Call>();
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->closed) return false;
    }
    // `fn` lives on the waiting worker's stack: it runs only while the worker waits.
    QMetaObject::invokeMethod(
        context_,
        [shared = shared_, state, &fn] {
            {
                std::lock_guard lock(shared->mutex);
                if (state->abandoned) return;
                state->started = true;
            }
            try {
                fn();
            } catch (...) {
                state->error = std::current_exception();
            }
            {
                std::lock_guard lock(shared->mutex);
                state->done = true;
            }
            shared->changed.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait(lock, [&] { return state->done || (shared_->closed && !state->started); });
    if (!state->done) {
        state->abandoned = true;
        return false;
    }
    if (state->error) std::rethrow_exception(state->error);
    return true;
}

void GuiCaller::close() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->closed = true;
    }
    shared_->changed.notify_all();
}

bool GuiCaller::closed() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->closed;
}

}  // namespace gui
