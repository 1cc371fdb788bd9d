#pragma once
// The wait dialog shown while the application works on a task with the node:
// a message, the wait animation and Cancel. One instance serves the whole
// run; show() and close() show and hide it. While shown it holds the grab.
// Cancel (button, Return, Escape, the close button) and the time-out call the
// cancel callback, then hide the dialog.
//
// Rule: every show ends after its time-out unless it is closed, cancelled or
// shown again first (each show counts from 0), whatever a callback waits in
// meanwhile; the callback runs once per show.

#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

#include "gui/ModalDialog.hpp"
#include "gui/WaitDialogTicker.hpp"

namespace gui {

class WaitDialog : public ModalDialog {
    Q_OBJECT

public:
    static constexpr const char* WAIT_FOR_READER_ANI = ":/img/wait_for_reader.gif";

    // `root` is the application's root window. Builds the dialog hidden and
    // starts the animation tick. An animation that cannot be loaded leaves the
    // dialog without an image; everything else works as usual.
    explicit WaitDialog(QWidget* root, std::function<void()> cancel_callback = {}, const QString& message = {},
                        std::optional<double> timeout = std::nullopt,
                        const QString& animation = QString::fromLatin1(WAIT_FOR_READER_ANI));

    using QDialog::show;
    // Shows `message` (with the animation when `show_gif`) and restarts the
    // time-out of `timeout` seconds (none: no time-out).
    void show(const QString& message, bool show_gif = true, std::optional<double> timeout = std::nullopt);
    // Hides the dialog; no time-out is counted until the next show().
    void close();
    // The cancel callback, then close(). Return cancels too.
    void cancel() override;
    void ok() override { cancel(); }
    // While held (the user is busy in another dialog) the time-out does not count.
    void hold_timeout(bool held) { ticker_.hold(held); }
    void set_message(const QString& message);
    // One animation tick: the next frame and the time-out check.
    void update_gif();

    // ---- For tests ----
    QTimer* tick_timer() const { return tick_timer_; }
    const WaitDialogTicker& ticker() const { return ticker_; }
    QLabel* message_label() const { return message_label_; }
    QLabel* image_label() const { return load_img_label_; }
    QPushButton* cancel_button() const { return cancel_button_; }
    std::size_t frame_count() const { return loading_img_.size(); }
    // The frame now on the image label, or -1.
    int shown_frame() const { return shown_frame_; }

private:
    void load_animation(const QString& path);
    void resize_dialog();

    QPointer<QWidget> root_;
    std::function<void()> cancel_callback_;
    QLabel* message_label_ = nullptr;
    QLabel* load_img_label_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    std::vector<QPixmap> loading_img_;
    WaitDialogTicker ticker_;
    QTimer* tick_timer_ = nullptr;
    int shown_frame_ = -1;
    unsigned long shows_ = 0;
    std::optional<unsigned long> cancelling_;  // the show whose cancel callback runs
};

}  // namespace gui
