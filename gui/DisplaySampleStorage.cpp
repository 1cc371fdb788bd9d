/*
 * Builds the sample storage option menu from option_list with its own orig and modified styles. It
 * starts in the plain menu style until reset_value applies the orig style. The value widget
 * argument is ignored.
 */
#include "gui/DisplaySampleStorage.hpp"

namespace gui {

DisplaySampleStorage::DisplaySampleStorage(ParametersFrame& top, std::string label, ValueWidget,
                                           QColor focused_colour, std::optional<nfc::DiagParameter> parameter)
    : DisplayOption(top, std::move(label), std::move(focused_colour), parameter,
                    {option_list.begin(), option_list.end()}, "ParameterSampleOrig.TMenubutton",
                    "ParameterSampleMod.TMenubutton", "Parameter.TMenubutton") {}

}  // namespace gui
