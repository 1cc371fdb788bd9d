#include "app/SampleDownloadManager.hpp"

#include <algorithm>

#include <fmt/format.h>

#include <ctime>

#include "NFC/swallowed.hpp"
#include "app/App.hpp"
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

    static Next nothing() { return {}; }
    static Next send(Bytes request, std::optional<double> progress = std::nullopt) {
        return {Kind::send, std::move(request), {}, progress};
    }
    // The same request after a pause of one task cycle.
    static Next resend(Bytes request) { return {Kind::resend, std::move(request), {}, std::nullopt}; }
    static Next restart() { return {Kind::restart, {}, {}, std::nullopt}; }
    static Next end(DownloadEnd how) { return {Kind::end, {}, std::move(how), std::nullopt}; }
    // An exchange failed for the last time: the end, unless the node has gone.
    static Next end_unless_gone(DownloadEnd how) { return {Kind::end_unless_gone, {}, std::move(how), std::nullopt}; }
};

std::string download_time_text(double seconds) {
    std::string text = fmt::format("{:.2f}", seconds);
    if (text.size() > 1 && text.back() == '0') text.pop_back();
    return text;
}

SampleDownloadManager::SampleDownloadManager(App& app_)
    : app(app_),
      sample_download_task(
          "sample_download_task", [this] { start_sample_download_task(); },
          [this](const nfc::MsgBody& msg) { recv_diag_msg(msg); }, [this] { end_sample_download_task(); },
          std::nullopt),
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
    {
        std::lock_guard lock(mutex_);
        output_path_ = output_path;
        progress_bar_ = std::move(progress_bar);
        start_datetime_ = start_datetime;
        end_datetime_ = end_datetime;
        output_filetype_ = output_filetype;
        device_to_download_ = std::move(shown);
        downloading_samples_ = false;
        start_retry_ = 0;
        unanswered_ = 0;
        // The run under way, if any, is given up: its replies are stale.
        run_ = 0;
    }
    app.add_task_queue(sample_download_task, TaskPosition::LAST);
}

void SampleDownloadManager::end_sample_download() { end_sample_download_task(DownloadEnd::forced()); }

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

void SampleDownloadManager::send_request(std::uint64_t run, Bytes request) {
    {
        std::lock_guard lock(mutex_);
        if (run != run_) return;
        last_request_ = request;
    }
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
    app.hide_wait_dialog();
    const ActiveDevice active = app.get_active_device();
    std::optional<Bytes> expected;
    bool downloading;
    {
        std::lock_guard lock(mutex_);
        expected = device_to_download_;
        downloading = downloading_samples_;
    }
    // A node on the reader that could not be identified is not the node shown either.
    const bool mismatch = active.device ? active.device != expected : app.status_manager().is_node_connected();
    if (mismatch) {
        end_sample_download();
        const auto shown = app.get_displayed_device();
        return app.show_error(incorrect_device_text(shown ? *shown : expected.value_or(Bytes{})));
    }
    std::uint64_t run = 0;
    Bytes request;
    if (downloading) {
        {
            std::lock_guard lock(mutex_);
            if (auto next = sample_downloader_.resume_sample_download()) {
                run = begin_run_locked();
                request = routine_request(kSamplesRoutine, *next);
            }
        }
        if (!run) return end_sample_download();
    } else {
        const std::string name = generate_output_filename();
        std::filesystem::path folder;
        {
            std::lock_guard lock(mutex_);
            folder = output_path_;
        }
        // Two downloads within one second get names of their own.
        const auto path = nfc::free_output_path(folder.lexically_normal(), name);
        std::optional<std::string> refused;
        {
            std::lock_guard lock(mutex_);
            if (!path) {
                refused = fmt::format("Every file name for \"{}\" is taken in \"{}\"", name, folder.string());
            } else {
                // The node id of the KVX events is the node the check above verified.
                const nfc::DownloadStepResult started = sample_downloader_.start_sample_download(
                    start_datetime_, end_datetime_, *path, output_filetype_, expected.value_or(Bytes{}));
                if (!started.error && started.request()) {
                    run = begin_run_locked();
                    request = routine_request(kStartRoutine, *started.request());
                } else {
                    const std::string* text = started.error_text();
                    refused = text ? *text : kDownloadError;
                }
            }
        }
        if (refused) return end_sample_download_task(DownloadEnd::failed(*refused));
    }
    // Active before the request goes, so that its reply finds the task active;
    // an end that came meanwhile has the last word.
    sample_download_task.set_state(TaskState::ACTIVE);
    if (!current_run(run)) {
        sample_download_task.set_state(TaskState::FINISHED);
        return;
    }
    send_request(run, std::move(request));
}

void SampleDownloadManager::start_sample_download() {
    {
        std::lock_guard lock(mutex_);
        downloading_samples_ = false;
        run_ = 0;
    }
    // Begun anew at the task thread's next cycle, not at once.
    app.queue_for_next_cycle(sample_download_task, TaskPosition::LAST);
}

bool SampleDownloadManager::resume_sample_download() {
    std::uint64_t run = 0;
    Bytes request;
    {
        std::lock_guard lock(mutex_);
        if (auto next = sample_downloader_.resume_sample_download()) {
            run = begin_run_locked();
            request = routine_request(kSamplesRoutine, *next);
        }
    }
    if (!run) return false;
    sample_download_task.set_state(TaskState::ACTIVE);
    send_request(run, std::move(request));
    return true;
}

void SampleDownloadManager::set_progress(double value) {
    std::shared_ptr<ProgressSink> sink;
    {
        std::lock_guard lock(mutex_);
        sink = progress_bar_;
    }
    if (!sink) return;
    try {
        sink->set_value(value);
    } catch (...) {
        nfc::report_swallowed("download progress");
    }
}

void SampleDownloadManager::end_sample_download_task(DownloadEnd how) {
    {
        std::lock_guard lock(mutex_);
        run_ = 0;
        // The exchanges failed before an interruption were the node leaving: they are not held against it.
        sample_retry_ = 0;
        start_retry_ = 0;
        unanswered_ = 0;
        if (!how.resumable) downloading_samples_ = false;
    }
    sample_download_task.set_state(TaskState::FINISHED);
    set_progress(0);
    if (how.success) {
        app.show_info(fmt::format("Sample Download finished\nDownload Time: {} s\nDownloaded {} samples",
                                  download_time_text(how.download_time), how.downloaded_samples));
    } else if (how.error) {
        app.show_error(*how.error);
    } else if (how.warning) {
        app.show_warning(*how.warning);
    }
}

void SampleDownloadManager::end_run(std::uint64_t run, DownloadEnd how) {
    if (!current_run(run)) return;
    end_sample_download_task(std::move(how));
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
        Next next;
        {
            std::lock_guard lock(mutex_);
            if (run == 0 || run != run_) return;
            if (std::holds_alternative<nfc::ComsErrorBody>(msg)) {
                next = on_coms_error_locked();
            } else if (const auto* reply = std::get_if<nfc::RoutineReplyBody>(&msg);
                       reply && reply->cmd == nfc::to_int(nfc::DiagCmd::RUN_ROUTINE)) {
                sample_retry_ = 0;
                if (reply->payload.routine == kStartRoutine) {
                    next = on_start_reply_locked(reply->payload);
                } else if (reply->payload.routine == kSamplesRoutine) {
                    next = on_samples_reply_locked(reply->payload);
                } else {
                    next = unanswered_locked(kDownloadError);
                }
            } else {
                // An error reply of the node, or a reply of another command.
                next = unanswered_locked(kDownloadError);
            }
        }
        act(run, std::move(next));
    } catch (...) {
        end_run(run, DownloadEnd::failed(kDownloadError));
    }
}

void SampleDownloadManager::act(std::uint64_t run, Next next) {
    switch (next.kind) {
        case Next::Kind::nothing:
            return;
        case Next::Kind::resend:
            app.delay_ms(static_cast<int>(app.task_manager().cycle().count()));
            [[fallthrough]];
        case Next::Kind::send:
            if (next.progress) set_progress(*next.progress);
            return send_request(run, std::move(next.request));
        case Next::Kind::restart:
            if (current_run(run)) start_sample_download();
            return;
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
