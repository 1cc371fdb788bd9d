#pragma once
// Helpers of the GUI tests: a fixed clock, a closer for modal message boxes,
// pictures of widgets for a person to look at.

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

#include "DateTimeEntry/DateTimeEntry.hpp"
#include "gui/ModalDialog.hpp"
#include "gui/WindowDisabler.hpp"

namespace guitest {

// The local wall-clock time a test pretends it is.
inline datetimeentry::Clock fixed_clock(const QDate& date, const QTime& time) {
    const QDateTime now = datetimeentry::wall_clock(date, time);
    return [now] { return now; };
}

struct BoxSeen {
    QString title;
    QString text;
};

// While alive, closes every message box that opens with the grab and records it.
class MessageBoxCloser {
public:
    MessageBoxCloser() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // Boxes run with the application's grab, or with Qt's modality (a bare date entry's).
            auto* box = qobject_cast<QMessageBox*>(gui::WindowDisabler::top_dialog());
            if (!box) box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            seen.push_back({box->windowTitle(), box->text()});
            box->done(QMessageBox::Ok);
        });
        timer_.start();
    }
    std::vector<BoxSeen> seen;

private:
    QTimer timer_;
};

// Runs `step` once the event loop is running (inside a modal exec, say).
inline void soon(std::function<void()> step, int ms = 0) { QTimer::singleShot(ms, qApp, std::move(step)); }

// Saves a picture of `widget` in the build folder.
inline void save_shot(QWidget* widget, const QString& name) {
    QDir().mkpath(QStringLiteral(VALTRONE_GUI_SHOTS_DIR));
    widget->grab().save(QStringLiteral(VALTRONE_GUI_SHOTS_DIR) + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Lets queued events run.
inline void pump(int rounds = 3) {
    for (int i = 0; i < rounds; ++i) QApplication::processEvents();
}

}  // namespace guitest
