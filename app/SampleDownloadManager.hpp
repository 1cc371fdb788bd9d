#pragma once
// Downloads a Tesqua node's stored samples for a period into CSV and/or KVX
// files: a start request, then one samples request per reply, with retries,
// resume after an interruption and progress on the dialog's sink.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "NFC/NFC_Diagnostics.hpp"
#include "app/SampleDownloadControl.hpp"
#include "app/ParameterTypes.hpp"
#include "app/Task.hpp"

namespace app {

class App;

// What an end of the download tells the user.
struct DownloadEnd {
    bool success = false;
    bool force = false;
    std::optional<std::string> error;
    std::optional<std::string> warning;
    std::size_t downloaded_samples = 0;
    double download_time = 0.0;
};

// "12.0", "12.5", "12.35": one or two decimals, as many as needed.
std::string download_time_text(double seconds);

class SampleDownloadManager final : public SampleDownloadControl {
public:
    static constexpr int MAX_RETRIES = 5;

    explicit SampleDownloadManager(App& app);

    void init_sample_download(std::shared_ptr<ProgressSink> progress_bar, nfc::UtcTime start_datetime,
                              nfc::UtcTime end_datetime, const std::filesystem::path& output_path,
                              nfc::OutputFileType output_filetype) override;
    void end_sample_download() override;

    void start_sample_download_task();
    void start_sample_download();
    bool resume_sample_download();
    void end_sample_download_task(DownloadEnd how = {});
    void recv_diag_msg(const nfc::MsgBody& msg);
    void finish_sample_download(const nfc::DownloadStepResult& result);
    std::string generate_output_filename();

    bool downloading_samples() const;
    int sample_retry() const;

    App& app;
    Task sample_download_task;

private:
    void send_samples_request(const Bytes& sample_number);
    void on_start_reply(const nfc::RoutineRecord& routine);
    void on_samples_reply(const nfc::RoutineRecord& routine);
    void set_progress(double value);

    mutable std::mutex mutex_;  // never held across a call into App
    bool downloading_samples_ = false;
    int sample_retry_ = 0;
    nfc::SampleDownloader sample_downloader_;
    std::optional<Bytes> device_to_download_;
    std::filesystem::path output_path_;
    std::shared_ptr<ProgressSink> progress_bar_;
    nfc::UtcTime start_datetime_{};
    nfc::UtcTime end_datetime_{};
    nfc::OutputFileType output_filetype_{};
};

}  // namespace app
