/*
 * Declares the preset option row. It writes the chosen text unchanged, since it keeps
 * DisplayOption's record_value.
 */
#pragma once
// The preset row: "1", "2" or "3".

#include <array>

#include "gui/DisplayOption.hpp"

namespace gui {

class DisplayPreset : public DisplayOption {
public:
    static constexpr std::array<const char*, 3> option_list{"1", "2", "3"};

    DisplayPreset(ParametersFrame& top, std::string label, ValueWidget value_widget, QColor focused_colour,
                  std::optional<nfc::DiagParameter> parameter);
};

}  // namespace gui
