#include "app/SampleDownloadManager.hpp"

#include <algorithm>

#include <fmt/format.h>

#include <ctime>

#include "NFC/swallowed.hpp"
#include "app/App.hpp"
#include "app/MacReadManager.hpp"
#include "app/ParametersWriteManager.hpp"
#include "app/StatusManager.hpp"
#include "app/TaskManager.hpp"

namespace app {

using nfc::DiagRoutines;
using nfc::SampleDownloadErr;

namespace {

constexpr uint8_t kStartRoutine = static_cast<uint8_t>(nfc::to_int(DiagRoutines::START_SAMPLE_DOWNLOAD));
constexpr uint8_t kSamplesRoutine = static_cast<uint8_t>(nfc::to_int(DiagRoutines::SAMPLES_MESSAGE));

constexpr const char* kDownloadError = "Error Downloading Samples, please try again";
constexpr const char* kComsError = "Communication Error. Please Try again";
constexpr const char* kLengthError = "Error downloading samples, please try again";
constexpr const char* kNotReadyError = "Device not ready, please try again";
constexpr const char* kNoSamples = "No Samples Found";
constexpr const char* kAbandonedNone = "Sample Download abandoned\nNo samples were kept";

// Sized once and filled in place (a growing insert draws a false -Warray-bounds from GCC 12).
Bytes routine_request(uint8_t routine, const Bytes& arguments) {
    Bytes request(1 + arguments.size());
    request[0] = routine;
    std::copy(arguments.begin(), arguments.end(), request.begin() + 1);
    return request;
}

}  // namespace

// What the reply handler does once its lock is released.
struct SampleDownloadManager::Next {
    enum class Kind { nothing, send, resend, restart, end, end_unless_gone } kind = Kind::nothing;
    Bytes request;
    DownloadEnd how;
    std::optional<double> progress;

    // The bar of the run that decided it, never a later dialog's.
    std::shared_ptr<ProgressWriter> bar;
    std::uint64_t order = 0;

    static Next nothing() { return {}; }
    static Next send(Bytes request, std::optional<double> progress = std::nullopt) {
        return {Kind::send, std::move(request), {}, progress, nullptr, 0};
    }
    // The same request after a pause of one task cycle.
    static Next resend(Bytes request) { return {Kind::resend, std::move(request), {}, std::nullopt, nullptr, 0}; }
    static Next restart() { return {Kind::restart, {}, {}, std::nullopt, nullptr, 0}; }
    static Next end(DownloadEnd how) { return {Kind::end, {}, std::move(how), std::nullopt, nullptr, 0}; }
    // An exchange failed for the last time: the end, unless the node has gone.
    static Next end_unless_gone(DownloadEnd how) {
        return {Kind::end_unless_gone, {}, std::move(how), std::nullopt, nullptr, 0};
    }
};

void ProgressWriter::post(std::uint64_t order, double percent) {
    {
        std::lock_guard lock(mutex_);
        if (order <= order_) return;
        order_ = order;
        percent_ = percent;
        if (writing_) return;
        writing_ = true;
    }
    for (;;) {
        std::uint64_t writing;
        double value;
        {
            std::lock_guard lock(mutex_);
            writing = order_;
            value = percent_;
        }
        try {
            sink_->set_value(value);
        } catch (...) {
            nfc::report_swallowed("download progress");
        }
        std::lock_guard lock(mutex_);
        if (order_ == writing) {
            writing_ = false;
            return;
        }
    }
}

std::string download_time_text(double seconds) {
    std::string text = fmt::format("{:.2f}", seconds);
    if (text.size() > 1 && text.back() == '0') text.pop_back();
    return text;
}

SampleDownloadManager::SampleDownloadManager(App& app_)
    : app(app_),
      sample_download_task(
          "sample_download_task", [this] { start_sample_download_task(); },
          [this](const nfc::MsgBody& msg) { recv_diag_msg(msg); }, [this] { abandon_sample_download(); },
          std::nullopt, [this](Task& in_front) { return interrupt_sample_download(in_front); }),
      sample_downloader_(
          [&app = app_] {
              return std::chrono::time_point_cast<std::chrono::microseconds>(app.now());
          },
          app_.kvx_writer()) {}

bool SampleDownloadManager::downloading_samples() const {
    std::lock_guard lock(mutex_);
    return downloading_samples_;
}

int SampleDownloadManager::sample_retry() const {
    std::lock_guard lock(mutex_);
    return sample_retry_;
}

void SampleDownloadManager::init_sample_download(std::shared_ptr<ProgressSink> progress_bar,
                                                 nfc::UtcTime start_datetime, nfc::UtcTime end_datetime,
                                                 const std::filesystem::path& output_path,
                                                 nfc::OutputFileType output_filetype) {
    // A refused Start leaves a running download as it was.
    if (start_datetime > end_datetime) return app.show_error("Start time must be before end time");
    auto shown = app.get_displayed_device();
    if (!shown) return app.show_error("No node has been read yet. Please scan a node and try again");
    if (!nfc::start_request_ms(start_datetime)) return app.show_error(nfc::START_RANGE_TEXT);
    std::lock_guard lock(mutex_);
    output_path_ = output_path;
    progress_bar_ = writer_for_locked(std::move(progress_bar));
    start_datetime_ = start_datetime;
    end_datetime_ = end_datetime;
    output_filetype_ = output_filetype;
    device_to_download_ = std::move(shown);
    asked_ = true;
    downloading_samples_ = false;
    identify_asked_ = false;
    start_retry_ = 0;
    unanswered_ = 0;
    // The run under way, if any, is given up: its replies are stale.
    run_ = 0;
    app.add_task_queue(sample_download_task, TaskPosition::LAST);
}

std::shared_ptr<ProgressWriter> SampleDownloadManager::writer_for_locked(std::shared_ptr<ProgressSink> sink) {
    if (!sink) return nullptr;
    std::erase_if(writers_, [](const std::weak_ptr<ProgressWriter>& writer) { return writer.expired(); });
    for (const auto& weak : writers_) {
        if (auto writer = weak.lock(); writer && writer->sink() == sink.get()) return writer;
    }
    auto writer = std::make_shared<ProgressWriter>(std::move(sink));
    writers_.push_back(writer);
    return writer;
}

void SampleDownloadManager::end_sample_download() {
    std::unique_lock lock(mutex_);
    const bool asked = asked_;
    const Told told = end_locked(DownloadEnd::forced());
    lock.unlock();
    // Closing a dialog that never started a download touches nothing.
    if (asked) tell(told);
}

std::string SampleDownloadManager::generate_output_filename() {
    const std::time_t now = std::chrono::system_clock::to_time_t(app.now());
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
    auto mac = app.get_displayed_device();
    if (!mac) {
        std::lock_guard lock(mutex_);
        mac = device_to_download_;
    }
    std::string name = std::string(stamp) + "_";
    for (uint8_t b : mac.value_or(Bytes{})) name += fmt::format("{:02X}", b);
    return name;
}

std::uint64_t SampleDownloadManager::begin_run_locked() {
    run_ = ++last_run_;
    return run_;
}

bool SampleDownloadManager::current_run(std::uint64_t run) const {
    std::lock_guard lock(mutex_);
    return run != 0 && run == run_;
}

void SampleDownloadManager::send_request(std::uint64_t run, const Bytes& request) {
    {
        std::lock_guard lock(mutex_);
        if (run == 0 || run != run_) return;
        last_request_ = request;
    }
    // A Close from here on leaves this one request to run; its reply is stale.
    app.send_diag_msg(nfc::DiagCmd::RUN_ROUTINE, request, run);
}

void SampleDownloadManager::start_sample_download_task() {
    try {
        run_start_step();
    } catch (...) {
        // Ended as any failure ends, with nothing left to resume from.
        nfc::report_swallowed("download start step");
        DownloadEnd how = DownloadEnd::failed(kDownloadError);
        how.resumable = false;
        end_sample_download_task(std::move(how));
    }
}

void SampleDownloadManager::run_start_step() {
    const std::uint64_t ticket = sample_download_task.started_ticket();
    app.hide_wait_dialog();
    const ActiveDevice active = app.get_active_device();
    const bool present = app.status_manager().is_node_connected();
    // Taken before the lock: it asks the window for the node shown.
    const std::string name = generate_output_filename();

    std::unique_lock lock(mutex_);
    // Queued again, closed or ended since the task thread picked it: that has the last word.
    const auto [now_ticket, state] = sample_download_task.ticket_and_state();
    if (now_ticket != ticket || state == TaskState::FINISHED) return;
    if (!asked_) {
        sample_download_task.set_state_for(ticket, TaskState::FINISHED);
        return;
    }
    const std::optional<Bytes> expected = device_to_download_;
    if (!active.device && present) {
        // A node on the reader whose MAC read failed: identified again before
        // the check decides, once; it waits behind the read.
        if (!identify_asked_) {
            identify_asked_ = true;
            run_ = 0;
            app.mac_read_manager().start_mac_read(TaskPosition::FIRST);
            return;
        }
        const Told told = end_locked(DownloadEnd::failed(kComsError));
        lock.unlock();
        return tell(told);
    }
    identify_asked_ = false;
    if (active.device && active.device != expected) {
        const Told told = end_locked(DownloadEnd::forced());
        lock.unlock();
        tell(told);
        const auto shown = app.get_displayed_device();
        return app.show_error(incorrect_device_text(shown ? *shown : expected.value_or(Bytes{})));
    }
    std::optional<Bytes> request;
    if (downloading_samples_) {
        if (auto next = sample_downloader_.resume_sample_download()) {
            request = routine_request(kSamplesRoutine, *next);
        } else if (sample_downloader_.last_sample_number()) {
            // The kept samples end the three-byte numbers: nothing is left to ask for.
            const Next last = finish_locked(sample_downloader_.end_sample_download());
            const Told told = end_locked(last.how);
            lock.unlock();
            return tell(told);
        } else {
            // Nothing kept yet: the sample that the start reply named, or the one after those skipped.
            request = routine_request(kSamplesRoutine, *sample_downloader_.re_request_sample().request());
        }
    } else {
        // Two downloads within one second get names of their own.
        const auto path = nfc::free_output_path(output_path_.lexically_normal(), name);
        if (!path) {
            const Told told = end_locked(DownloadEnd::failed(
                fmt::format("Every file name for \"{}\" is taken in \"{}\"", name, output_path_.string())));
            lock.unlock();
            return tell(told);
        }
        // The node id of the KVX events is the node the check above verified.
        const nfc::DownloadStepResult started = sample_downloader_.start_sample_download(
            start_datetime_, end_datetime_, *path, output_filetype_, expected.value_or(Bytes{}));
        if (started.error || !started.request()) {
            const std::string* text = started.error_text();
            const Told told = end_locked(DownloadEnd::failed(text ? *text : kDownloadError));
            lock.unlock();
            return tell(told);
        }
        request = routine_request(kStartRoutine, *started.request());
    }
    // Active before the request goes, so that its reply finds the task active.
    const std::uint64_t run = begin_run_locked();
    sample_download_task.set_state_for(ticket, TaskState::ACTIVE);
    lock.unlock();
    app.task_manager().point(TaskManager::Point::run_activated);
    send_request(run, *request);
}

void SampleDownloadManager::restart_locked() {
    downloading_samples_ = false;
    run_ = 0;
    // Begun anew at the task thread's next cycle, not at once.
    app.queue_for_next_cycle(sample_download_task, TaskPosition::LAST);
}

void SampleDownloadManager::start_sample_download() {
    std::lock_guard lock(mutex_);
    if (asked_) restart_locked();
}

SampleDownloadManager::Told SampleDownloadManager::end_locked(DownloadEnd how) {
    run_ = 0;
    // The exchanges failed before an interruption were the node leaving: they are not held against it.
    sample_retry_ = 0;
    start_retry_ = 0;
    unanswered_ = 0;
    identify_asked_ = false;
    if (!how.resumable) downloading_samples_ = false;
    // An interruption's task state is the queue's: IDLE for a new run.
    if (!how.interruption) {
        asked_ = false;
        sample_download_task.retire();
    }
    return {progress_bar_, ++bar_order_, std::move(how)};
}

void SampleDownloadManager::tell(const Told& told) {
    if (told.bar) told.bar->post(told.order, 0);
    const DownloadEnd& how = told.how;
    if (how.success) {
        app.show_info(fmt::format("Sample Download finished\nDownload Time: {} s\nDownloaded {} samples",
                                  download_time_text(how.download_time), how.downloaded_samples));
    } else if (how.error) {
        app.show_error(*how.error);
    } else if (how.warning) {
        app.show_warning(*how.warning);
    }
}

void SampleDownloadManager::end_sample_download_task(DownloadEnd how) {
    std::unique_lock lock(mutex_);
    const Told told = end_locked(std::move(how));
    lock.unlock();
    tell(told);
}

void SampleDownloadManager::abandon_sample_download() {
    std::unique_lock lock(mutex_);
    if (!asked_) {
        // Ended already: nothing more to say.
        sample_download_task.set_state(TaskState::FINISHED);
        return;
    }
    DownloadEnd how = DownloadEnd::warned(kAbandonedNone);
    how.resumable = false;
    // Only the samples phase keeps samples of this download; the downloader may hold an earlier one's.
    if (downloading_samples_ && sample_downloader_.downloaded_samples() > 0) {
        const nfc::DownloadStepResult closing_result = sample_downloader_.end_sample_download();
        const nfc::ClosingResponse* closing = closing_result.closing();
        if (closing && closing->output_error) {
            how = DownloadEnd::failed(*closing->output_error);
            how.resumable = false;
        } else if (closing) {
            how.warning =
                fmt::format("Sample Download abandoned\nKept {} samples in the output files", closing->downloaded_samples);
        }
    }
    const Told told = end_locked(std::move(how));
    lock.unlock();
    tell(told);
}

HeadInterrupt SampleDownloadManager::interrupt_sample_download(Task& in_front) {
    std::unique_lock lock(mutex_);
    // The run current now, not one seen before: a Start or a restart under
    // this lock has either come first or comes after.
    const TaskState state = sample_download_task.state();
    const HeadInterrupt done = app.task_manager().interrupt_if_head(sample_download_task, in_front);
    // An IDLE download has no run to end: it starts behind the wait as it is.
    if (done != HeadInterrupt::interrupted || (state != TaskState::ACTIVE && state != TaskState::WAITING)) return done;
    const Told told = end_locked(DownloadEnd::interrupted());
    lock.unlock();
    tell(told);
    return done;
}

void SampleDownloadManager::end_run(std::uint64_t run, DownloadEnd how) {
    std::unique_lock lock(mutex_);
    if (run == 0 || run != run_) return;
    const Told told = end_locked(std::move(how));
    lock.unlock();
    tell(told);
}

void SampleDownloadManager::finish_sample_download(const nfc::DownloadStepResult& result) {
    std::uint64_t run;
    Next next;
    {
        std::lock_guard lock(mutex_);
        run = run_;
        next = finish_locked(result);
    }
    act(run, std::move(next));
}

SampleDownloadManager::Next SampleDownloadManager::finish_locked(const nfc::DownloadStepResult& result) {
    const nfc::ClosingResponse* closing = result.closing();
    if (!closing) return Next::end(DownloadEnd::failed(kDownloadError));
    // A file that could not be written is the user's to know, samples or not.
    if (closing->output_error) {
        DownloadEnd how = DownloadEnd::failed(*closing->output_error);
        how.resumable = false;
        return Next::end(std::move(how));
    }
    if (closing->downloaded_samples > 0) {
        return Next::end(DownloadEnd::finished(closing->downloaded_samples, closing->download_time));
    }
    return Next::end(DownloadEnd::warned(kNoSamples));
}

void SampleDownloadManager::recv_diag_msg(const nfc::MsgBody& msg) {
    // Only the reply to this run's request in flight is taken: a reply to an
    // earlier run's request (a second Start, a resume) would duplicate samples.
    const std::uint64_t run = app.reply_tag();
    try {
        std::unique_lock lock(mutex_);
        if (run == 0 || run != run_) return;
        if (const auto* login = std::get_if<nfc::LoginErrorBody>(&msg)) {
            // Logged in first, then started again.
            if (login->login_error == nfc::to_int(nfc::LoginError::NOT_LOGGED)) return app.queue_login();
        }
        // A task put in front meanwhile (a node's read) is the one that runs.
        if (app.task_manager().active_task() != &sample_download_task) return;
        Next next = decide_locked(msg);
        switch (next.kind) {
            case Next::Kind::nothing:
                return;
            case Next::Kind::restart:
                return restart_locked();
            case Next::Kind::end: {
                const Told told = end_locked(std::move(next.how));
                lock.unlock();
                return tell(told);
            }
            case Next::Kind::send:
            case Next::Kind::resend:
                if (next.progress) {
                    next.bar = progress_bar_;
                    next.order = ++bar_order_;
                }
                break;
            case Next::Kind::end_unless_gone:
                break;
        }
        lock.unlock();
        act(run, std::move(next));
    } catch (...) {
        nfc::report_swallowed("download reply");
        end_run(run, DownloadEnd::failed(kDownloadError));
    }
}

SampleDownloadManager::Next SampleDownloadManager::decide_locked(const nfc::MsgBody& msg) {
    if (std::holds_alternative<nfc::ComsErrorBody>(msg)) return on_coms_error_locked();
    const auto* reply = std::get_if<nfc::RoutineReplyBody>(&msg);
    // An error reply of the node, a refused login, or a reply of another command.
    if (!reply || reply->cmd != nfc::to_int(nfc::DiagCmd::RUN_ROUTINE)) return unanswered_locked(kDownloadError);
    sample_retry_ = 0;
    if (reply->payload.routine == kStartRoutine) return on_start_reply_locked(reply->payload);
    if (reply->payload.routine == kSamplesRoutine) return on_samples_reply_locked(reply->payload);
    return unanswered_locked(kDownloadError);
}

void SampleDownloadManager::act(std::uint64_t run, Next next) {
    switch (next.kind) {
        case Next::Kind::nothing:
            return;
        case Next::Kind::resend:
            app.delay_ms(static_cast<int>(app.task_manager().cycle().count()));
            [[fallthrough]];
        case Next::Kind::send:
            if (next.progress && next.bar) next.bar->post(next.order, *next.progress);
            return send_request(run, next.request);
        case Next::Kind::restart: {
            std::lock_guard lock(mutex_);
            if (run != 0 && run == run_) restart_locked();
            return;
        }
        case Next::Kind::end_unless_gone:
            if (node_left(run)) return;
            [[fallthrough]];
        case Next::Kind::end:
            return end_run(run, std::move(next.how));
    }
}

bool SampleDownloadManager::node_left(std::uint64_t run) {
    constexpr int kStepMs = 10;
    for (int waited = 0;; waited += kStepMs) {
        // The node departure handling interrupts the download once the monitor
        // has spoken; it resumes when a node is back.
        if (!app.status_manager().is_node_connected() || !current_run(run)) return true;
        if (waited >= NODE_VERDICT_WAIT_MS || app.stopping()) return false;
        app.delay_ms(kStepMs);
    }
}

SampleDownloadManager::Next SampleDownloadManager::on_coms_error_locked() {
    if (downloading_samples_) {
        // A samples request failed: the same one again.
        Bytes again = routine_request(kSamplesRoutine, *sample_downloader_.re_request_sample().request());
        if (sample_retry_ < MAX_RETRIES) {
            ++sample_retry_;
            return Next::send(std::move(again));
        }
        return Next::end_unless_gone(DownloadEnd::failed(kComsError));
    }
    // The start request failed: begun anew, a cycle later.
    if (start_retry_ < MAX_RETRIES) {
        ++start_retry_;
        return Next::restart();
    }
    return Next::end_unless_gone(DownloadEnd::failed(kComsError));
}

SampleDownloadManager::Next SampleDownloadManager::unanswered_locked(std::string text) {
    if (unanswered_ < MAX_RETRIES) {
        ++unanswered_;
        return Next::resend(last_request_);
    }
    return Next::end(DownloadEnd::failed(std::move(text)));
}

SampleDownloadManager::Next SampleDownloadManager::on_start_reply_locked(const nfc::RoutineRecord& routine) {
    if (routine.routine_error) {
        if (routine.payload.empty()) return Next::end(DownloadEnd::failed(kDownloadError));
        switch (routine.payload[0]) {
            case static_cast<uint8_t>(SampleDownloadErr::INCORRECT_LENGTH):
                return Next::end(DownloadEnd::failed(kLengthError));
            case static_cast<uint8_t>(SampleDownloadErr::NO_SAMPLE_FOUND):
                return Next::end(DownloadEnd::warned(kNoSamples));
            case static_cast<uint8_t>(SampleDownloadErr::SAMPLE_STORAGE_NOT_READY):
                return Next::end(DownloadEnd::failed(kNotReadyError));
            default:
                return unanswered_locked(kDownloadError);
        }
    }
    // The first sample's number takes three bytes.
    if (routine.payload.size() < 3) return Next::end(DownloadEnd::failed(kDownloadError));
    const nfc::DownloadStepResult first = sample_downloader_.recv_start_sample_download_resp(routine.payload);
    if (first.error || !first.request()) return Next::end(DownloadEnd::failed(kDownloadError));
    downloading_samples_ = true;
    start_retry_ = 0;
    unanswered_ = 0;
    return Next::send(routine_request(kSamplesRoutine, *first.request()));
}

SampleDownloadManager::Next SampleDownloadManager::on_samples_reply_locked(const nfc::RoutineRecord& routine) {
    if (routine.routine_error) {
        const int code = routine.payload.empty() ? -1 : routine.payload[0];
        switch (code) {
            case static_cast<int>(SampleDownloadErr::INCORRECT_LENGTH):
                return unanswered_locked(kLengthError);
            case static_cast<int>(SampleDownloadErr::SAMPLE_STORAGE_NOT_READY):
                return unanswered_locked(kNotReadyError);
            case static_cast<int>(SampleDownloadErr::NO_SAMPLE_FOUND):
                return finish_locked(sample_downloader_.end_sample_download());
            case static_cast<int>(SampleDownloadErr::SAMPLE_CRC_ERROR): {
                unanswered_ = 0;
                const nfc::DownloadStepResult next = sample_downloader_.request_next_sample();
                if (next.finished) return finish_locked(next);
                return Next::send(routine_request(kSamplesRoutine, *next.request()));
            }
            default:
                return unanswered_locked(kDownloadError);
        }
    }
    nfc::DownloadStepResult result = sample_downloader_.recv_sample_download_msg(routine.payload);
    if (result.finished) return finish_locked(result);
    if (result.error) {
        const std::string* text = result.error_text();
        return Next::end(DownloadEnd::failed(text ? *text : kDownloadError));
    }
    if (const auto* progress = result.progress()) {
        unanswered_ = 0;
        return Next::send(routine_request(kSamplesRoutine, progress->next_sample), progress->progress_bar);
    }
    // A message that failed its CRC check: the downloader's current sample; it bounds these itself.
    return Next::send(routine_request(kSamplesRoutine, *sample_downloader_.re_request_sample().request()));
}

}  // namespace app
