#include "gui/ModalDialog.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>

#include "gui/WindowDisabler.hpp"

namespace gui {

namespace {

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

int run_modal(QDialog& dialog) {
    QPointer<QDialog> guard(&dialog);
    QEventLoop loop;
    HideWatch watch(loop);
    dialog.installEventFilter(&watch);
    QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
    dialog.setWindowModality(Qt::NonModal);
    dialog.setResult(QDialog::Rejected);
    // Owned by a window disabled for another dialog, it would take no focus as it is shown.
    dialog.setEnabled(true);
    dialog.show();
    WindowDisabler::put_up(&dialog);
    // Also ends when the application's event loop ends: QCoreApplication::exit ends every loop.
    if (dialog.isVisible()) loop.exec(QEventLoop::DialogExec);
    if (!guard) return QDialog::Rejected;
    dialog.removeEventFilter(&watch);
    WindowDisabler::take_down(&dialog);
    if (dialog.isVisible()) dialog.hide();
    return dialog.result();
}

void message_box(QWidget* owner, QMessageBox::Icon icon, const QString& title, const QString& text) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, owner);
    run_modal(box);
}

ModalDialog::ModalDialog(QWidget* parent) : QDialog(parent) {
    // Made while another dialog is up, it would be born disabled with the window
    // under it, and a disabled widget takes no focus: the focus that it is given
    // before it is shown would be lost.
    setEnabled(true);
}

ModalDialog::~ModalDialog() { WindowDisabler::take_down(this); }

void ModalDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A window un-minimised by the user comes back spontaneously; the grab follows what the program shows.
    if (!event->spontaneous()) WindowDisabler::put_up(this);
}

void ModalDialog::hideEvent(QHideEvent* event) {
    if (!event->spontaneous()) WindowDisabler::take_down(this);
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
