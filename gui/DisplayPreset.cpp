/*
 * Builds the preset row as an option menu over option_list. It uses the preset orig and modified
 * styles and starts in the orig style. The value widget argument is ignored.
 */
#include "gui/DisplayPreset.hpp"

namespace gui {

DisplayPreset::DisplayPreset(ParametersFrame& top, std::string label, ValueWidget, QColor focused_colour,
                             std::optional<nfc::DiagParameter> parameter)
    : DisplayOption(top, std::move(label), std::move(focused_colour), parameter,
                    {option_list.begin(), option_list.end()}, "ParameterSampleOrigPreset.TMenubutton",
                    "ParameterSampleModPreset.TMenubutton", "ParameterSampleOrigPreset.TMenubutton") {}

}  // namespace gui
