#include "gui/WindowDisabler.hpp"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace gui {

namespace {

using Windows = std::vector<QPointer<QWidget>>;

bool contains(const Windows& windows, const QWidget* window) {
    return std::find(windows.begin(), windows.end(), window) != windows.end();
}

// Out of a minimise, above the other windows, with the keyboard.
void bring_forward(QWidget* dialog) {
    if (dialog->isMinimized()) dialog->setWindowState(dialog->windowState() & ~Qt::WindowMinimized);
    dialog->raise();
    dialog->activateWindow();
}

// The dialogs up, the last on top, and the windows disabled for them: every
// window without a parent (the main window and, with it, every window it
// holds) and every dialog up under the top one.
class Blocking : public QObject {
public:
    using QObject::QObject;

    QWidget* top() {
        up_.erase(std::remove(up_.begin(), up_.end(), nullptr), up_.end());
        return up_.empty() ? nullptr : up_.back().data();
    }

    void set(QWidget* dialog) {
        up_.erase(std::remove(up_.begin(), up_.end(), dialog), up_.end());
        up_.emplace_back(dialog);
        update();
    }

    void release(QWidget* dialog) {
        if (!contains(up_, dialog)) return;
        up_.erase(std::remove(up_.begin(), up_.end(), dialog), up_.end());
        update();
    }

    // A window under the dialog that is activated (Alt-Tab, a click) or typed into brings the dialog forward.
    bool eventFilter(QObject*, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::WindowActivate || type == QEvent::KeyPress || type == QEvent::MouseButtonPress) {
            if (QWidget* dialog = top()) QTimer::singleShot(0, dialog, [dialog] { bring_forward(dialog); });
        }
        return false;
    }

private:
    void update() {
        QWidget* dialog = top();
        Windows wanted;
        if (dialog) {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                const bool free = window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip;
                // A window that its own program disabled stays as it is.
                const bool disabled_elsewhere = window->testAttribute(Qt::WA_ForceDisabled) && !contains(blocked_, window);
                if (window == dialog || free || disabled_elsewhere) continue;
                if (!window->parentWidget() || contains(up_, window)) wanted.emplace_back(window);
            }
        }
        for (const QPointer<QWidget>& window : blocked_) {
            if (!window || contains(wanted, window)) continue;
            window->removeEventFilter(this);
            window->setEnabled(true);
        }
        for (const QPointer<QWidget>& window : wanted) {
            if (contains(blocked_, window)) continue;
            window->installEventFilter(this);
            window->setEnabled(false);
        }
        blocked_ = std::move(wanted);
        if (!dialog) return;
        // Disabling the main window disabled its dialogs with it: the top one is enabled again, its focus kept.
        QPointer<QWidget> focus = dialog->focusWidget();
        dialog->setEnabled(true);
        if (focus && !focus->hasFocus()) focus->setFocus(Qt::OtherFocusReason);
        bring_forward(dialog);
    }

    Windows up_;
    Windows blocked_;
};

Blocking* blocking(bool create) {
    static QPointer<Blocking> instance;
    if (!instance && create && qApp) instance = new Blocking(qApp);
    return instance;
}

}  // namespace

void WindowDisabler::put_up(QWidget* dialog) {
    if (auto* b = blocking(true)) b->set(dialog);
}

void WindowDisabler::take_down(QWidget* dialog) {
    if (auto* b = blocking(false)) b->release(dialog);
}

QWidget* WindowDisabler::top_dialog() {
    auto* b = blocking(false);
    return b ? b->top() : nullptr;
}

}  // namespace gui
