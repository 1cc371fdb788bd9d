#pragma once
// What the main window's frames and dialogs ask of the main window: the
// application's operations they start, and the root window they open in.

#include <string>
#include <vector>

#include "app/ParameterTypes.hpp"
#include "app/SampleDownloadControl.hpp"
#include "gui/ParametersFrame.hpp"

class QWidget;

namespace gui {

class MainGuiActions : public UpdateButtonControl {
public:
    // The root window: the logo and status frames are built in it, and the key manager opens over it.
    virtual QWidget* parent() const = 0;
    virtual bool run_command(const std::string& command, bool persistent) = 0;
    virtual void write_parameters(std::vector<app::ParameterChange> parameters) = 0;
    virtual bool set_login_active_key(const std::string& level, const std::string& key) = 0;
    // The parameters frame's edits now.
    virtual std::vector<app::ParameterChange> get_updated_parameters() = 0;
    virtual app::SampleDownloadControl& sample_download_manager() = 0;
};

}  // namespace gui
