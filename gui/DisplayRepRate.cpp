/*
 * Ties a reporting rate row to its offset row. Focus, reset and hide are forwarded to the offset,
 * which is shown one grid row below. modified() yields a single record carrying both texts when
 * either has changed.
 */
#include "gui/DisplayRepRate.hpp"

namespace gui {

DisplayRepRate::DisplayRepRate(ParametersFrame& top, std::string label, ValueWidget value_widget,
                               QColor focused_colour, std::optional<nfc::DiagParameter> parameter,
                               DisplayParameter& offset)
    : DisplayParameter(top, std::move(label), value_widget, std::move(focused_colour), parameter), offset_(offset) {}

void DisplayRepRate::focus() {
    DisplayParameter::focus();
    offset_.focus();
}

void DisplayRepRate::reset_value() {
    DisplayParameter::reset_value();
    offset_.reset_value();
}

void DisplayRepRate::hide_widget() {
    DisplayParameter::hide_widget();
    offset_.hide_widget();
}

void DisplayRepRate::show_widget(int row) {
    place(row);
    reset_value();
    focus();
    // Placed at row + 1, so a rate at row 4 puts its offset at row 5.
    offset_.show_widget(row + 1);
}

std::vector<app::ParameterChange> DisplayRepRate::modified() const {
    if (!parameter_) return {};
    // An edited offset with an unchanged rate still sends both texts.
    if (value_.get() == orig_value_ && offset_.value().get() == offset_.orig_value()) return {};
    return {app::ParameterChange{*parameter_, app::RepRateOffset{value_.get(), offset_.value().get()}}};
}

}  // namespace gui
