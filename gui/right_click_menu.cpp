/*
 * Gives line edits one shared Cut/Copy/Paste pop-up menu: attach installs this object as an event
 * filter, and the filter opens the menu only after a right press and a right release on the same
 * entry, binding the actions to that entry first.
 */
#include "gui/right_click_menu.hpp"

#include <QMouseEvent>

namespace gui {

// The menu and this object both have `top` as parent, so Qt deletes them with it.
right_click_menu::right_click_menu(QWidget* top) : QObject(top), menu_(new QMenu(top)) {
    menu_->setTearOffEnabled(false);
    cut_ = menu_->addAction(QStringLiteral("Cut"));
    copy_ = menu_->addAction(QStringLiteral("Copy"));
    paste_ = menu_->addAction(QStringLiteral("Paste"));
    // Qt's own line-edit operations: a masked entry's text never reaches the clipboard.
    connect(cut_, &QAction::triggered, this, [this] {
        // target_ is a QPointer, so if the entry was deleted while the menu was open, it reads
        // null and the action does nothing.
        if (target_) target_->cut();
    });
    connect(copy_, &QAction::triggered, this, [this] {
        if (target_) target_->copy();
    });
    connect(paste_, &QAction::triggered, this, [this] {
        if (target_) target_->paste();
    });
}

void right_click_menu::attach(QLineEdit* entry) {
    // Turns off the entry's own context menu, so a right click shows only this one.
    entry->setContextMenuPolicy(Qt::NoContextMenu);
    entry->installEventFilter(this);
}

void right_click_menu::show_menu(QLineEdit* entry, const QPoint& global_pos) {
    target_ = entry;
    menu_->popup(global_pos);
}

bool right_click_menu::eventFilter(QObject* watched, QEvent* event) {
    auto* entry = qobject_cast<QLineEdit*>(watched);
    if (entry && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            if (event->type() == QEvent::MouseButtonPress) {
                pressed_ = entry;
            } else if (pressed_ == entry) {
                pressed_ = nullptr;
                show_menu(entry, mouse->globalPosition().toPoint());
            }
        }
    }
    // The filter never consumes the event, so the entry still gets every press and release.
    return QObject::eventFilter(watched, event);
}

}  // namespace gui
