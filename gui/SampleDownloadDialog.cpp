/*
 * Builds and runs the sample download dialog, which has these parts: an output folder set only
 * through a folder chooser, start and end date-time entries, a KVX file-type label, a progress
 * bar, and Start and Close buttons. Start first normalises the folder and proves it writable with
 * a probe file. It then reads both entries as UTC and passes them, the progress sink and the
 * file-type flags to the SampleDownloadControl. The event filter keeps typed, pasted or dropped
 * edits out of the folder and date entries. Closing always goes through cancel, which runs once:
 * it cancels the download, closes the sink, closes the window and hands focus back to the window
 * beneath.
 */
#include "gui/SampleDownloadDialog.hpp"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QTemporaryFile>
#include <QVBoxLayout>
#include <chrono>
#include <filesystem>

#include "gui/ColourPalette.hpp"
#include "gui/ProgressBarSink.hpp"
#include "gui/placement.hpp"
#include "gui/WindowDisabler.hpp"

namespace gui {

namespace {

using datetimeentry::DateTimeEntry;
using datetimeentry::StartEnd;

// The toolkit's folder chooser, run with the grab like the other dialogs.
QString default_choose_folder(QWidget* parent, const QString& initial) {
    QFileDialog chooser(parent, QString(), initial);
    chooser.setFileMode(QFileDialog::Directory);
    chooser.setOption(QFileDialog::ShowDirsOnly);
    // A cancelled chooser, or one accepted with nothing selected, gives an empty string;
    // browse_out_directory then uses the working folder.
    if (run_modal(chooser) != QDialog::Accepted) return {};
    const QStringList chosen = chooser.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.front();
}

// The entries' error box and grab are those of the application's dialogs.
datetimeentry::Modality dialog_modality() {
    datetimeentry::Modality modality;
    // The entries treat a grab as in force whenever WindowDisabler reports a dialog on top.
    modality.grab_in_force = [] { return WindowDisabler::top_dialog() != nullptr; };
    modality.show_error = [](QWidget* owner, const QString& title, const QString& text) {
        message_box(owner, QMessageBox::Critical, title, text);
    };
    return modality;
}

bool is_key(const QEvent* event) {
    // ShortcutOverride counts as a key too, so a key is judged at both steps of its delivery.
    return event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
}

// Tab and Backtab move the focus on and Escape closes the dialog, from every
// field alike: no field keeps the keyboard.
bool moves_on_or_closes(const QEvent* event) {
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Escape;
}

// What would change an entry's text other than its drop-down: keys (Return,
// Escape and the focus keys excepted), the context menu's Paste, Delete and
// Undo, a drop, the middle button's paste and input methods.
bool edits_a_date_entry(const QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride: {
            const int key = static_cast<const QKeyEvent*>(event)->key();
            // For example, Backspace or 'a' give true and are swallowed. Return, Enter, Tab,
            // Backtab and Escape give false and pass.
            return !(key == Qt::Key_Return || key == Qt::Key_Enter || moves_on_or_closes(event));
        }
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::InputMethod:
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            // Left and right presses pass; the menu a right press opens is stopped at ContextMenu
            // instead.
            return static_cast<const QMouseEvent*>(event)->button() == Qt::MiddleButton;
        default:
            return false;
    }
}

// The wall-clock fields of an entry's value, taken as UTC as they stand.
std::optional<nfc::UtcTime> as_utc(const QDateTime& fields) {
    if (!fields.isValid()) return std::nullopt;
    const QDateTime utc(fields.date(), fields.time(), Qt::UTC);
    if (!utc.isValid()) return std::nullopt;
    // Milliseconds since the epoch times 1000 give microseconds; for example, 2 500 ms becomes 2
    // 500 000 µs.
    return nfc::UtcTime(std::chrono::microseconds(utc.toMSecsSinceEpoch() * 1000));
}

// Python's os.path.normpath: redundant separators, "." and ".." resolved, the
// trailing separator gone (a root keeps it), an empty text is ".".
QString normalise(const QString& path) {
    // Converted to '/' before cleanPath and back to native separators afterwards, so both
    // separator kinds are handled on Windows. For example, 'C:\out\.\a\..\' becomes 'C:\out'.
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(path));
    return QDir::toNativeSeparators(clean.isEmpty() ? QStringLiteral(".") : clean);
}

}  // namespace

// The dialog's parent is top's window, not top itself. A missing clock or folder chooser falls
// back to local_now and the toolkit's folder chooser.
SampleDownloadDialog::SampleDownloadDialog(QWidget* top, app::SampleDownloadControl& sample_download_manager,
                                           const QString& title, datetimeentry::Clock clock,
                                           FolderChooser choose_folder)
    : ModalDialog(top ? top->window() : nullptr),
      top_(top),
      sample_download_manager_(sample_download_manager),
      clock_(clock ? std::move(clock) : datetimeentry::Clock(datetimeentry::local_now)),
      choose_folder_(choose_folder ? std::move(choose_folder) : FolderChooser(default_choose_folder)) {
    if (!title.isEmpty()) setWindowTitle(title);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 5, 10, 0);
    outer->setSpacing(0);
    auto* body_frame = new QWidget(this);
    body(body_frame);
    outer->addWidget(body_frame);
    buttonbox();
    outer->addStretch(1);
    // Made only after body() has created progress_bar_; given a null bar, the sink would start
    // closed and drop every value.
    sink_ = std::make_shared<ProgressBarSink>(progress_bar_);
    resize_window();
}

SampleDownloadDialog::~SampleDownloadDialog() {
    // Closed here as well as in cancel, since the dialog can be destroyed without cancel having
    // run; values set afterwards are dropped.
    if (sink_) sink_->close();
}

SampleDownloadDialog* SampleDownloadDialog::open(QWidget* top, app::SampleDownloadControl& sample_download_manager,
                                                 const QString& title) {
    auto* dialog = new SampleDownloadDialog(top, sample_download_manager, title);
    // Deletes itself once closed, so the returned pointer is valid only until the dialog closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    return dialog;
}

void SampleDownloadDialog::body(QWidget* master) {
    const QFont font = default_font(10);
    const QFont label_font = default_font(10, true);
    const auto label = [&](const char* text, QWidget* parent) {
        auto* l = new QLabel(QString::fromLatin1(text), parent);
        l->setFont(label_font);
        // Twenty average characters of minimum width line up the captions across the sub-frames.
        l->setMinimumWidth(l->fontMetrics().averageCharWidth() * 20);
        return l;
    };

    auto* grid = new QGridLayout(master);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(0);
    for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 1);

    auto* output_directory_frame = new QWidget(master);
    auto* output_file_type_frame = new QWidget(master);
    auto* download_time_frame = new QWidget(master);
    auto* buttons_frame = new QWidget(master);

    const QDate today = clock_().date();
    const QDateTime start = datetimeentry::wall_clock(today, QTime(0, 0, 0));
    const QDateTime now = clock_();
    // Start is today at midnight. End is the clock's current time with the seconds cut, so a
    // reading of 14:37:52 gives an end of 14:37:00.
    const QDateTime end = datetimeentry::wall_clock(now.date(), QTime(now.time().hour(), now.time().minute(), 0));
    // Only KVX output is asked for. The CSV flag stays 0, and no control in this dialog changes
    // either flag.
    filetype_csv_var_ = 0;
    filetype_kvx_var_ = 1;

    startSampleDownloadButton_ = new QPushButton(QStringLiteral("Start Download"), buttons_frame);
    startSampleDownloadButton_->setFont(font);
    // Not auto-default, so Return pressed in an entry does not start a download.
    startSampleDownloadButton_->setAutoDefault(false);
    connect(startSampleDownloadButton_, &QPushButton::clicked, this, [this] { start_sample_download_cmd(); });

    browse_out_dir_Button_ = new QPushButton(QStringLiteral("Browse"), output_directory_frame);
    browse_out_dir_Button_->setFont(font);
    browse_out_dir_Button_->setAutoDefault(false);
    connect(browse_out_dir_Button_, &QPushButton::clicked, this, [this] { browse_out_directory(); });

    auto* out_dir_lab = label("Output Directory:", output_directory_frame);
    // The folder comes only from the chooser: keys are swallowed, a click opens it.
    sample_download_output_directory_entry_ = new QLineEdit(output_directory_frame);
    sample_download_output_directory_entry_->setFont(font);
    sample_download_output_directory_entry_->setReadOnly(true);
    sample_download_output_directory_entry_->setFixedWidth(
        sample_download_output_directory_entry_->fontMetrics().averageCharWidth() * 30 + 8);
    sample_download_output_directory_entry_->installEventFilter(this);

    auto* start_time_lab = label("Start date and time:", download_time_frame);
    auto* end_time_lab = label("End date and time:", download_time_frame);

    DateTimeEntry::Options entry_options;
    entry_options.date_pattern = QStringLiteral("dd/mm/yyy");
    entry_options.font = font;
    sample_download_start_date_entry_ =
        new DateTimeEntry(download_time_frame, start, StartEnd::start, entry_options, clock_, dialog_modality());
    sample_download_end_date_entry_ =
        new DateTimeEntry(download_time_frame, end, StartEnd::end, entry_options, clock_, dialog_modality());
    for (DateTimeEntry* entry : {sample_download_start_date_entry_, sample_download_end_date_entry_}) {
        entry->installEventFilter(this);
        // Drops are refused by the entry itself, and the event filter also swallows drag events
        // that reach it.
        entry->setAcceptDrops(false);
    }

    auto* filetype_label = label("Output file type:", output_file_type_frame);
    filetype_kvx_label_ = new QLabel(QStringLiteral("KVX"), output_file_type_frame);
    filetype_kvx_label_->setFont(font);

    progress_bar_ = new QProgressBar(master);
    progress_bar_->setOrientation(Qt::Horizontal);
    // A range of 0 to 100 matches the percentages ProgressBarSink clamps to and rounds, so each
    // value maps straight onto the bar.
    progress_bar_->setRange(0, 100);
    progress_bar_->setTextVisible(false);
    progress_bar_->setValue(0);

    auto* dir_grid = new QGridLayout(output_directory_frame);
    dir_grid->setContentsMargins(0, 3, 0, 3);
    dir_grid->setHorizontalSpacing(4);
    dir_grid->addWidget(out_dir_lab, 0, 0, Qt::AlignLeft);
    dir_grid->addWidget(sample_download_output_directory_entry_, 0, 1);
    dir_grid->addWidget(browse_out_dir_Button_, 0, 2);
    dir_grid->setColumnStretch(3, 1);

    auto* type_grid = new QGridLayout(output_file_type_frame);
    type_grid->setContentsMargins(0, 0, 0, 0);
    type_grid->addWidget(filetype_label, 0, 0);
    type_grid->addWidget(filetype_kvx_label_, 0, 1, Qt::AlignLeft);
    type_grid->setColumnStretch(2, 1);

    auto* time_grid = new QGridLayout(download_time_frame);
    time_grid->setContentsMargins(0, 3, 0, 3);
    time_grid->setVerticalSpacing(3);
    time_grid->addWidget(start_time_lab, 0, 0, Qt::AlignLeft);
    time_grid->addWidget(sample_download_start_date_entry_, 0, 1, 1, 2, Qt::AlignLeft);
    time_grid->addWidget(end_time_lab, 1, 0, Qt::AlignLeft);
    time_grid->addWidget(sample_download_end_date_entry_, 1, 1, 1, 2, Qt::AlignLeft);
    time_grid->setColumnStretch(3, 1);

    auto* buttons_grid = new QGridLayout(buttons_frame);
    buttons_grid->setContentsMargins(10, 3, 10, 3);
    buttons_grid->addWidget(startSampleDownloadButton_, 0, 0);

    // Each sub-frame spans all three equally stretched columns; only the button frame is centred.
    grid->addWidget(output_directory_frame, 0, 0, 1, 3);
    grid->addWidget(output_file_type_frame, 1, 0, 1, 3);
    grid->addWidget(download_time_frame, 2, 0, 1, 3);
    grid->addWidget(progress_bar_, 3, 0, 1, 3);
    grid->addWidget(buttons_frame, 4, 0, 1, 3, Qt::AlignHCenter);
}

void SampleDownloadDialog::buttonbox() {
    auto* box = new QHBoxLayout;
    box->setContentsMargins(5, 5, 5, 5);
    close_button_ = new QPushButton(QStringLiteral("Close"), this);
    close_button_->setFont(default_font(10));
    // Ten widths of the digit '0' plus 12 pixels of padding.
    close_button_->setMinimumWidth(close_button_->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 10 + 12);
    close_button_->setAutoDefault(false);
    // Close goes through cancel, so the download is cancelled and the sink closed before the
    // window closes.
    connect(close_button_, &QPushButton::clicked, this, [this] { cancel(); });
    box->addWidget(close_button_);
    box->addStretch(1);
    // Added to the outer layout after body_frame and before the stretch the constructor adds next,
    // so the Close row sits directly under the body.
    static_cast<QVBoxLayout*>(layout())->addLayout(box);
}

void SampleDownloadDialog::resize_window() {
    const QScreen* screen = top_ ? top_->screen() : QGuiApplication::primaryScreen();
    // With no screen, the dialog's own width and height are used as the screen size for
    // sample_download_position.
    const QSize size = screen ? screen->geometry().size() : QSize(SAMPLE_DOWNLOAD_WIDTH, SAMPLE_DOWNLOAD_HEIGHT);
    const Point p = sample_download_position(size.width(), size.height());
    resize(SAMPLE_DOWNLOAD_WIDTH, SAMPLE_DOWNLOAD_HEIGHT);
    move(p.x, p.y);
}

void SampleDownloadDialog::browse_out_directory() {
    const QString cwd = QDir::currentPath();
    QString chosen = choose_folder_(this, cwd);
    // A cancelled chooser sets the working folder, so the entry is never left empty after Browse.
    if (chosen.isEmpty()) chosen = cwd;
    QString path = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(chosen).absoluteFilePath()));
    // The path is made absolute, cleaned and ends in exactly one separator; for example, choosing
    // 'out' under '/data' shows '/data/out/'.
    if (!path.endsWith(QDir::separator())) path += QDir::separator();
    sample_download_output_directory_entry_->setText(path);
    // The cursor goes to the end so the tail of a long path stays visible in the fixed-width
    // entry.
    sample_download_output_directory_entry_->setCursorPosition(static_cast<int>(path.size()));
}

bool SampleDownloadDialog::check_valid_directory(const QString& filepath) {
    if (filepath.isEmpty()) return false;
    const QFileInfo folder(filepath);
    if (!folder.isDir()) return false;
    // Created exclusively under a new name: an existing file or link is never opened.
    QTemporaryFile probe(QDir(filepath).filePath(QStringLiteral("file_write_test.XXXXXX")));
    // Auto-removal is off so the result of the explicit removal can be returned: a folder where a
    // file can be created but not deleted gives false.
    probe.setAutoRemove(false);
    if (!probe.open()) return false;
    const QString made = probe.fileName();
    probe.close();
    return QFile::remove(made);
}

void SampleDownloadDialog::start_sample_download_cmd() {
    // Normalised before the check, so the same path is checked and sent. An entry never browsed is
    // empty, becomes '.', and so checks the working folder.
    const QString folder = normalise(sample_download_output_directory_entry_->text());
    if (!check_valid_directory(folder)) {
        message_box(this, QMessageBox::Critical, QStringLiteral("Error"),
                    QStringLiteral("Imposible to write to the selected directory"));
        return;
    }
    // The folder is checked first, so a bad folder is reported even when the dates are bad as
    // well.
    const auto start = as_utc(sample_download_start_date_entry_->get_datetime());
    const auto end = as_utc(sample_download_end_date_entry_->get_datetime());
    if (!start || !end) {
        message_box(this, QMessageBox::Critical, QStringLiteral("Error"), QStringLiteral("Error in Entered dates"));
        return;
    }
    nfc::OutputFileType output_filetype;
    output_filetype.csv = filetype_csv_var_;
    output_filetype.kvx = filetype_kvx_var_;
    // encodeName gives the path in the file system's 8-bit encoding before it becomes a
    // std::filesystem path.
    sample_download_manager_.init_sample_download(sink_, *start, *end,
                                                  std::filesystem::path(QFile::encodeName(folder).toStdString()),
                                                  output_filetype);
}

void SampleDownloadDialog::cancel_sample_download_cmd() { sample_download_manager_.end_sample_download(); }

void SampleDownloadDialog::ok() {
    // A failed validate keeps the dialog open and gives it the focus; on success the window is
    // hidden before cancel closes it.
    if (!validate()) {
        setFocus(Qt::OtherFocusReason);
        return;
    }
    hide();
    cancel();
}

void SampleDownloadDialog::cancel() {
    // A second call, from any path, does nothing, so cancel_download, the sink's close and the
    // window's close each run once.
    if (closing()) return;
    mark_closing();
    cancel_download();
    // Closed before the window goes, so a worker cannot set the bar while it is being destroyed or
    // after.
    sink_->close();
    QWidget::close();
    // Once the window under it is enabled again; another dialog still up keeps the keyboard.
    if (top_ && top_->isEnabled()) {
        top_->window()->activateWindow();
        top_->setFocus(Qt::OtherFocusReason);
    }
}

bool SampleDownloadDialog::eventFilter(QObject* watched, QEvent* event) {
    // For example, 'a' or Ctrl+V in the folder entry returns true and is lost, while Tab returns
    // false and moves the focus on.
    if (watched == sample_download_output_directory_entry_ && is_key(event) && !moves_on_or_closes(event)) {
        return true;
    }
    // Return and Escape get through: the entry's OK or Cancel, then the dialog's.
    if ((watched == sample_download_start_date_entry_ || watched == sample_download_end_date_entry_) &&
        edits_a_date_entry(event)) {
        return true;
    }
    // A left press opens the chooser, but the event is not consumed, so the entry still gets its
    // normal press handling.
    if (watched == sample_download_output_directory_entry_ && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        browse_out_directory();
    }
    // Events not consumed above go to QDialog's own filter.
    return QDialog::eventFilter(watched, event);
}

}  // namespace gui
