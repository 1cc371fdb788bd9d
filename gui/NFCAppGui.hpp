#pragma once
// The main window's controller: lays the frames out on the root window,
// builds and starts the application, and answers the window operations that
// the application calls from its worker threads. Every operation runs on the
// GUI thread: a worker's call is handed over and the worker waits; once the
// event loop has ended (close()) calls return at once. Closing the root
// window ends the event loop, whatever dialog is open.
//
//   QWidget root;
//   gui::NFCAppGui window(&root, app::App::nfc_link_factory(service));
//   root.show();
//   application.exec();
//   window.close();   // then destroy it: it stops the application's threads

#include <QFrame>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/App.hpp"
#include "app/WindowOperations.hpp"
#include "gui/GuiCaller.hpp"
#include "gui/LogoFrame.hpp"
#include "gui/MainGuiActions.hpp"
#include "gui/MenuFrame.hpp"
#include "gui/ParametersFrameView.hpp"
#include "gui/PlatformFrame.hpp"
#include "gui/StatusFrame.hpp"
#include "gui/WaitDialog.hpp"

namespace gui {

class NFCAppGui : public app::WindowOperations, public MainGuiActions {
public:
    static constexpr const char* VERSION = "1.0.0";
    static constexpr int WIDTH = 1050;
    static constexpr int HEIGHT = 750;

    // " Valtrone - NFC App Ver.1.0.0", the leading blank kept.
    static QString window_title();
    // The window's top-left corner on a screen of that size, and the "WxH+X+Y" text of it.
    static QPoint position(int screen_width, int screen_height);
    static std::string geometry(int screen_width, int screen_height);

    NFCAppGui(QWidget* parent, nfc::LinkFactory link_factory, app::AppEnvironment environment = {});
    ~NFCAppGui() override;
    NFCAppGui(const NFCAppGui&) = delete;
    NFCAppGui& operator=(const NFCAppGui&) = delete;

    void configure_window();
    // The event loop has ended: window calls return at once from now on.
    void close();

    // ---- Window operations (any thread) ----
    void show_wait_dialog(const std::string& message, bool show_gif, int timeout) override;
    void hide_wait_dialog() override;
    void show_login_dialog(std::function<void()> cancel_callback) override;
    void show_info(const std::string& message) override;
    void show_error(const std::string& message) override;
    void show_warning(const std::string& message) override;
    std::optional<app::Bytes> get_displayed_device() override;
    void refresh_status(bool reader_connected, bool node_connected) override;
    bool update_parameters(app::Platform node_type, const app::ParameterTable& app_values) override;
    void unfocus_parameters() override;
    void platform_show_korrivan() override;
    void platform_show_tesqua() override;
    void menu_show_korrivan() override;
    void menu_show_tesqua() override;

    // ---- For the frames and dialogs (GUI thread) ----
    QWidget* parent() const override { return parent_; }
    void task_cancel_callback();
    bool run_command(const std::string& command, bool persistent) override;
    void write_parameters(std::vector<app::ParameterChange> parameters) override;
    bool set_login_active_key(const std::string& level, const std::string& key) override;
    void show_update_parameters_button() override;
    void hide_update_parameters_button() override;
    std::vector<app::ParameterChange> get_updated_parameters() override;
    app::SampleDownloadControl& sample_download_manager() override { return *sample_download_manager_; }

    // ---- Parts ----
    LogoFrame* logo_frame() const { return logo_frame_; }
    QFrame* central_frame() const { return central_frame_; }
    QFrame* data_frame() const { return data_frame_; }
    MenuFrame* menu_frame() const { return menu_frame_; }
    ParametersFrameView* parameters_frame() const { return parameters_frame_; }
    PlatformFrame* platform_frame() const { return platform_frame_; }
    StatusFrame* status_frame() const { return status_frame_; }
    WaitDialog* wait_dialog() const { return wait_dialog_; }
    app::App& application() { return *app_; }

private:
    void message_box(int icon, const QString& title, const std::string& message);
    // The root window's close request ends the program.
    void end_on_close();

    QWidget* parent_;
    QPointer<LogoFrame> logo_frame_;
    QPointer<QFrame> central_frame_;
    QPointer<QFrame> data_frame_;
    QPointer<MenuFrame> menu_frame_;
    QPointer<ParametersFrameView> parameters_frame_;
    QPointer<PlatformFrame> platform_frame_;
    QPointer<StatusFrame> status_frame_;
    QPointer<WaitDialog> wait_dialog_;
    GuiCaller caller_;
    std::unique_ptr<QObject> close_watch_;
    std::unique_ptr<app::App> app_;
    app::SampleDownloadControl* sample_download_manager_ = nullptr;
};

}  // namespace gui
