/*
 * Implements the base row. The row's text lives in an observable value whose write trace
 * upper-cases it, recolours an entry and tells the frame. Every look change is mirrored into
 * RowLook, so the look is kept even when no view exists. show_widget places the row, snapshots its
 * text as the reference and applies the focus colour. modified() compares the text with that
 * reference.
 */
#include "gui/DisplayParameter.hpp"

#include "gui/ColourPalette.hpp"
#include "gui/ParametersFrame.hpp"

namespace gui {

DisplayParameter::DisplayParameter(ParametersFrame& top, std::string label, ValueWidget value_widget,
                                   QColor focused_colour, std::optional<nfc::DiagParameter> parameter,
                                   NoView)
    : top_(top),
      label_(std::move(label)),
      value_widget_(value_widget),
      focused_colour_(std::move(focused_colour)),
      parameter_(parameter) {
    // Installed in both constructors, so rows that build their own view still track writes.
    value_.trace_add([this](ObservableValue& written) { text_modified(&written); });
    // Entries get a grey background; labels and menus get a label style instead.
    if (value_widget_ == ValueWidget::entry) {
        look_.background = ColourPalette::VALTRONE_GREY;
    } else {
        look_.style = "ParameterValue.TLabel";
    }
}

DisplayParameter::DisplayParameter(ParametersFrame& top, std::string label, ValueWidget value_widget,
                                   QColor focused_colour, std::optional<nfc::DiagParameter> parameter)
    : DisplayParameter(top, std::move(label), value_widget, std::move(focused_colour), parameter, NoView{}) {
    RowViewSpec spec;
    spec.label = label_;
    spec.value_widget = value_widget_;
    spec.value = &value_;
    make_view(spec);
}

void DisplayParameter::make_view(const RowViewSpec& spec) {
    view_ = top_.make_row_view(spec);
    // The frame may make no view; setters then only update look_.
    if (!view_) return;
    if (!look_.style.empty()) view_->set_value_style(look_.style);
    if (look_.background.isValid()) view_->set_value_background(look_.background);
}

void DisplayParameter::place(int row) {
    grid_row_ = row;
    if (view_) view_->place(row);
}

void DisplayParameter::set_foreground(const QColor& colour) {
    look_.foreground = colour;
    if (view_) view_->set_value_foreground(colour);
}

void DisplayParameter::set_background(const QColor& colour) {
    look_.background = colour;
    if (view_) view_->set_value_background(colour);
}

void DisplayParameter::set_style(const std::string& style) {
    look_.style = style;
    if (view_) view_->set_value_style(style);
}

void DisplayParameter::focus() {
    if (value_widget_ == ValueWidget::label) {
        set_foreground(focused_colour_);
    } else if (value_widget_ == ValueWidget::entry) {
        set_background(ColourPalette::WHITE);
    }
}

void DisplayParameter::reset_value() {
    orig_value_ = value_.get();
    // Only entries are recoloured here; a label keeps the focused colour set by focus().
    if (value_widget_ == ValueWidget::entry) set_foreground(ColourPalette::VALTRONE_GREY);
}

void DisplayParameter::text_modified(ObservableValue*) {
    const std::string upper = to_upper(value_.get());
    if (value_widget_ == ValueWidget::entry) {
        // The comparison ignores case: with a reference of "ab1", the text "AB1" stays grey, and
        // "AB2" turns orange.
        set_foreground(upper != to_upper(orig_value_) ? ColourPalette::ORANGE : ColourPalette::VALTRONE_GREY);
    }
    value_.set(upper);
    top_.parameter_modified_callback();
}

void DisplayParameter::hide_widget() {
    grid_row_.reset();
    if (view_) view_->remove();
}

void DisplayParameter::show_widget(int row) {
    // A row without a caption keeps its grid row free (for the offset row).
    if (label_.empty()) return;
    place(row);
    reset_value();
    focus();
}

std::vector<app::ParameterChange> DisplayParameter::modified() const {
    // Rows without a parameter never report. The comparison is exact, but traced writes are
    // already upper case.
    if (!parameter_ || value_.get() == orig_value_) return {};
    return {app::ParameterChange{*parameter_, value_.get()}};
}

}  // namespace gui
