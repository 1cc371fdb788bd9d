#pragma once
// The key manager: the user picks the access level ("Customer" or
// "Distributor") and types the access key, which OK hands to the window's
// set_login_active_key. A key refused there brings "Incorrect key format" and
// the dialog stays open. The key is never logged; the entry and every copy
// the dialog made of it are cleared when the dialog closes.
//
//   gui::CredentialsDialog::ask(root, setter, cancel_callback, "Key Manager");  // returns once closed

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <functional>
#include <string>

#include "gui/ModalDialog.hpp"

namespace gui {

class right_click_menu;

class CredentialsDialog : public ModalDialog {
    Q_OBJECT

public:
    // Answers true when the role and key were accepted and kept.
    using KeySetter = std::function<bool(const std::string& level, const std::string& key)>;

    // `root` is the application's root window; it owns the dialog and gets
    // the focus back when the dialog closes.
    CredentialsDialog(QWidget* root, KeySetter set_login_active_key, std::function<void()> cancel_callback = {},
                      const QString& title = {});
    ~CredentialsDialog() override;

    // Builds, places and runs one key manager; returns when it has closed.
    static void ask(QWidget* root, KeySetter set_login_active_key, std::function<void()> cancel_callback = {},
                    const QString& title = QStringLiteral("Key Manager"));

    // Places the dialog over the root window and runs it with the grab until it closes.
    int run();
    void ok() override;
    void cancel() override;
    // Focus back to the root window, then the dialog closes.
    void close();
    bool validate() const { return true; }

    // ---- For tests ----
    QToolButton* access_level_options() const { return access_level_options_; }
    QLineEdit* access_key_entry() const { return access_key_entry_; }
    QPushButton* ok_button() const { return ok_button_; }
    QPushButton* cancel_button() const { return cancel_button_; }
    right_click_menu* edit_menu() const { return right_click_menu_; }
    QString access_level() const { return access_levels_var_; }
    void set_access_level(const QString& level);

private:
    void body(QWidget* master);
    void buttonbox();
    void resize_dialog();
    void clear_key();

    QPointer<QWidget> root_;
    KeySetter set_login_active_key_;
    std::function<void()> cancel_callback_;
    right_click_menu* right_click_menu_ = nullptr;
    const QStringList access_levels_{QStringLiteral("Customer"), QStringLiteral("Distributor")};
    QString access_levels_var_;
    QToolButton* access_level_options_ = nullptr;
    QLineEdit* access_key_entry_ = nullptr;
    QPushButton* ok_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
};

}  // namespace gui
