#pragma once
// The top bar: the maker's logo on the left and, on the right, the lock
// button that opens the key manager.

#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace gui {

class MainGuiActions;

class LogoFrame : public QFrame {
    Q_OBJECT

public:
    // Built in the main window's root window.
    explicit LogoFrame(MainGuiActions& top);

    // Opens the key manager without a cancel callback; returns when it has closed.
    void show_login();

    QPushButton* login_icon_button() const { return login_icon_button_; }
    QLabel* image_label() const { return image_label_; }

private:
    MainGuiActions& top_;
    QLabel* image_label_;
    QPushButton* login_icon_button_;
};

}  // namespace gui
