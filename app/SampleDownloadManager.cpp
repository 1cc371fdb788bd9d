#include "app/SampleDownloadManager.hpp"

#include <fmt/format.h>

#include <ctime>

#include "NFC/swallowed.hpp"
#include "app/App.hpp"
#include "app/ParametersWriteManager.hpp"
#include "app/StatusManager.hpp"

namespace app {

using nfc::DiagRoutines;
using nfc::SampleDownloadErr;

namespace {

constexpr uint8_t kStartRoutine = static_cast<uint8_t>(nfc::to_int(DiagRoutines::START_SAMPLE_DOWNLOAD));
constexpr uint8_t kSamplesRoutine = static_cast<uint8_t>(nfc::to_int(DiagRoutines::SAMPLES_MESSAGE));

// The start of the period must fit the request's 40 bits of network time.
constexpr std::int64_t kMaxStartUs = ((std::int64_t{1} << 40) - 1) * 1000;

DownloadEnd error_end(std::string text) {
    DownloadEnd how;
    how.error = std::move(text);
    return how;
}

DownloadEnd warning_end(std::string text) {
    DownloadEnd how;
    how.warning = std::move(text);
    return how;
}

DownloadEnd forced_end() {
    DownloadEnd how;
    how.force = true;
    return how;
}

DownloadEnd success_end(std::size_t downloaded_samples, double download_time) {
    DownloadEnd how;
    how.success = true;
    how.downloaded_samples = downloaded_samples;
    how.download_time = download_time;
    return how;
}

}  // namespace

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
    auto shown = app.get_displayed_device();
    {
        std::lock_guard lock(mutex_);
        output_path_ = output_path;
        progress_bar_ = std::move(progress_bar);
        start_datetime_ = start_datetime;
        end_datetime_ = end_datetime;
        output_filetype_ = output_filetype;
        device_to_download_ = shown;
        downloading_samples_ = false;
    }
    if (start_datetime > end_datetime) return app.show_error("Start time must be before end time");
    if (!shown) return app.show_error("No node has been read yet. Please scan a node and try again");
    const std::int64_t start_us = nfc::network_time_us(start_datetime);
    if (start_us < 0 || start_us > kMaxStartUs) {
        return app.show_error(
            "The start time must lie between 2013-01-01 00:00:00 and 2047-11-04 19:53:47 (UTC)");
    }
    app.add_task_queue(sample_download_task, TaskPosition::LAST);
}

void SampleDownloadManager::end_sample_download() { end_sample_download_task(forced_end()); }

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

void SampleDownloadManager::send_samples_request(const Bytes& sample_number) {
    Bytes request{kSamplesRoutine};
    request.insert(request.end(), sample_number.begin(), sample_number.end());
    app.send_diag_msg(nfc::DiagCmd::RUN_ROUTINE, request);
}

void SampleDownloadManager::start_sample_download_task() {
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
    if (downloading) {
        if (!resume_sample_download()) end_sample_download();
        return;
    }
    const std::string name = generate_output_filename();
    nfc::DownloadStepResult started;
    {
        std::lock_guard lock(mutex_);
        const auto path = (output_path_ / name).lexically_normal();
        // The node id of the KVX events is the node the check above verified.
        started = sample_downloader_.start_sample_download(start_datetime_, end_datetime_, path, output_filetype_,
                                                           expected.value_or(Bytes{}));
    }
    if (!started.error && started.request()) {
        sample_download_task.set_state(TaskState::ACTIVE);
        Bytes request{kStartRoutine};
        request.insert(request.end(), started.request()->begin(), started.request()->end());
        return app.send_diag_msg(nfc::DiagCmd::RUN_ROUTINE, request);
    }
    const std::string* text = started.error_text();
    end_sample_download_task(error_end(text ? *text : "Error Downloading Samples, please try again"));
}

void SampleDownloadManager::start_sample_download() {
    {
        std::lock_guard lock(mutex_);
        downloading_samples_ = false;
    }
    app.add_task_queue(sample_download_task, TaskPosition::LAST);
}

bool SampleDownloadManager::resume_sample_download() {
    std::optional<Bytes> next;
    {
        std::lock_guard lock(mutex_);
        next = sample_downloader_.resume_sample_download();
    }
    if (!next) return false;
    sample_download_task.set_state(TaskState::ACTIVE);
    send_samples_request(*next);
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
    sample_download_task.set_state(TaskState::FINISHED);
    set_progress(0);
    if (how.success) {
        {
            std::lock_guard lock(mutex_);
            downloading_samples_ = false;
        }
        app.show_info(fmt::format("Sample Download finished\nDownload Time: {} s\nDownloaded {} samples",
                                  download_time_text(how.download_time), how.downloaded_samples));
    } else if (how.error) {
        app.show_error(*how.error);
    } else if (how.warning) {
        app.show_warning(*how.warning);
    } else if (how.force) {
        std::lock_guard lock(mutex_);
        downloading_samples_ = false;
    }
}

void SampleDownloadManager::finish_sample_download(const nfc::DownloadStepResult& result) {
    const nfc::ClosingResponse* closing = result.closing();
    if (!closing) return end_sample_download_task(error_end("Error Downloading Samples, please try again"));
    // A file that could not be written is the user's to know, samples or not.
    if (closing->output_error) {
        std::lock_guard lock(mutex_);
        downloading_samples_ = false;
    }
    if (closing->output_error) return end_sample_download_task(error_end(*closing->output_error));
    if (closing->downloaded_samples > 0) {
        return end_sample_download_task(success_end(closing->downloaded_samples, closing->download_time));
    }
    end_sample_download_task(warning_end("No Samples Found"));
}

void SampleDownloadManager::recv_diag_msg(const nfc::MsgBody& msg) {
    try {
        if (std::holds_alternative<nfc::ComsErrorBody>(msg)) {
            Bytes again;
            bool retry = false;
            bool downloading;
            {
                std::lock_guard lock(mutex_);
                downloading = downloading_samples_;
                if (downloading) {
                    again = *sample_downloader_.re_request_sample().request();
                    if (sample_retry_ < MAX_RETRIES) {
                        ++sample_retry_;
                        retry = true;
                    }
                }
            }
            if (!downloading) return start_sample_download();
            if (retry) return send_samples_request(again);
            return end_sample_download_task(error_end("Communication Error. Please Try again"));
        }
        const auto* reply = std::get_if<nfc::RoutineReplyBody>(&msg);
        if (!reply || reply->cmd != nfc::to_int(nfc::DiagCmd::RUN_ROUTINE)) return;
        {
            std::lock_guard lock(mutex_);
            sample_retry_ = 0;
        }
        if (reply->payload.routine == kStartRoutine) return on_start_reply(reply->payload);
        if (reply->payload.routine == kSamplesRoutine) return on_samples_reply(reply->payload);
    } catch (...) {
        end_sample_download_task(error_end("Error Downloading Samples, please try again"));
    }
}

void SampleDownloadManager::on_start_reply(const nfc::RoutineRecord& routine) {
    if (routine.routine_error) {
        if (routine.payload.empty()) {
            return end_sample_download_task(error_end("Error Downloading Samples, please try again"));
        }
        switch (routine.payload[0]) {
            case static_cast<uint8_t>(SampleDownloadErr::INCORRECT_LENGTH):
                return end_sample_download_task(error_end("Error downloading samples, please try again"));
            case static_cast<uint8_t>(SampleDownloadErr::NO_SAMPLE_FOUND):
                return end_sample_download_task(warning_end("No Samples Found"));
            case static_cast<uint8_t>(SampleDownloadErr::SAMPLE_STORAGE_NOT_READY):
                return end_sample_download_task(error_end("Device not ready, please try again"));
            default:
                return;
        }
    }
    // The first sample's number takes three bytes.
    if (routine.payload.size() < 3) {
        return end_sample_download_task(error_end("Error Downloading Samples, please try again"));
    }
    nfc::DownloadStepResult first;
    {
        std::lock_guard lock(mutex_);
        first = sample_downloader_.recv_start_sample_download_resp(routine.payload);
        if (!first.error) downloading_samples_ = true;
    }
    if (first.error || !first.request()) {
        return end_sample_download_task(error_end("Error Downloading Samples, please try again"));
    }
    send_samples_request(*first.request());
}

void SampleDownloadManager::on_samples_reply(const nfc::RoutineRecord& routine) {
    nfc::DownloadStepResult result;
    bool have_result = true;
    {
        std::lock_guard lock(mutex_);
        if (routine.routine_error) {
            const int code = routine.payload.empty() ? -1 : routine.payload[0];
            switch (code) {
                case static_cast<int>(SampleDownloadErr::INCORRECT_LENGTH):
                case static_cast<int>(SampleDownloadErr::SAMPLE_STORAGE_NOT_READY):
                    result = sample_downloader_.re_request_sample();
                    break;
                case static_cast<int>(SampleDownloadErr::NO_SAMPLE_FOUND):
                    result = sample_downloader_.end_sample_download();
                    break;
                case static_cast<int>(SampleDownloadErr::SAMPLE_CRC_ERROR):
                    result = sample_downloader_.request_next_sample();
                    break;
                default:
                    have_result = false;
                    break;
            }
        } else {
            result = sample_downloader_.recv_sample_download_msg(routine.payload);
            // A message that failed its CRC check: ask for the downloader's current sample.
            if (!result.error && !result.finished && std::holds_alternative<std::monostate>(result.response)) {
                result = sample_downloader_.re_request_sample();
            }
        }
    }
    if (!have_result) return;
    if (result.finished) return finish_sample_download(result);
    if (result.error) {
        const std::string* text = result.error_text();
        return end_sample_download_task(error_end(text ? *text : "Error Downloading Samples, please try again"));
    }
    if (const auto* progress = result.progress()) {
        set_progress(progress->progress_bar);
        return send_samples_request(progress->next_sample);
    }
    if (const Bytes* request = result.request()) send_samples_request(*request);
}

}  // namespace app
