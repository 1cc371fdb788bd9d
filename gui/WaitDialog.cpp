#include "gui/WaitDialog.hpp"

#include <QHBoxLayout>
#include <QImageReader>
#include <QScopeGuard>
#include <QVBoxLayout>

#include <utility>

#include "gui/ColourPalette.hpp"
#include "gui/placement.hpp"
#include "gui/WindowDisabler.hpp"

namespace gui {

WaitDialog::WaitDialog(QWidget* root, std::function<void()> cancel_callback, const QString& message,
                       std::optional<double> timeout, const QString& animation)
    : ModalDialog(root), root_(root), cancel_callback_(std::move(cancel_callback)) {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ColourPalette::WHITE);
    setPalette(palette);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(5, 5, 5, 5);

    auto* body_frame = new QFrame(this);
    auto* body = new QHBoxLayout(body_frame);
    body->setContentsMargins(0, 0, 0, 0);
    message_label_ = new QLabel(message, body_frame);
    message_label_->setFont(default_font(12));
    message_label_->setWordWrap(true);
    message_label_->setMaximumWidth(500);
    message_label_->setMinimumWidth(qMin(500, message_label_->fontMetrics().averageCharWidth() * 50));
    load_img_label_ = new QLabel(body_frame);
    body->addWidget(message_label_, 15);
    body->addWidget(load_img_label_, 1, Qt::AlignRight | Qt::AlignVCenter);
    outer->addWidget(body_frame, 1);

    auto* box = new QHBoxLayout;
    box->setContentsMargins(5, 5, 5, 5);
    cancel_button_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_button_->setFont(default_font(10));
    cancel_button_->setMinimumWidth(cancel_button_->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 10 + 12);
    cancel_button_->setAutoDefault(false);
    connect(cancel_button_, &QPushButton::clicked, this, [this] { cancel(); });
    box->addWidget(cancel_button_);
    box->addStretch(1);
    outer->addLayout(box);

    load_animation(animation);
    ticker_.start(timeout);

    tick_timer_ = new QTimer(this);
    tick_timer_->setInterval(WaitDialogTicker::INTERVAL_MS);
    connect(tick_timer_, &QTimer::timeout, this, [this] { update_gif(); });
    update_gif();
    tick_timer_->start();
}

void WaitDialog::load_animation(const QString& path) {
    QImageReader reader(path);
    std::vector<QPixmap> frames;
    for (int i = 0; i < WaitDialogTicker::FRAME_COUNT; ++i) {
        const QImage image = reader.read();
        if (image.isNull()) break;
        frames.push_back(QPixmap::fromImage(image));
    }
    // All frames or none: a partial animation would index past its end.
    if (frames.size() == WaitDialogTicker::FRAME_COUNT) loading_img_ = std::move(frames);
    load_img_label_->setVisible(!loading_img_.empty());
}

void WaitDialog::update_gif() {
    const auto tick = ticker_.tick();
    if (static_cast<std::size_t>(tick.frame) < loading_img_.size()) {
        load_img_label_->setPixmap(loading_img_[tick.frame]);
        shown_frame_ = tick.frame;
    }
    if (tick.timed_out) {
        // The callback can wait in a box, and a timer is not delivered again
        // while its own handler runs: the tick starts afresh first, so that the
        // animation goes on and a show meanwhile counts its time-out.
        if (tick_timer_->isActive()) tick_timer_->start();
        cancel();
    }
}

void WaitDialog::show(const QString& message, bool show_gif, std::optional<double> timeout) {
    ++shows_;
    ticker_.start(timeout);
    load_img_label_->setVisible(show_gif && !loading_img_.empty());
    set_message(message);
    resize_dialog();
    // Shown again while up, it goes on top of any dialog opened since.
    if (isVisible()) WindowDisabler::put_up(this);
    QDialog::show();
    setFocus(Qt::OtherFocusReason);
}

void WaitDialog::resize_dialog() {
    setFixedSize(WAIT_DIALOG_WIDTH, WAIT_DIALOG_HEIGHT);
    if (!root_) return;
    const QPoint origin = root_->mapToGlobal(QPoint(0, 0));
    const Point p = wait_dialog_position({origin.x(), origin.y(), root_->width(), root_->height()});
    move(p.x, p.y);
}

void WaitDialog::close() {
    ticker_.stop();
    hide();
    // Once the root window is enabled again; another dialog still up keeps the keyboard.
    if (root_ && root_->isEnabled()) {
        root_->activateWindow();
        root_->setFocus(Qt::OtherFocusReason);
    }
}

void WaitDialog::cancel() {
    // The callback can wait on the user (a message box over this dialog) while
    // the ticks go on: the count stops first, so that the show's time-out does
    // not fire meanwhile, and a cancel of the same show meanwhile (the window
    // system's close request reaches the dialog under the box) does nothing.
    // A show from the callback, or from a worker while it waits, is a show of
    // its own: it counts its time-out and can be cancelled.
    if (cancelling_ == shows_) return;
    const std::optional<unsigned long> outer = std::exchange(cancelling_, shows_);
    const auto restore = qScopeGuard([&] { cancelling_ = outer; });
    ticker_.stop();
    if (cancel_callback_) cancel_callback_();
    close();
}

void WaitDialog::set_message(const QString& message) { message_label_->setText(message); }

}  // namespace gui
