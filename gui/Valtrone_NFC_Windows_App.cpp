// The tool's entry point: the root window, the main window on it and the
// event loop. No command line, no settings, no saved state.

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QStringList>
#include <QWidget>

#include "NFC/pcsc/winscard_service.hpp"
#include "NFC/swallowed.hpp"
#include "app/App.hpp"
#include "gui/NFCAppGui.hpp"
#include "gui/images.hpp"

namespace {

QStringList missing_images() {
    QStringList missing;
    for (const char* image : gui::ALL_IMAGES) {
        if (!QFile::exists(QString::fromLatin1(image))) missing << QString::fromLatin1(image);
    }
    return missing;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Failures the tool recovers from are told on standard error, not lost.
    nfc::report_swallowed_to_stderr();
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);

    if (const QStringList missing = missing_images(); !missing.isEmpty()) {
        QMessageBox::critical(nullptr, QStringLiteral("Error"),
                              QStringLiteral("The tool cannot start: images are missing:\n") + missing.join('\n'));
        return 1;
    }

    // Made once here and outliving the window and the application that use it.
    nfc::pcsc::WinscardService service;
    // Closing it ends the event loop (the main window sees to that), whatever dialog is open.
    QWidget root;
    int result = 0;
    {
        gui::NFCAppGui window(&root, app::App::nfc_link_factory(service));
        root.show();
        result = application.exec();
        // Workers waiting on the window return now; the window's destructor joins them.
        window.close();
    }
    return result;
}
