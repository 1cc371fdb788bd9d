#pragma once
// The reporting rate row, which carries the reporting offset row below it:
// the two texts travel to the node as one REPRATE_OFFSET record.

#include "gui/DisplayParameter.hpp"

namespace gui {

class DisplayRepRate : public DisplayParameter {
public:
    DisplayRepRate(ParametersFrame& top, std::string label, ValueWidget value_widget, QColor focused_colour,
                   std::optional<nfc::DiagParameter> parameter, DisplayParameter& offset);

    void focus() override;
    void reset_value() override;
    void hide_widget() override;
    void show_widget(int row) override;
    std::vector<app::ParameterChange> modified() const override;

    DisplayParameter& offset() { return offset_; }

private:
    DisplayParameter& offset_;
};

}  // namespace gui
