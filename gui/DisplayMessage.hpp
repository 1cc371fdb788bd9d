#pragma once
// A full-width bold message across the frame, with no value.

#include "gui/DisplayParameter.hpp"

namespace gui {

class DisplayMessage : public DisplayParameter {
public:
    DisplayMessage(ParametersFrame& top, std::string label, ValueWidget value_widget, QColor focused_colour,
                   std::optional<nfc::DiagParameter> parameter);

    void focus() override {}
    void reset_value() override {}
    void text_modified(ObservableValue*) override {}
    void show_widget(int row) override { place(row); }
    std::vector<app::ParameterChange> modified() const override { return {}; }
};

}  // namespace gui
