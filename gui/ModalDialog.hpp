#pragma once
// The application's modal dialogs. While one is shown it holds the grab: no
// other window of the application gets pointer or key input. Unlike Qt's own
// modality, the windows it blocks still receive the window manager's close
// request, so the main window can be closed whatever dialog is open.
//
//   class MyDialog : public gui::ModalDialog { void ok() override; void cancel() override; };
//   gui::run_modal(dialog);   // shows it and returns once it has finished or hidden
//   gui::message_box(owner, QMessageBox::Critical, "Error", "text");

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QString>

namespace gui {

// The grab: the windows that hold it, the one last taken on top. Only the top
// holder, the windows it owns, popups and Qt's own modal windows (the folder
// chooser) get input meanwhile; a press elsewhere brings the holder forward.
class InputGrab {
public:
    // Takes the grab for `window` (again on top when it already holds it).
    static void set(QWidget* window);
    static void release(QWidget* window);
    // The window that holds it now, or none.
    static QWidget* holder();
    // True when input for `receiver` (a widget or a window) is held back now.
    static bool blocks(QObject* receiver);
};

// Shows `dialog`, holding the grab, and returns its result once it has
// finished or been hidden, or when the application's event loop ends.
int run_modal(QDialog& dialog);

// A message box with the one button OK, owned by `owner`, run by run_modal.
void message_box(QWidget* owner, QMessageBox::Icon icon, const QString& title, const QString& text);

// The frame of the three dialogs: the grab while shown, Return runs ok(),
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
