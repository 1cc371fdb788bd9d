#pragma once
// A row whose value is picked from a fixed list in an option menu: the
// menu's text turns orange while the choice differs from the text it had
// when the row was last shown.

#include <string_view>

#include "gui/DisplayParameter.hpp"

namespace gui {

class DisplayOption : public DisplayParameter {
public:
    void focus() override {}
    void reset_value() override;
    void text_modified(ObservableValue* written) override;
    void show_widget(int row) override;
    std::vector<app::ParameterChange> modified() const override;

protected:
    DisplayOption(ParametersFrame& top, std::string label, QColor focused_colour,
                  std::optional<nfc::DiagParameter> parameter, std::vector<std::string> option_list,
                  std::string orig_style, std::string mod_style, std::string initial_style);
    // The record's value for the text chosen.
    virtual std::string record_value(const std::string& text) const { return text; }

private:
    std::string orig_style_;
    std::string mod_style_;
};

}  // namespace gui
