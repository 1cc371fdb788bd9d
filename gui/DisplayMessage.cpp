/*
 * Builds a message row: the base gets no parameter and no view, then a view with a message caption
 * is made.
 */
#include "gui/DisplayMessage.hpp"

namespace gui {

DisplayMessage::DisplayMessage(ParametersFrame& top, std::string label, ValueWidget value_widget,
                               QColor focused_colour, std::optional<nfc::DiagParameter>)
    : DisplayParameter(top, std::move(label), value_widget, std::move(focused_colour), std::nullopt, NoView{}) {
    look_ = {};
    RowViewSpec spec;
    spec.caption = RowViewSpec::Caption::message;
    // The label was moved into the base, so its stored copy is read.
    spec.label = label_;
    make_view(spec);
}

}  // namespace gui
