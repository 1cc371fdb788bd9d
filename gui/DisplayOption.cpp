/*
 * A base for option-menu rows. The choices are fixed at construction, and each write upper-cases
 * the choice and switches the menu between its unmodified and modified styles. modified() passes
 * the choice through record_value, so a subclass can write a text other than the one shown.
 */
#include "gui/DisplayOption.hpp"

#include "gui/ParametersFrame.hpp"

namespace gui {

DisplayOption::DisplayOption(ParametersFrame& top, std::string label, QColor focused_colour,
                             std::optional<nfc::DiagParameter> parameter, std::vector<std::string> option_list,
                             std::string orig_style, std::string mod_style, std::string initial_style)
    : DisplayParameter(top, std::move(label), ValueWidget::option, std::move(focused_colour), parameter, NoView{}),
      orig_style_(std::move(orig_style)),
      mod_style_(std::move(mod_style)) {
    // Drops the label style the base constructor set for a non-entry widget, so make_view applies
    // only initial_style.
    look_ = {};
    look_.style = std::move(initial_style);
    RowViewSpec spec;
    spec.label = label_;
    spec.value_widget = ValueWidget::option;
    spec.value = &value_;
    spec.options = option_list;
    make_view(spec);
    // The menu starts on its first choice; the trace runs for it as for any write.
    value_.set(option_list.front());
}

void DisplayOption::reset_value() {
    orig_value_ = value_.get();
    // Null works because this trace ignores which value was written. Right after the snapshot the
    // choice equals it, so the orig style is applied.
    text_modified(nullptr);
}

void DisplayOption::text_modified(ObservableValue*) {
    const std::string upper = to_upper(value_.get());
    set_style(upper != to_upper(orig_value_) ? mod_style_ : orig_style_);
    value_.set(upper);
    top_.parameter_modified_callback();
}

void DisplayOption::show_widget(int row) {
    place(row);
    reset_value();
    focus();
}

std::vector<app::ParameterChange> DisplayOption::modified() const {
    if (!parameter_ || value_.get() == orig_value_) return {};
    return {app::ParameterChange{*parameter_, record_value(value_.get())}};
}

}  // namespace gui
