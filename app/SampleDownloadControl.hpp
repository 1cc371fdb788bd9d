#pragma once
// What the sample download dialog sees of the application: it starts and ends
// a download, and lends a progress sink that the application moves from its
// worker threads. Holds no Qt type, so that the application builds without it.

#include <filesystem>
#include <memory>

#include "NFC/sample_download_types.hpp"

namespace app {

// A progress display lent by a dialog. The dialog may close before a value
// arrives: an implementation drops values once its widget is gone.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    // A percentage in 0..100.
    virtual void set_value(double percent) = 0;
};

class SampleDownloadControl {
public:
    virtual ~SampleDownloadControl() = default;
    // Runs on the caller's (GUI) thread. The times are UTC as entered.
    virtual void init_sample_download(std::shared_ptr<ProgressSink> progress_bar, nfc::UtcTime start_datetime,
                                      nfc::UtcTime end_datetime, const std::filesystem::path& output_path,
                                      nfc::OutputFileType output_filetype) = 0;
    // Ends a queued or running download at once; writes no file, shows nothing.
    virtual void end_sample_download() = 0;
};

}  // namespace app
