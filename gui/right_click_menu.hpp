#pragma once
// The pop-up edit menu ("Cut", "Copy", "Paste") that an entry opens on a right
// click. One menu serves every entry of its owner: show_menu binds its entries
// to the entry clicked and pops it up at the pointer.
//
//   auto* menu = new gui::right_click_menu(owner);
//   menu->attach(line_edit);   // right press and release on it: show_menu

#include <QMenu>
#include <QPointer>
#include <QLineEdit>

namespace gui {

class right_click_menu : public QObject {
    Q_OBJECT

public:
    explicit right_click_menu(QWidget* top);

    QMenu* menu() const { return menu_; }
    // Opens the menu for `entry` on a right click (press and release) on it.
    void attach(QLineEdit* entry);
    // Binds the entries to `entry` and pops the menu up at `global_pos`.
    void show_menu(QLineEdit* entry, const QPoint& global_pos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMenu* menu_;
    QAction* cut_;
    QAction* copy_;
    QAction* paste_;
    QPointer<QLineEdit> target_;
    QPointer<QLineEdit> pressed_;
};

}  // namespace gui
