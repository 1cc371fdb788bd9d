#pragma once
// The application's modal dialogs. While one is up, every other window of the
// application is disabled (WindowDisabler), and a disabled window takes no
// input of any kind (pointer, keys, wheel, shortcuts); unlike Qt's own
// modality, it still gets the window manager's close request, so the main
// window can be closed whatever dialog is open.
//
//   class MyDialog : public gui::ModalDialog { void ok() override; void cancel() override; };
//   gui::run_modal(dialog);   // shows it and returns once it has ended
//   gui::message_box(owner, QMessageBox::Critical, "Error", "text");

#include <QDialog>
#include <QMessageBox>
#include <QString>

namespace gui {

// Shows `dialog`, every other window disabled (WindowDisabler), and returns its result once it has finished or
// been hidden by the program (a minimise does not end it), or when the
// application's event loop ends.
int run_modal(QDialog& dialog);

// A message box with the one button OK, owned by `owner`, run by run_modal.
void message_box(QWidget* owner, QMessageBox::Icon icon, const QString& title, const QString& text);

// The frame of the three dialogs: put up with WindowDisabler while shown, Return runs ok(),
// Escape and the window's close button run cancel().
class ModalDialog : public QDialog {
    Q_OBJECT

public:
    explicit ModalDialog(QWidget* parent);
    ~ModalDialog() override;

    virtual void ok() = 0;
    virtual void cancel() = 0;

protected:
    // Set once the dialog is going for good: its close request is then let through.
    void mark_closing() { closing_ = true; }
    bool closing() const { return closing_; }

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    bool closing_ = false;
};

}  // namespace gui
