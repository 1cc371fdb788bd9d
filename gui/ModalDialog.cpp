#include "gui/ModalDialog.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QWindow>
#include <algorithm>
#include <vector>

namespace gui {

namespace {

bool is_input(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::NonClientAreaMouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::InputMethod:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::Enter:
        case QEvent::HoverEnter:
        case QEvent::HoverMove:
            return true;
        default:
            return false;
    }
}

bool is_press(QEvent::Type type) {
    return type == QEvent::MouseButtonPress || type == QEvent::NonClientAreaMouseButtonPress ||
           type == QEvent::TouchBegin || type == QEvent::TabletPress;
}

// Popups and Qt's own modal windows (the folder chooser) handle their input themselves.
bool free_window(const QWidget* window) {
    return window->windowType() == Qt::Popup || window->windowModality() != Qt::NonModal;
}

// `window` (a top-level widget) is the holder or a window it owns, at any depth.
bool owned_by(const QWidget* holder, QWidget* window) {
    for (QWidget* w = window; w; w = w->parentWidget() ? w->parentWidget()->window() : nullptr) {
        if (w == holder) return true;
    }
    return false;
}

class GrabFilter : public QObject {
public:
    using QObject::QObject;

    QWidget* top() {
        holders_.erase(std::remove_if(holders_.begin(), holders_.end(), [](const QPointer<QWidget>& w) { return !w; }),
                       holders_.end());
        return holders_.empty() ? nullptr : holders_.back().data();
    }
    void set(QWidget* window) {
        release(window);
        holders_.emplace_back(window);
    }
    void release(QWidget* window) {
        holders_.erase(std::remove(holders_.begin(), holders_.end(), QPointer<QWidget>(window)), holders_.end());
    }

    bool blocks(QObject* receiver) {
        QWidget* holder = top();
        return holder && !allowed(holder, receiver);
    }

    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (!is_input(event->type()) || !blocks(receiver)) return false;
        if (is_press(event->type())) {
            QWidget* holder = top();
            holder->raise();
            holder->activateWindow();
        }
        return true;
    }

private:
    static bool allowed(QWidget* holder, QObject* receiver) {
        if (receiver->isWidgetType()) {
            QWidget* window = static_cast<QWidget*>(receiver)->window();
            return free_window(window) || owned_by(holder, window);
        }
        if (!receiver->isWindowType()) return true;
        auto* window = static_cast<QWindow*>(receiver);
        if (window->type() == Qt::Popup || window->modality() != Qt::NonModal) return true;
        if (QWindow* own = holder->windowHandle(); own && (own == window || own->isAncestorOf(window))) return true;
        // A widget's window: judged by the widget's own ties.
        const QWidgetList windows = QApplication::topLevelWidgets();
        const auto widget = std::find_if(windows.begin(), windows.end(),
                                         [window](QWidget* w) { return w->windowHandle() == window; });
        return widget != windows.end() && (free_window(*widget) || owned_by(holder, *widget));
    }

    std::vector<QPointer<QWidget>> holders_;
};

GrabFilter* grab_filter(bool create) {
    static QPointer<GrabFilter> instance;
    if (!instance && create && qApp) {
        instance = new GrabFilter(qApp);
        qApp->installEventFilter(instance);
    }
    return instance;
}

// Ends a local event loop when the dialog it waits for is hidden.
class HideWatch : public QObject {
public:
    explicit HideWatch(QEventLoop& loop) : loop_(loop) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide) loop_.quit();
        return false;
    }

private:
    QEventLoop& loop_;
};

}  // namespace

void InputGrab::set(QWidget* window) {
    if (auto* filter = grab_filter(true)) filter->set(window);
}

void InputGrab::release(QWidget* window) {
    if (auto* filter = grab_filter(false)) filter->release(window);
}

QWidget* InputGrab::holder() {
    auto* filter = grab_filter(false);
    return filter ? filter->top() : nullptr;
}

bool InputGrab::blocks(QObject* receiver) {
    auto* filter = grab_filter(false);
    return filter && filter->blocks(receiver);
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
