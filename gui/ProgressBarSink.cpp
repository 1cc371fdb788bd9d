#include "gui/ProgressBarSink.hpp"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>

namespace gui {

ProgressBarSink::ProgressBarSink(QProgressBar* bar) : bar_(bar), caller_(std::make_shared<GuiCaller>()) {
    if (!bar) {
        caller_->close();
        return;
    }
    // The bar may go, or the loop end, while the sink lives on in the application.
    const auto close_now = [caller = std::weak_ptr<GuiCaller>(caller_)] {
        if (auto alive = caller.lock()) alive->close();
    };
    QObject::connect(bar, &QObject::destroyed, close_now);
    if (auto* application = QCoreApplication::instance()) {
        QObject::connect(application, &QCoreApplication::aboutToQuit, bar, close_now);
    }
}

void ProgressBarSink::set_value(double percent) {
    if (!std::isfinite(percent)) return;
    const int value = static_cast<int>(std::lround(std::clamp(percent, 0.0, 100.0)));
    caller_->call([&] {
        if (bar_) bar_->setValue(value);
    });
}

}  // namespace gui
