/*
 * Lays the frames out on the root widget, then builds and starts app::App with this object as its
 * window operations. Each window operation wraps its work in a lambda given to caller_.call. The
 * lambdas capture arguments and result locals by reference, so they rely on call() not returning
 * before the lambda has run; once close() has been called, the locals keep their starting values.
 * Calls from the frames and dialogs skip caller_ and go straight to app_ or a frame. Teardown runs
 * close(), then the application's shutdown, then deletes the wait dialog.
 */
#include "gui/NFCAppGui.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QIcon>
#include <QMessageBox>
#include <QScreen>

#include <fmt/format.h>

#include "gui/ColourPalette.hpp"
#include "gui/CredentialsDialog.hpp"
#include "gui/LogoFrame.hpp"
#include "gui/MenuFrame.hpp"
#include "gui/ModalDialog.hpp"
#include "gui/ParametersFrameView.hpp"
#include "gui/PlatformFrame.hpp"
#include "gui/StatusFrame.hpp"
#include "gui/WaitDialog.hpp"
#include "gui/images.hpp"

namespace gui {

namespace {

// Ends the application's event loop when the root window is asked to close.
// QCoreApplication::exit, not quit(): quit() first asks every window to
// close, and the wait dialog answers a close request with Cancel instead.
class CloseWatch : public QObject {
public:
    // Acts on Close only; returning false passes every event, the close included, on to the root
    // window as well.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Close) {
            event->accept();
            QCoreApplication::exit(0);
        }
        return false;
    }
};

}  // namespace

QString NFCAppGui::window_title() {
    return QStringLiteral(" Valtrone - NFC App Ver.") + QString::fromLatin1(VERSION);
}

// With a 1920x1080 screen, x = 960 - 525 = 435 and y = 540 - 375 = 165. A 1049-wide screen gives
// 524.5 - 525 = -0.5, which is cut to 0; a 1000-wide one gives -25.
QPoint NFCAppGui::position(int screen_width, int screen_height) {
    // Halves kept, then cut toward zero: a screen smaller than the window gives a negative offset.
    const double x = screen_width / 2.0 - WIDTH / 2.0;
    const double y = screen_height / 2.0 - HEIGHT / 2.0;
    return {static_cast<int>(x), static_cast<int>(y)};
}

// For 1920x1080 the text is "1050x750+435+165"; a negative offset is written as it comes, e.g.
// "+-25".
std::string NFCAppGui::geometry(int screen_width, int screen_height) {
    const QPoint at = position(screen_width, screen_height);
    return fmt::format("{}x{}+{}+{}", WIDTH, HEIGHT, at.x(), at.y());
}

// The window is laid out before app::App exists, so every frame a window operation reaches is
// already there when start() runs. The download manager pointer is taken only after start().
NFCAppGui::NFCAppGui(QWidget* parent, nfc::LinkFactory link_factory, app::AppEnvironment environment)
    : parent_(parent) {
    configure_window();
    end_on_close();
    app_ = std::make_unique<app::App>(*this, std::move(link_factory), std::move(environment));
    app_->start();
    sample_download_manager_ = &app_->sample_download_manager();
}

// close() comes first, so that from then on a worker's window call returns at once rather than
// waiting on the GUI thread. The wait dialog is a child of the root widget; if the root widget has
// already gone, the QPointer reads null and the delete does nothing.
NFCAppGui::~NFCAppGui() {
    close();
    // The workers end before the frames they report to.
    if (app_) app_->shutdown();
    app_.reset();
    delete wait_dialog_.data();
}

void NFCAppGui::close() { caller_.close(); }

// The filter object is owned by close_watch_, not by the root widget.
void NFCAppGui::end_on_close() {
    close_watch_ = std::make_unique<CloseWatch>();
    parent_->installEventFilter(close_watch_.get());
}

// One palette is reused: grey for the root, then turned white for the central and data frames. Row
// stretches of 1:3:1 split the 750 pixels into about 150, 450 and 150 for the logo, central and
// status frames, as far as size hints allow.
void NFCAppGui::configure_window() {
    QPalette colours = parent_->palette();
    colours.setColor(QPalette::Window, ColourPalette::VALTRONE_GREY);
    parent_->setPalette(colours);
    parent_->setAutoFillBackground(true);
    // Also the icon of every window opened later.
    QApplication::setWindowIcon(QIcon(QString::fromLatin1(APP_ICON)));
    parent_->setWindowIcon(QIcon(QString::fromLatin1(APP_ICON)));
    parent_->setWindowTitle(window_title());

    parent_->resize(WIDTH, HEIGHT);
    // Uses the root widget's own screen if it has one, else the primary screen; with neither, the
    // window is not moved. Adding the screen's top-left corner keeps the window centred on a
    // screen that is not at the origin.
    if (const QScreen* screen = parent_->screen() ? parent_->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        parent_->move(area.topLeft() + position(area.width(), area.height()));
    }

    auto* root_grid = new QGridLayout(parent_);
    root_grid->setContentsMargins(0, 0, 0, 0);
    root_grid->setSpacing(0);
    root_grid->setRowStretch(0, 1);
    root_grid->setRowStretch(1, 3);
    root_grid->setRowStretch(2, 1);
    root_grid->setColumnStretch(0, 1);

    logo_frame_ = new LogoFrame(*this);
    root_grid->addWidget(logo_frame_, 0, 0);

    central_frame_ = new QFrame(parent_);
    root_grid->addWidget(central_frame_, 1, 0);
    auto* central_grid = new QGridLayout(central_frame_);
    central_grid->setContentsMargins(0, 0, 0, 0);
    central_grid->setSpacing(0);
    central_grid->setRowStretch(0, 1);
    central_grid->setRowStretch(1, 2);
    central_grid->setRowStretch(2, 1);
    // Four equal columns: the data frame takes column 2 and the menu column 3, while columns 0 and
    // 1 hold nothing and only take up space.
    for (int column = 0; column < 4; ++column) central_grid->setColumnStretch(column, 1);
    central_frame_->setAutoFillBackground(true);
    colours.setColor(QPalette::Window, ColourPalette::WHITE);
    central_frame_->setPalette(colours);

    data_frame_ = new QFrame(central_frame_);
    data_frame_->setAutoFillBackground(true);
    data_frame_->setPalette(colours);
    auto* data_grid = new QGridLayout(data_frame_);
    data_grid->setContentsMargins(0, 0, 0, 0);
    data_grid->setSpacing(0);
    data_grid->setRowStretch(0, 1);
    data_grid->setRowStretch(1, 2);
    data_grid->setColumnStretch(0, 1);
    central_grid->addWidget(data_frame_, 1, 2);

    menu_frame_ = new MenuFrame(central_frame_, *this);
    central_grid->addWidget(menu_frame_, 1, 3);

    parameters_frame_ = new ParametersFrameView(data_frame_, *this);
    data_grid->addWidget(parameters_frame_, 1, 0);

    platform_frame_ = new PlatformFrame(data_frame_);
    data_grid->addWidget(platform_frame_, 0, 0);

    status_frame_ = new StatusFrame(*this);
    root_grid->addWidget(status_frame_, 2, 0);

    // Created on the first show_wait_dialog call.
    wait_dialog_ = nullptr;
}

// ---- Window operations ----

void NFCAppGui::show_wait_dialog(const std::string& message, bool show_gif, int timeout) {
    // The dialog is made once, with the first message, and then reused; each show passes its own
    // text. A timeout of 0 or less is passed as no time-out value at all.
    caller_.call([&] {
        const QString text = QString::fromStdString(message);
        if (!wait_dialog_) wait_dialog_ = new WaitDialog(parent_, [this] { task_cancel_callback(); }, text);
        QCoreApplication::processEvents();
        wait_dialog_->show(text, show_gif, timeout > 0 ? std::optional<double>(timeout) : std::nullopt);
    });
}

void NFCAppGui::hide_wait_dialog() {
    caller_.call([&] {
        if (wait_dialog_) wait_dialog_->close();
    });
}

void NFCAppGui::show_login_dialog(std::function<void()> cancel_callback) {
    caller_.call([&] {
        // Waiting for the user to type a key is no node time-out: the wait dialog's count holds meanwhile.
        QPointer<WaitDialog> waiting = wait_dialog_;
        // The QPointer copy turns null if the wait dialog is destroyed while the credentials
        // dialog is up, and hold_timeout(false) is then skipped.
        if (waiting) waiting->hold_timeout(true);
        CredentialsDialog::ask(
            parent_, [this](const std::string& level, const std::string& key) { return set_login_active_key(level, key); },
            cancel_callback, QStringLiteral("Key Manager"));
        if (waiting) waiting->hold_timeout(false);
    });
}

void NFCAppGui::message_box(int icon, const QString& title, const std::string& message) {
    caller_.call([&] {
        // icon carries a QMessageBox::Icon value passed through int, as show_info, show_error and
        // show_warning pass it.
        gui::message_box(parent_, static_cast<QMessageBox::Icon>(icon), title, QString::fromStdString(message));
    });
}

void NFCAppGui::show_info(const std::string& message) { message_box(QMessageBox::Information, QStringLiteral("Info"), message); }
void NFCAppGui::show_error(const std::string& message) { message_box(QMessageBox::Critical, QStringLiteral("Error"), message); }
void NFCAppGui::show_warning(const std::string& message) { message_box(QMessageBox::Warning, QString(), message); }

std::optional<app::Bytes> NFCAppGui::get_displayed_device() {
    std::optional<app::Bytes> device;
    caller_.call([&] { device = parameters_frame_->frame().get_displayed_device(); });
    return device;
}

void NFCAppGui::refresh_status(bool reader_connected, bool node_connected) {
    caller_.call([&] { status_frame_->refresh(reader_connected, node_connected); });
}

bool NFCAppGui::update_parameters(app::Platform node_type, const app::ParameterTable& app_values) {
    // False both when the table is refused and when the lambda did not run.
    bool shown = false;
    caller_.call([&] { shown = parameters_frame_->frame().update_parameters(node_type, app_values); });
    return shown;
}

void NFCAppGui::unfocus_parameters() {
    caller_.call([&] { parameters_frame_->frame().unfocus_parameters(); });
}

void NFCAppGui::platform_show_korrivan() {
    caller_.call([&] { platform_frame_->show_korrivan(); });
}

void NFCAppGui::platform_show_tesqua() {
    caller_.call([&] { platform_frame_->show_tesqua(); });
}

void NFCAppGui::menu_show_korrivan() {
    caller_.call([&] { menu_frame_->show_korrivan(); });
}

void NFCAppGui::menu_show_tesqua() {
    caller_.call([&] { menu_frame_->show_tesqua(); });
}

// ---- For the frames and dialogs ----

void NFCAppGui::task_cancel_callback() { app_->end_all_tasks(); }

bool NFCAppGui::run_command(const std::string& command, bool persistent) { return app_->run_command(command, persistent); }

void NFCAppGui::write_parameters(std::vector<app::ParameterChange> parameters) {
    app_->write_parameters(std::move(parameters));
}

bool NFCAppGui::set_login_active_key(const std::string& level, const std::string& key) {
    return app_->set_login_active_key(level, key);
}

// The QPointer check skips the call once the menu frame is gone.
void NFCAppGui::show_update_parameters_button() {
    if (menu_frame_) menu_frame_->show_update_parameters_button();
}

void NFCAppGui::hide_update_parameters_button() {
    if (menu_frame_) menu_frame_->hide_update_parameters_button();
}

std::vector<app::ParameterChange> NFCAppGui::get_updated_parameters() {
    return parameters_frame_->frame().get_updated_parameters();
}

}  // namespace gui
