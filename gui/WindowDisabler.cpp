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
    // A window disabled for a dialog and the widget that had its keyboard focus then.
    struct Blocked {
        QPointer<QWidget> window;
        QPointer<QWidget> focus;
    };

    bool blocked(const QWidget* window) const {
        return std::any_of(blocked_.begin(), blocked_.end(), [window](const Blocked& b) { return b.window == window; });
    }

    // Disabling a window takes its focus away (Qt moves it on or clears it): a
    // window disabled keeps the focus that it had before, to be given back.
    QPointer<QWidget> focus_of(QWidget* window) const {
        for (const Blocked& b : blocked_) {
            if (b.window == window) return b.focus;
        }
        return window->focusWidget();
    }

    static void give_focus_back(QWidget* window, QWidget* focus) {
        if (focus && focus->window() == window && !focus->hasFocus()) focus->setFocus(Qt::OtherFocusReason);
    }

    void update() {
        QWidget* dialog = top();
        std::vector<Blocked> wanted;
        if (dialog) {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                const bool free = window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip;
                // A window that its own program disabled stays as it is.
                const bool disabled_elsewhere = window->testAttribute(Qt::WA_ForceDisabled) && !blocked(window);
                if (window == dialog || free || disabled_elsewhere) continue;
                if (!window->parentWidget() || contains(up_, window)) wanted.push_back({window, focus_of(window)});
            }
        }
        // Taken before any window is disabled: disabling the main window disables its dialogs with it.
        const QPointer<QWidget> dialog_focus = dialog ? focus_of(dialog) : nullptr;
        const auto in_wanted = [&wanted](const QWidget* window) {
            return std::any_of(wanted.begin(), wanted.end(), [window](const Blocked& b) { return b.window == window; });
        };
        for (const Blocked& b : blocked_) {
            if (!b.window || in_wanted(b.window)) continue;
            b.window->removeEventFilter(this);
            b.window->setEnabled(true);
            give_focus_back(b.window, b.focus);
        }
        for (const Blocked& b : wanted) {
            if (blocked(b.window)) continue;
            b.window->installEventFilter(this);
            b.window->setEnabled(false);
        }
        blocked_ = std::move(wanted);
        if (!dialog) return;
        // The top one is enabled again, with the focus it had when it was shown.
        dialog->setEnabled(true);
        give_focus_back(dialog, dialog_focus);
        bring_forward(dialog);
    }

    Windows up_;
    std::vector<Blocked> blocked_;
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
