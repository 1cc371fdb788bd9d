#pragma once
// Runs a call on the GUI thread for a worker and makes the worker wait until
// it has run; on the GUI thread it runs inline. Calls handed over before the
// event loop starts run once it does. After close() (the loop has ended, or
// the caller's user is gone) waiting callers and new calls return at once
// without running. It may be destroyed on any thread.

#include <QObject>
#include <QThread>

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace gui {

class GuiCaller {
public:
    // Built on the GUI thread.
    GuiCaller();
    ~GuiCaller();
    GuiCaller(const GuiCaller&) = delete;
    GuiCaller& operator=(const GuiCaller&) = delete;

    // True when `fn` ran (an exception from it reaches the caller); false once closed.
    bool call(const std::function<void()>& fn);
    void close();
    bool closed() const;
    bool on_gui_thread() const { return QThread::currentThread() == gui_thread_; }

private:
    struct Call {
        bool started = false;
        bool done = false;
        bool abandoned = false;
        std::exception_ptr error;
    };
    // Shared with the calls still queued, which may run after the caller is gone.
    struct Shared {
        mutable std::mutex mutex;
        std::condition_variable changed;
        bool closed = false;
    };

    QThread* gui_thread_;
    QObject* context_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace gui
