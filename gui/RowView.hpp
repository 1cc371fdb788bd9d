#pragma once
// The widgets of one parameter row, as the row's logic drives them. The
// parameters frame makes them; without a maker (widget-free tests) a row has
// none and only keeps its look as data.

#include <QColor>

#include <memory>
#include <string>
#include <vector>

#include "gui/ObservableValue.hpp"

namespace gui {

enum class ValueWidget { label, entry, option };

// What a row asks its frame to build.
struct RowViewSpec {
    enum class Caption { label, message, chooser };
    Caption caption = Caption::label;
    std::string label;                  // caption text (message text for a message row)
    ValueWidget value_widget = ValueWidget::label;
    ObservableValue* value = nullptr;   // the text the value widget shows or edits
    std::vector<std::string> options;   // the option menu's choices
    ObservableValue* chooser = nullptr;  // the caption's choice (network menu)
    std::vector<std::string> chooser_options;
};

class RowView {
public:
    virtual ~RowView() = default;
    // Caption in column 0 and value in column 1 of `grid_row` (a message spans three columns).
    virtual void place(int grid_row) = 0;
    virtual void remove() = 0;
    // Invalid colour: the toolkit's default.
    virtual void set_value_foreground(const QColor& colour) = 0;
    virtual void set_value_background(const QColor& colour) = 0;
    virtual void set_value_style(const std::string& style) = 0;
    // The value widget now shows and edits `value`.
    virtual void bind_value(ObservableValue& value) = 0;
};

class RowViewFactory {
public:
    virtual ~RowViewFactory() = default;
    virtual std::unique_ptr<RowView> make_row_view(const RowViewSpec& spec) = 0;
};

}  // namespace gui
