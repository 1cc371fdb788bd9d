#pragma once
// While one of the application's dialogs is up, every other window of the
// application is disabled: the windows without a parent (the main window and,
// with it, every window it holds) and the dialogs up under the top one. The
// dialog last put up is the one enabled, raised and given the keyboard; a
// window under it that is activated or typed into brings it forward again.
//
//   WindowDisabler::put_up(dialog);      // as it is shown
//   WindowDisabler::take_down(dialog);   // as it is hidden; the one under it is enabled again

#include <QWidget>

namespace gui {

class WindowDisabler {
public:
    // Puts `dialog` up, on top of the dialogs already up (again when it is up).
    static void put_up(QWidget* dialog);
    static void take_down(QWidget* dialog);
    // The dialog on top now, or none.
    static QWidget* top_dialog();
};

}  // namespace gui
