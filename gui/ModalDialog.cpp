#include "gui/ModalDialog.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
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

// Ends a local event loop when the program hides the dialog it waits for; the
// window system's hide of a minimise is no end.
class HideWatch : public QObject {
public:
    explicit HideWatch(QEventLoop& loop) : loop_(loop) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide && !event->spontaneous()) loop_.quit();
        return false;
    }

private:
    QEventLoop& loop_;
};

}  // namespace

void InputGrab::set(QWidget* window) {
    if (auto* b = blocking(true)) b->set(window);
}

void InputGrab::release(QWidget* window) {
    if (auto* b = blocking(false)) b->release(window);
}

QWidget* InputGrab::holder() {
    auto* b = blocking(false);
    return b ? b->top() : nullptr;
}

int run_modal(QDialog& dialog) {
    QPointer<QDialog> guard(&dialog);
    QEventLoop loop;
    HideWatch watch(loop);
    dialog.installEventFilter(&watch);
    QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
    dialog.setWindowModality(Qt::NonModal);
    dialog.setResult(QDialog::Rejected);
    dialog.show();
    InputGrab::set(&dialog);
    // Also ends when the application's event loop ends: QCoreApplication::exit ends every loop.
    if (dialog.isVisible()) loop.exec(QEventLoop::DialogExec);
    if (!guard) return QDialog::Rejected;
    dialog.removeEventFilter(&watch);
    InputGrab::release(&dialog);
    if (dialog.isVisible()) dialog.hide();
    return dialog.result();
}

void message_box(QWidget* owner, QMessageBox::Icon icon, const QString& title, const QString& text) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, owner);
    run_modal(box);
}

ModalDialog::ModalDialog(QWidget* parent) : QDialog(parent) {}

ModalDialog::~ModalDialog() { InputGrab::release(this); }

void ModalDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A window un-minimised by the user comes back spontaneously; the grab follows what the program shows.
    if (!event->spontaneous()) InputGrab::set(this);
}

void ModalDialog::hideEvent(QHideEvent* event) {
    if (!event->spontaneous()) InputGrab::release(this);
    QDialog::hideEvent(event);
}

void ModalDialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            ok();
            return;
        case Qt::Key_Escape:
            cancel();
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

void ModalDialog::closeEvent(QCloseEvent* event) {
    // The window's close button cancels; a dialog that goes for good then lets its window close.
    if (!closing_) cancel();
    if (closing_) {
        event->accept();
    } else {
        event->ignore();
    }
}

void ModalDialog::reject() {
    if (!closing_) cancel();
}

}  // namespace gui
