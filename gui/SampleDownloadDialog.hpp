#pragma once
// The sample download dialog: the user picks the period and the output folder
// and starts the download; the application moves the progress bar. Opening
// returns at once; the dialog holds the grab until Close, which ends a
// download still running and destroys the dialog. The dates change only
// through their entries' drop-downs.

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <functional>
#include <memory>

#include "DateTimeEntry/DateTimeEntry.hpp"
#include "app/SampleDownloadControl.hpp"
#include "gui/ModalDialog.hpp"

namespace gui {

class ProgressBarSink;

class SampleDownloadDialog : public ModalDialog {
    Q_OBJECT

public:
    // Picks a folder: (parent, initial folder) -> the folder chosen, empty when cancelled.
    using FolderChooser = std::function<QString(QWidget* parent, const QString& initial)>;

    // `top` is the main window's central frame: it holds the dialog and gets
    // the focus back when it closes. `clock` tells the local time (tests fix it).
    SampleDownloadDialog(QWidget* top, app::SampleDownloadControl& sample_download_manager,
                         const QString& title = QStringLiteral("Sample Downloader"),
                         datetimeentry::Clock clock = {}, FolderChooser choose_folder = {});
    ~SampleDownloadDialog() override;

    // Builds and shows one dialog, deleted when it closes; returns at once.
    static SampleDownloadDialog* open(QWidget* top, app::SampleDownloadControl& sample_download_manager,
                                      const QString& title = QStringLiteral("Sample Downloader"));

    void browse_out_directory();
    // True when a file can be created in `filepath` and removed again. The
    // file is new, made under a name of its own, so no file there is touched.
    static bool check_valid_directory(const QString& filepath);
    void start_sample_download_cmd();
    void cancel_sample_download_cmd();
    void cancel_download() { cancel_sample_download_cmd(); }
    bool validate() const { return true; }
    void ok() override;
    void cancel() override;

    // ---- For tests ----
    QLineEdit* output_directory_entry() const { return sample_download_output_directory_entry_; }
    QPushButton* browse_button() const { return browse_out_dir_Button_; }
    QPushButton* start_button() const { return startSampleDownloadButton_; }
    QPushButton* close_button() const { return close_button_; }
    QProgressBar* progress_bar() const { return progress_bar_; }
    QLabel* filetype_kvx_label() const { return filetype_kvx_label_; }
    datetimeentry::DateTimeEntry* start_entry() const { return sample_download_start_date_entry_; }
    datetimeentry::DateTimeEntry* end_entry() const { return sample_download_end_date_entry_; }
    const std::shared_ptr<ProgressBarSink>& progress_sink() const { return sink_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void body(QWidget* master);
    void buttonbox();
    void resize_window();

    QPointer<QWidget> top_;
    app::SampleDownloadControl& sample_download_manager_;
    datetimeentry::Clock clock_;
    FolderChooser choose_folder_;
    int filetype_csv_var_ = 0;
    int filetype_kvx_var_ = 0;
    QLineEdit* sample_download_output_directory_entry_ = nullptr;
    QPushButton* browse_out_dir_Button_ = nullptr;
    QPushButton* startSampleDownloadButton_ = nullptr;
    QPushButton* close_button_ = nullptr;
    QProgressBar* progress_bar_ = nullptr;
    QLabel* filetype_kvx_label_ = nullptr;
    datetimeentry::DateTimeEntry* sample_download_start_date_entry_ = nullptr;
    datetimeentry::DateTimeEntry* sample_download_end_date_entry_ = nullptr;
    std::shared_ptr<ProgressBarSink> sink_;
};

}  // namespace gui
