/*
 * Builds and runs the modal key manager. The constructor paints a grey window, fills the body with
 * an access-level menu and a masked key entry, then adds the OK and Cancel row beneath it. ask
 * builds a dialog on the stack, and run places it over the root window before entering the modal
 * loop. OK hands the chosen level and the typed key to the setter, wipes its own copy, and closes
 * only when the setter answers true; Cancel calls the optional callback and closes. close acts
 * once, clearing the entry and handing focus back to the root window when that is enabled.
 */
#include "gui/CredentialsDialog.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QVBoxLayout>

#include "gui/ColourPalette.hpp"
#include "gui/placement.hpp"
#include "gui/right_click_menu.hpp"

namespace gui {

namespace {

// Overwrites a copy of the key before its memory is given back.
void wipe(std::string& text) {
    // Writing through a volatile pointer keeps the zeroing from being dropped as dead stores just
    // before the string is freed.
    volatile char* p = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) p[i] = 0;
    text.clear();
}

// A style sheet for widgets of class `type`: "QLabel" gives "QLabel { background-color: #2b3b46;
// color: #ffffff; }".
QString grey_white_sheet(const char* type) {
    return QStringLiteral("%1 { background-color: %2; color: %3; }")
        .arg(QLatin1String(type), ColourPalette::VALTRONE_GREY.name(), ColourPalette::WHITE.name());
}

}  // namespace

CredentialsDialog::CredentialsDialog(QWidget* root, KeySetter set_login_active_key,
                                     std::function<void()> cancel_callback, const QString& title)
    : ModalDialog(root),
      root_(root),
      set_login_active_key_(std::move(set_login_active_key)),
      cancel_callback_(std::move(cancel_callback)) {
    // Without auto-fill the palette's Window colour set below is not painted.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ColourPalette::VALTRONE_GREY);
    setPalette(palette);
    // Created before body() runs, because body attaches this menu to the key entry.
    right_click_menu_ = new right_click_menu(this);
    if (!title.isEmpty()) setWindowTitle(title);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(5, 5, 5, 5);
    auto* body_frame = new QWidget(this);
    // The body goes in first; buttonbox then appends its row to this same outer layout, so the
    // buttons sit below it.
    body(body_frame);
    outer->addWidget(body_frame);
    buttonbox();
}

// Clears the entry even when the dialog is destroyed without close having run.
CredentialsDialog::~CredentialsDialog() { clear_key(); }

void CredentialsDialog::body(QWidget* master) {
    auto* grid = new QGridLayout(master);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* access_frame = new QWidget(master);
    grid->addWidget(access_frame, 0, 0);
    auto* access = new QGridLayout(access_frame);
    access->setContentsMargins(0, 0, 0, 0);

    const QFont font = default_font(10);
    auto* level_label = new QLabel(QStringLiteral("Access Level"), access_frame);
    auto* key_label = new QLabel(QStringLiteral("Access Key"), access_frame);
    for (QLabel* label : {level_label, key_label}) {
        label->setFont(font);
        label->setStyleSheet(grey_white_sheet("QLabel"));
    }

    // The role option menu: shows the chosen text, offers both roles.
    access_levels_var_ = access_levels_.front();
    access_level_options_ = new QToolButton(access_frame);
    access_level_options_->setObjectName(QStringLiteral("Credentials.TMenubutton"));
    access_level_options_->setFont(font);
    access_level_options_->setStyleSheet(
        grey_white_sheet("QToolButton") +
        QStringLiteral(" QToolButton { padding: 2px 16px 2px 4px; border: 1px solid %1; }"
                       " QToolButton::menu-indicator { subcontrol-origin: padding; subcontrol-position: right center; }")
            .arg(ColourPalette::WHITE.name()));
    access_level_options_->setPopupMode(QToolButton::InstantPopup);
    access_level_options_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    access_level_options_->setText(access_levels_var_);
    auto* menu = new QMenu(access_level_options_);
    menu->setFont(font);
    for (const QString& level : access_levels_) {
        connect(menu->addAction(level), &QAction::triggered, this, [this, level] { set_access_level(level); });
    }
    access_level_options_->setMenu(menu);

    access_key_entry_ = new QLineEdit(access_frame);
    access_key_entry_->setFont(font);
    access_key_entry_->setEchoMode(QLineEdit::Password);
    // Wide enough for 35 '0' characters plus 8 pixels of margin.
    access_key_entry_->setMinimumWidth(access_key_entry_->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 35 + 8);
    right_click_menu_->attach(access_key_entry_);

    access->addWidget(level_label, 0, 0);
    access->addWidget(access_level_options_, 0, 1);
    access->addWidget(key_label, 1, 0);
    access->addWidget(access_key_entry_, 1, 1);
}

void CredentialsDialog::buttonbox() {
    auto* box = new QHBoxLayout;
    box->setContentsMargins(5, 5, 5, 5);
    ok_button_ = new QPushButton(QStringLiteral("Ok"), this);
    cancel_button_ = new QPushButton(QStringLiteral("Cancel"), this);
    for (QPushButton* b : {ok_button_, cancel_button_}) {
        b->setFont(default_font(10));
        b->setMinimumWidth(b->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 10 + 12);
        // With auto-default off on both buttons, only OK answers the Enter key.
        b->setAutoDefault(false);
        box->addWidget(b);
    }
    ok_button_->setDefault(true);
    box->addStretch(1);
    connect(ok_button_, &QPushButton::clicked, this, [this] { ok(); });
    connect(cancel_button_, &QPushButton::clicked, this, [this] { cancel(); });
    // The cast relies on the constructor having installed a QVBoxLayout on this dialog before
    // calling buttonbox.
    static_cast<QVBoxLayout*>(layout())->addLayout(box);
}

void CredentialsDialog::set_access_level(const QString& level) {
    access_levels_var_ = level;
    access_level_options_->setText(level);
}

void CredentialsDialog::resize_dialog() {
    // Sizes to content first, so width() and height() passed below are the final ones.
    adjustSize();
    // When the root window is gone, the dialog is left where adjustSize put it.
    if (!root_) return;
    const QPoint origin = root_->mapToGlobal(QPoint(0, 0));
    const Point p = key_manager_position({origin.x(), origin.y(), root_->width(), root_->height()}, width(), height());
    move(p.x, p.y);
}

int CredentialsDialog::run() {
    resize_dialog();
    setFocus(Qt::OtherFocusReason);
    return run_modal(*this);
}

void CredentialsDialog::ask(QWidget* root, KeySetter set_login_active_key, std::function<void()> cancel_callback,
                            const QString& title) {
    // On the stack, so the destructor clears the entry as soon as ask returns.
    CredentialsDialog dialog(root, std::move(set_login_active_key), std::move(cancel_callback), title);
    dialog.run();
}

void CredentialsDialog::ok() {
    if (!validate()) {
        setFocus(Qt::OtherFocusReason);
        return;
    }
    std::string key = access_key_entry_->text().toStdString();
    // A missing setter counts as a refusal and brings the error box.
    const bool accepted = set_login_active_key_ && set_login_active_key_(access_levels_var_.toStdString(), key);
    // Wiped before branching, so this copy is cleared whether or not the key was accepted.
    wipe(key);
    if (accepted) {
        hide();
        close();
        return;
    }
    // The dialog stays open with the typed key still in the entry for correction.
    message_box(this, QMessageBox::Critical, QStringLiteral("error"), QStringLiteral("Incorrect key format"));
}

void CredentialsDialog::cancel() {
    if (cancel_callback_) cancel_callback_();
    close();
}

void CredentialsDialog::close() {
    // OK, Cancel and the destructor's path can all lead here; the flag makes the second call do
    // nothing.
    if (closing()) return;
    mark_closing();
    clear_key();
    // run returns QDialog::Accepted whether the dialog closed through OK or Cancel.
    done(QDialog::Accepted);
    // Once the root window is enabled again; another dialog still up keeps the keyboard.
    if (root_ && root_->isEnabled()) {
        root_->activateWindow();
        root_->setFocus(Qt::OtherFocusReason);
    }
}

void CredentialsDialog::clear_key() {
    if (access_key_entry_) access_key_entry_->clear();
}

}  // namespace gui
