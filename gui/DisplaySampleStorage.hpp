#pragma once
// The sample storage row: "ENABLED" or "DISABLED", written as "1" or "0".

#include <array>

#include "gui/DisplayOption.hpp"

namespace gui {

class DisplaySampleStorage : public DisplayOption {
public:
    static constexpr std::array<const char*, 2> option_list{"ENABLED", "DISABLED"};

    DisplaySampleStorage(ParametersFrame& top, std::string label, ValueWidget value_widget,
                         QColor focused_colour, std::optional<nfc::DiagParameter> parameter);

protected:
    std::string record_value(const std::string& text) const override { return text == "ENABLED" ? "1" : "0"; }
};

}  // namespace gui
