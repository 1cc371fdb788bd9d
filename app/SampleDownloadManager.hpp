#pragma once
// Downloads a Tesqua node's stored samples for a period into CSV and/or KVX
// files: a start request, then one samples request per reply, with retries,
// resume after an interruption and progress on the dialog's sink.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "NFC/SampleDownloader.hpp"
#include "NFC/diag_messages.hpp"
#include "app/SampleDownloadControl.hpp"
#include "app/ParameterTypes.hpp"
#include "app/Task.hpp"

namespace app {

class App;

// How a download ends: what the user is told, and whether the next start of
// the task resumes from the samples kept.
struct DownloadEnd {
    bool success = false;
    std::optional<std::string> error;
    std::optional<std::string> warning;
    std::size_t downloaded_samples = 0;
    double download_time = 0.0;
    // True: the downloading flag stays as it stands, so that a download in its
    // samples phase resumes at the next start. False: it is cleared.
    bool resumable = true;
    // The node left: the task starts again behind the wait for a node. Any
    // other end is the download's last.
    bool interruption = false;

    // Ended by the node's departure: nothing shown, resumed later.
    static DownloadEnd interrupted() {
        DownloadEnd how;
        how.interruption = true;
        return how;
    }
    // Given up: nothing shown, nothing kept.
    static DownloadEnd forced() {
        DownloadEnd how;
        how.resumable = false;
        return how;
    }
    static DownloadEnd failed(std::string text) {
        DownloadEnd how;
        how.error = std::move(text);
        return how;
    }
    static DownloadEnd warned(std::string text) {
        DownloadEnd how;
        how.warning = std::move(text);
        return how;
    }
    static DownloadEnd finished(std::size_t samples, double seconds) {
        DownloadEnd how;
        how.success = true;
        how.downloaded_samples = samples;
        how.download_time = seconds;
        how.resumable = false;
        return how;
    }
};

// "12.0", "12.5", "12.35": one or two decimals, as many as needed.
std::string download_time_text(double seconds);

// Writes one bar's values in the order in which they were decided, with no
// lock held across the window call: a value decided before one already posted
// is dropped, and the thread that is writing when a later value is posted
// writes that one too, so the value decided last is the one that stays.
class ProgressWriter {
public:
    explicit ProgressWriter(std::shared_ptr<ProgressSink> sink) : sink_(std::move(sink)) {}
    const ProgressSink* sink() const { return sink_.get(); }
    // `order`: rising with the decisions, which the caller makes under one lock.
    void post(std::uint64_t order, double percent);

private:
    const std::shared_ptr<ProgressSink> sink_;
    std::mutex mutex_;
    std::uint64_t order_ = 0;  // of the latest value posted
    double percent_ = 0;
    bool writing_ = false;
};

// One lock owns the download: every decision on it, and the change of its
// task's state that the decision implies (ACTIVE, FINISHED, queued again), is
// made under `mutex_`, with the task queue's lock taken inside it, never the
// other way round; the node's departure too decides under it, on the run
// current then. A reply is looked at only while its run is current. Window
// calls and requests go out after the lock is released.
class SampleDownloadManager final : public SampleDownloadControl {
public:
    // Failed exchanges in a row that are retried; the sixth ends the download.
    // The same bound holds for failed start requests and for replies that do
    // not move the download on (errors of the node, storage not ready, ...).
    static constexpr int MAX_RETRIES = 5;
    // How long a failed exchange that would end the download waits for the
    // card monitor to report the node gone: a node taken away is not a failure.
    static constexpr int NODE_VERDICT_WAIT_MS = 5000;

    explicit SampleDownloadManager(App& app);

    void init_sample_download(std::shared_ptr<ProgressSink> progress_bar, nfc::UtcTime start_datetime,
                              nfc::UtcTime end_datetime, const std::filesystem::path& output_path,
                              nfc::OutputFileType output_filetype) override;
    // Close: the download is given up at any phase; nothing is written afterwards.
    void end_sample_download() override;

    void start_sample_download_task();
    // Begun anew at the task thread's next cycle.
    void start_sample_download();
    void end_sample_download_task(DownloadEnd how);
    // Ended from outside while asked for (every task ended: the wait dialog's
    // Cancel or time-out, the key manager's Cancel): the samples kept are
    // written and the user is told.
    void abandon_sample_download();
    // The node left: ended for now, started again behind `in_front`, the
    // wait for a node, if the download is the head as it decides.
    HeadInterrupt interrupt_sample_download(Task& in_front);
    void recv_diag_msg(const nfc::MsgBody& msg);
    void finish_sample_download(const nfc::DownloadStepResult& result);
    std::string generate_output_filename();

    bool downloading_samples() const;
    int sample_retry() const;

    App& app;
    Task sample_download_task;

private:
    // What the reply handler does once its lock is released.
    struct Next;
    // What an end shows once the lock is released.
    struct Told {
        std::shared_ptr<ProgressWriter> bar;
        std::uint64_t order = 0;  // of the bar's 0
        DownloadEnd how;
    };

    void run_start_step();
    // A new run: replies to requests of earlier runs are stale from here on.
    std::uint64_t begin_run_locked();
    // Ends the download now: its task FINISHED, or given up for good unless interrupted.
    Told end_locked(DownloadEnd how);
    void tell(const Told& told);
    // Queued again at the tail for the next cycle.
    void restart_locked();
    // Sends one routine request of `run`, tagged with it, unless the run has ended.
    void send_request(std::uint64_t run, const Bytes& request);
    // Ends the download unless `run` has ended already.
    void end_run(std::uint64_t run, DownloadEnd how);
    void act(std::uint64_t run, Next next);
    Next decide_locked(const nfc::MsgBody& msg);
    Next on_coms_error_locked();
    Next on_start_reply_locked(const nfc::RoutineRecord& routine);
    Next on_samples_reply_locked(const nfc::RoutineRecord& routine);
    Next finish_locked(const nfc::DownloadStepResult& result);
    // The same request again while the bound lasts; else the end with `text`.
    Next unanswered_locked(std::string text);
    // Waits, bounded, for the card monitor: true when the node was reported
    // gone or the run ended meanwhile.
    bool node_left(std::uint64_t run);
    bool current_run(std::uint64_t run) const;

    mutable std::mutex mutex_;  // never held across a window call or a request
    bool asked_ = false;        // a download asked for and not yet ended for good
    bool downloading_samples_ = false;
    bool identify_asked_ = false;  // a MAC read queued for a node on the reader not yet identified
    int sample_retry_ = 0;
    int start_retry_ = 0;    // failed start requests in a row
    int unanswered_ = 0;     // replies in a row that did not move the download on
    std::uint64_t run_ = 0;  // the run whose replies are taken; 0: none
    std::uint64_t last_run_ = 0;
    Bytes last_request_;     // the routine payload of the run's request in flight
    nfc::SampleDownloader sample_downloader_;
    std::optional<Bytes> device_to_download_;
    std::filesystem::path output_path_;
    // One writer per bar, whatever run posts to it: the dialog hands every
    // Start the same bar, and a value of an earlier run still on its way
    // must not land after a later one.
    std::shared_ptr<ProgressWriter> writer_for_locked(std::shared_ptr<ProgressSink> sink);

    std::shared_ptr<ProgressWriter> progress_bar_;
    std::vector<std::weak_ptr<ProgressWriter>> writers_;  // those still in use
    std::uint64_t bar_order_ = 0;  // of the latest bar value decided, on any bar
    nfc::UtcTime start_datetime_{};
    nfc::UtcTime end_datetime_{};
    nfc::OutputFileType output_filetype_{};
};

}  // namespace app
