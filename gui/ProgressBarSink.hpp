#pragma once
// The download dialog's progress bar as the application sees it. Values may
// come from any thread: from a worker they are carried out on the GUI thread
// while the worker waits (GuiCaller); on the GUI thread they are set at once.
// After close(), after the bar is destroyed or once the event loop has ended,
// values are dropped and a waiting worker is let go.

#include <QPointer>
#include <QProgressBar>
#include <memory>

#include "app/SampleDownloadControl.hpp"
#include "gui/GuiCaller.hpp"

namespace gui {

class ProgressBarSink final : public app::ProgressSink {
public:
    // Made on the GUI thread.
    explicit ProgressBarSink(QProgressBar* bar);

    void set_value(double percent) override;
    // No value reaches the bar from now on.
    void close() { caller_->close(); }
    bool closed() const { return caller_->closed(); }

private:
    QPointer<QProgressBar> bar_;  // used on the GUI thread only
    std::shared_ptr<GuiCaller> caller_;
};

}  // namespace gui
