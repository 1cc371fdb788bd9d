/*
 * Joins the window, the task queue and the diagnostics session. Window calls go to the managers
 * that own each job. Session messages come back through diagnostics_callback. Each reply is first
 * paired with the tag of the oldest unanswered request. A tagged reply goes to the sample
 * download, and any other reply goes to the active task's reply handler. Shutdown raises stopping_
 * before it stops the task manager and then the session.
 */
#include "app/App.hpp"

#include "NFC/NFC_Interface.hpp"
#include "NFC/swallowed.hpp"
#include "app/DiagInterface.hpp"
#include "app/LoginManager.hpp"
#include "app/MacReadManager.hpp"
#include "app/Parameters.hpp"
#include "app/ParametersReadManager.hpp"
#include "app/ParametersWriteManager.hpp"
#include "app/RunCommandManager.hpp"
#include "app/SampleDownloadManager.hpp"
#include "app/StatusManager.hpp"
#include "app/TaskManager.hpp"

namespace app {

// clock_ is bound after environment_ has been moved in; this works because environment_ is
// declared before clock_. A null clock falls back to the shared system clock.
App::App(WindowOperations& gui, nfc::LinkFactory link_factory, AppEnvironment environment)
    : gui_(gui),
      environment_(std::move(environment)),
      clock_(environment_.clock ? *environment_.clock : nfc::system_clock()) {
    // The session is created here but not started, so no reader or node report can arrive before
    // start().
    diag_interface_ = std::make_unique<DiagInterface>(*this, std::move(link_factory));
    parameters_read_manager_ = std::make_unique<ParametersReadManager>(*this);
    parameters_write_manager_ = std::make_unique<ParametersWriteManager>(*this);
    task_manager_ = std::make_unique<TaskManager>(
        [this] { hide_wait_dialog(); },
        // A start step that failed has left its task finished; say so once.
        [this](Task&) { show_error("Unexpected error. Please try again"); }, environment_.task_thread,
        environment_.task_cycle);
    sample_download_manager_ = std::make_unique<SampleDownloadManager>(*this);
    run_command_manager_ = std::make_unique<RunCommandManager>(*this);
    login_manager_ = std::make_unique<LoginManager>(*this);
    mac_read_manager_ = std::make_unique<MacReadManager>(*this);
    parameters_ = std::make_unique<Parameters>();
    status_manager_ = std::make_unique<StatusManager>(*this);
}

App::~App() { shutdown(); }

// The lambda captures service and clock by reference, so both must outlive every link the factory
// makes.
nfc::LinkFactory App::nfc_link_factory(nfc::pcsc::PcscService& service, nfc::Clock& clock) {
    return [&service, &clock](nfc::NodeStatusCallback callback) -> std::unique_ptr<nfc::NodeLink> {
        return std::make_unique<nfc::NFCInterface>(std::move(callback), service, clock);
    };
}

void App::start() {
    // Once shutdown has begun, start does nothing, so a late call cannot start a session that is
    // being torn down.
    if (!stopping_.load()) diag_interface_->start();
}

void App::shutdown() {
    // The mutex and flag let the destructor call shutdown again after an explicit call. A second
    // concurrent caller blocks until the first has finished, then returns.
    std::lock_guard lock(shutdown_mutex_);
    if (shut_down_) return;
    shut_down_ = true;
    // Delays and the removal wait return from here on.
    stopping_.store(true);
    // The task thread is stopped before the session is destroyed, so no task is still sending
    // while the session goes; DiagInterface also drops sends once its session pointer is cleared.
    task_manager_->stop();
    // Joins the communication thread and the link's monitors, from this thread.
    diag_interface_->stop();
}

// ---- Window entry points ---------------------------------------------------------------

bool App::run_command(const std::string& command, bool persistent) {
    return run_command_manager_->run_command(command, persistent);
}

void App::write_parameters(std::vector<ParameterChange> parameters) {
    // The write targets the node the window shows, not the node last identified by a MAC read.
    auto shown = get_displayed_device();
    if (!shown) return show_error("No node has been read yet. Please scan a node and try again");
    parameters_write_manager_->start_parameters_write(parameters, TaskPosition::FIRST, std::move(shown));
}

bool App::set_login_active_key(const std::string& role, const std::string& key) {
    return login_manager_->set_active_key(role, key);
}

void App::end_all_tasks() { task_manager_->end_all_tasks(); }

SampleDownloadControl& App::sample_download_manager() { return *sample_download_manager_; }

// ---- Session ---------------------------------------------------------------------------

void App::diagnostics_callback(nfc::InterfaceMsgType msg_type, const nfc::MsgBody& msg_body) {
    diag_interface_->diagnostics_callback(msg_type, msg_body);
}

void App::receive_diag_msg(const nfc::MsgBody& msg) {
    // A tag is popped for every message, stale or not, to keep the tag queue in step with the
    // session's one reply per request. Example: requests tagged 0 then 7 mean the first reply
    // takes 0 and goes to the task path, and the second takes 7 and goes to the download.
    take_reply_tag();
    // A reply to a download's request is the download's alone: it decides,
    // stale first, under its own lock, a refused login included.
    if (reply_tag_.load() != 0) return sample_download_manager_->recv_diag_msg(msg);
    Task* task = task_manager_->active_task();
    // No task runs: the reply is stale, and moves nothing.
    if (!task) return;
    // Login errors never reach the task's handler. Only NOT_LOGGED triggers a login, placed at the
    // head of the queue.
    if (const auto* login = std::get_if<nfc::LoginErrorBody>(&msg)) {
        if (login->login_error == nfc::to_int(nfc::LoginError::NOT_LOGGED)) queue_login();
        // Other refusals are left to the wait dialog's time-out.
        return;
    }
    // A task without a reply handler lets the reply fall through unread.
    if (!task->rx_callback) return;
    try {
        task->rx_callback(msg);
    } catch (...) {
        nfc::report_swallowed("task reply handler");
    }
}

void App::queue_login() { add_task_queue(login_manager_->login_task, TaskPosition::FIRST); }

void App::take_reply_tag() {
    std::lock_guard lock(request_tags_mutex_);
    std::uint64_t tag = 0;
    // With no request outstanding, the tag is 0, so the reply is treated as untagged.
    if (!request_tags_.empty()) {
        tag = request_tags_.front();
        request_tags_.pop_front();
    }
    reply_tag_.store(tag);
}

void App::receive_nfc_state(const nfc::MsgBody& msg) { status_manager_->update_NFC_state(msg); }

// ---- Services for the managers ------------------------------------------------------------

void App::send_diag_msg(nfc::DiagCmd command, const Bytes& payload, std::uint64_t tag) {
    // Without a node, nothing is sent and no tag is queued; the departure handling runs instead.
    if (status_manager_->is_node_connected()) {
        // The tag and the request join their queues together, in the same order.
        std::lock_guard lock(request_tags_mutex_);
        request_tags_.push_back(tag);
        diag_interface_->send_diag_msg(command, payload);
    } else {
        node_disconnected_callback();
    }
}

void App::add_task_queue(Task& task, TaskPosition position) { task_manager_->add_task_queue(task, position); }

void App::queue_for_next_cycle(Task& task, TaskPosition position) {
    task_manager_->queue_for_next_cycle(task, position);
}

bool App::tasks_pending() const { return !task_manager_->empty(); }

void App::set_active_device(std::optional<Bytes> device, std::optional<Platform> device_type) {
    // Device and type are written under one lock so get_active_device never returns one without
    // the other.
    std::lock_guard lock(active_device_mutex_);
    active_device_.device = std::move(device);
    active_device_.device_type = device_type;
}

ActiveDevice App::get_active_device() const {
    std::lock_guard lock(active_device_mutex_);
    return active_device_;
}

std::optional<Bytes> App::get_displayed_device() { return gui_.get_displayed_device(); }

void App::delay_ms(int delay_ms) {
    // Zero or negative delays return at once; stopping_ is checked only on entry.
    if (delay_ms <= 0 || stopping_.load()) return;
    clock_.sleep_for(std::chrono::milliseconds(delay_ms));
}

std::chrono::system_clock::time_point App::now() const {
    // Tests supply environment_.now; otherwise wall time comes from the system clock.
    return environment_.now ? environment_.now() : std::chrono::system_clock::now();
}

void App::read_parameters() { parameters_read_manager_->start_parameters_read(TaskPosition::FIRST); }

void App::update_platform_gui(std::optional<Platform> platform) {
    // An empty platform leaves the window unchanged. KORRIVAN selects the kr table and every other
    // platform the tq table.
    if (!platform) return;
    const bool korrivan = *platform == Platform::KORRIVAN;
    // A table the window cannot show fails the read that handed it over.
    if (!gui_.update_parameters(*platform, korrivan ? parameters_->parameter_variables_kr
                                                    : parameters_->parameter_variables_tq)) {
        // The exception goes to the caller's reply handler, which treats the read as failed.
        throw std::runtime_error("parameters not shown");
    }
    if (korrivan) {
        gui_.platform_show_korrivan();
        gui_.menu_show_korrivan();
    } else {
        gui_.platform_show_tesqua();
        gui_.menu_show_tesqua();
    }
}

void App::refresh_status_frame(bool reader_connected, bool node_connected) {
    gui_.refresh_status(reader_connected, node_connected);
}

void App::node_connected_callback() {
    // The MAC read stands at the head before the wait ends, so that the task
    // waiting behind it cannot start before the node is identified.
    if (tasks_pending()) {
        mac_read_manager_->start_mac_read(TaskPosition::FIRST);
    } else {
        parameters_read_manager_->start_parameters_read(TaskPosition::FIRST);
    }
    Task& wait = status_manager_->wait_for_device_task;
    // The device wait is ended only while ACTIVE, so a connection with no wait running leaves the
    // queue alone.
    if (wait.state() == TaskState::ACTIVE) status_manager_->end_wait_for_device_task();
}

void App::node_disconnected_callback() {
    // The device-wait task is handed to interrupt_head before the identified node is forgotten and
    // the parameter fields are unfocused.
    task_manager_->interrupt_head(status_manager_->wait_for_device_task);
    set_active_device(std::nullopt, std::nullopt);
    unfocus_parameters();
}

// ---- Window operations -------------------------------------------------------------------

void App::show_wait_dialog(const std::string& message, bool show_gif) {
    // Every wait dialog gets the same WAIT_DIALOG_TIMEOUT, whatever the caller.
    gui_.show_wait_dialog(message, show_gif, WAIT_DIALOG_TIMEOUT);
}
void App::hide_wait_dialog() { gui_.hide_wait_dialog(); }
void App::show_login_dialog(std::function<void()> callback) { gui_.show_login_dialog(std::move(callback)); }
void App::show_info(const std::string& info) { gui_.show_info(info); }
void App::show_error(const std::string& error) { gui_.show_error(error); }
void App::show_warning(const std::string& warning) { gui_.show_warning(warning); }
void App::unfocus_parameters() { gui_.unfocus_parameters(); }

}  // namespace app
