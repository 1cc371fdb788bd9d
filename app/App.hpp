#pragma once
// The application object: the window's one door into the tool's core and the
// managers' one door to the window, the task queue and the diagnostics
// session. Builds the session on a link factory given by start-up.
//
//   nfc::pcsc::WinscardService service;            // made once at start-up
//   app::App application(window, app::App::nfc_link_factory(service));
//   application.start();
//   ...
//   // After the window's event loop has ended (window calls return at once):
//   application.shutdown();                         // or let it be destroyed
//
// Threads: the window calls run_command, write_parameters,
// set_login_active_key, end_all_tasks and the download control on its own
// thread; the managers call the window from the task thread, the
// communication thread and the monitor threads.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "NFC/clock.hpp"
#include "NFC/diag_constants.hpp"
#include "NFC/diag_messages.hpp"
#include "NFC/link.hpp"
#include "NFC/sample_files.hpp"
#include "app/ParameterTypes.hpp"
#include "app/Platform.hpp"
#include "app/SampleDownloadControl.hpp"
#include "app/Task.hpp"
#include "app/WindowOperations.hpp"

namespace nfc::pcsc {
class PcscService;
}

namespace app {

class DiagInterface;
class LoginManager;
class MacReadManager;
class Parameters;
class ParametersReadManager;
class ParametersWriteManager;
class RunCommandManager;
class SampleDownloadManager;
class StatusManager;
class TaskManager;

// The node on the reader as far as it has been identified.
struct ActiveDevice {
    std::optional<Bytes> device;  // the 8 MAC bytes
    std::optional<Platform> device_type;
    bool operator==(const ActiveDevice&) const = default;
};

// What the application takes from its surroundings; defaults are the real ones.
struct AppEnvironment {
    // Every delay of the managers sleeps the calling worker on this clock; null: the system clock.
    nfc::Clock* clock = nullptr;
    // Wall time for download file names and download times; empty: the system clock.
    std::function<std::chrono::system_clock::time_point()> now;
    // Writes the KVX files of downloads.
    std::shared_ptr<nfc::KvxSampleWriter> kvx_writer = nfc::default_kvx_writer();
    // False: no task thread runs and a test drives the queue with task_manager().run_cycle().
    bool task_thread = true;
    // How often the task thread looks at the queue; also the pause before a request is asked again.
    std::chrono::milliseconds task_cycle{100};
};

class App {
public:
    // Builds everything but starts nothing that reports; calls no window operation.
    App(WindowOperations& gui, nfc::LinkFactory link_factory, AppEnvironment environment = {});
    // Stops the workers (shutdown()).
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The link factory of the NFC link on a PC/SC service that outlives the App.
    static nfc::LinkFactory nfc_link_factory(nfc::pcsc::PcscService& service,
                                             nfc::Clock& clock = nfc::system_clock());

    // Starts the diagnostics session: its link reports readers and nodes from then on.
    void start();
    // Ends every wait of the managers, joins the task thread and destroys the
    // session (joining its threads). Call it on a thread of the caller's own,
    // after the window has stopped carrying out window operations. Idempotent.
    void shutdown();

    // ---- For the window (its own thread) -------------------------------------------
    // "req_sample", "stock_mode_on", "stock_mode_off" or "network_reset";
    // true when queued, false for a name outside the table.
    bool run_command(const std::string& command, bool persistent);
    // Checks every record, then writes them to the node shown (an error box
    // and nothing queued when a record fails, or when no node is shown).
    void write_parameters(std::vector<ParameterChange> parameters);
    // Keeps a role of ACCESS_LEVELS_DICT and a 16-byte hexadecimal key text
    // for the next login; false, keeping nothing, otherwise.
    bool set_login_active_key(const std::string& role, const std::string& key);
    // Ends and removes every queued task, then closes the wait dialog.
    void end_all_tasks();
    // Handed to the download dialog.
    SampleDownloadControl& sample_download_manager();

    // ---- For the session -------------------------------------------------------------
    void diagnostics_callback(nfc::InterfaceMsgType msg_type, const nfc::MsgBody& msg_body);
    void receive_diag_msg(const nfc::MsgBody& msg);
    void receive_nfc_state(const nfc::MsgBody& msg);

    // ---- For the managers (any thread) -----------------------------------------------
    // Queues the request when a node is present; runs the departure handling otherwise.
    // `tag` goes with the request to its reply: the reply handler reads it
    // with reply_tag(), so that a manager can tell its own replies from stale ones.
    void send_diag_msg(nfc::DiagCmd command, const Bytes& payload, std::uint64_t tag = 0);
    // The tag of the request that the reply being delivered answers; 0 for an
    // untagged request. Meaningful inside a reply handler only.
    std::uint64_t reply_tag() const { return reply_tag_.load(); }
    void add_task_queue(Task& task, TaskPosition position);
    // The login at the head: a reply said the node is not logged in.
    void queue_login();
    // Queues a task to start again after a failure: the task thread takes it
    // up at its next cycle, 0.1 s on, not at once.
    void queue_for_next_cycle(Task& task, TaskPosition position);
    bool tasks_pending() const;
    void set_active_device(std::optional<Bytes> device, std::optional<Platform> device_type);
    // A consistent copy of the record.
    ActiveDevice get_active_device() const;
    std::optional<Bytes> get_displayed_device();
    // Sleeps the calling thread; returns early once shutdown has begun.
    void delay_ms(int delay_ms);
    bool stopping() const { return stopping_.load(); }
    void read_parameters();
    void update_platform_gui(std::optional<Platform> platform);
    void refresh_status_frame(bool reader_connected, bool node_connected);
    void node_connected_callback();
    void node_disconnected_callback();
    Parameters& parameters() { return *parameters_; }
    std::chrono::system_clock::time_point now() const;
    std::shared_ptr<nfc::KvxSampleWriter> kvx_writer() const { return environment_.kvx_writer; }

    // Window operations, passed on; the wait dialog always gets a 20 s time-out.
    static constexpr int WAIT_DIALOG_TIMEOUT = 20;
    void show_wait_dialog(const std::string& message, bool show_gif = true);
    void hide_wait_dialog();
    void show_login_dialog(std::function<void()> callback);
    void show_info(const std::string& info);
    void show_error(const std::string& error);
    void show_warning(const std::string& warning);
    void unfocus_parameters();

    // ---- Parts, for tests ---------------------------------------------------------------
    TaskManager& task_manager() { return *task_manager_; }
    StatusManager& status_manager() { return *status_manager_; }
    LoginManager& login_manager() { return *login_manager_; }
    ParametersReadManager& parameters_read_manager() { return *parameters_read_manager_; }
    ParametersWriteManager& parameters_write_manager() { return *parameters_write_manager_; }
    RunCommandManager& run_command_manager() { return *run_command_manager_; }
    MacReadManager& mac_read_manager() { return *mac_read_manager_; }
    SampleDownloadManager& download_manager() { return *sample_download_manager_; }
    DiagInterface& diag_interface() { return *diag_interface_; }

private:
    // Pairs the reply being delivered with its request's tag.
    void take_reply_tag();

    WindowOperations& gui_;
    AppEnvironment environment_;
    nfc::Clock& clock_;
    std::atomic<bool> stopping_{false};
    std::mutex shutdown_mutex_;
    bool shut_down_ = false;

    std::unique_ptr<DiagInterface> diag_interface_;
    std::unique_ptr<ParametersReadManager> parameters_read_manager_;
    std::unique_ptr<ParametersWriteManager> parameters_write_manager_;
    std::unique_ptr<TaskManager> task_manager_;
    std::unique_ptr<SampleDownloadManager> sample_download_manager_;
    std::unique_ptr<RunCommandManager> run_command_manager_;
    std::unique_ptr<LoginManager> login_manager_;
    std::unique_ptr<MacReadManager> mac_read_manager_;
    std::unique_ptr<Parameters> parameters_;
    std::unique_ptr<StatusManager> status_manager_;

    mutable std::mutex active_device_mutex_;
    ActiveDevice active_device_;

    // The tags of the requests handed to the session, oldest first: the
    // session answers every request with exactly one message, in order.
    std::mutex request_tags_mutex_;
    std::deque<std::uint64_t> request_tags_;
    std::atomic<std::uint64_t> reply_tag_{0};
};

}  // namespace app
