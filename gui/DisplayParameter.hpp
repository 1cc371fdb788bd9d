#pragma once
// One row of the parameters frame: a caption and a value, read-only or
// editable, with edit tracking on its text. Every write of the text is turned
// into upper case, an entry whose text differs from the text it had when it
// was last shown turns orange, and the frame is told after every write.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ParameterTypes.hpp"
#include "gui/ObservableValue.hpp"
#include "gui/RowView.hpp"

namespace gui {

class ParametersFrame;

// The value widget's look, kept as data so that it can be checked without widgets.
struct RowLook {
    QColor foreground;  // invalid: the style's or the toolkit's
    QColor background;
    std::string style;
};

class DisplayParameter {
public:
    DisplayParameter(ParametersFrame& top, std::string label, ValueWidget value_widget, QColor focused_colour,
                     std::optional<nfc::DiagParameter> parameter);
    virtual ~DisplayParameter() = default;
    DisplayParameter(const DisplayParameter&) = delete;
    DisplayParameter& operator=(const DisplayParameter&) = delete;

    virtual void focus();
    virtual void unfocus() {}
    virtual void reset_value();
    // The write trace of the row's text; `written` is the value written.
    virtual void text_modified(ObservableValue* written);
    virtual void hide_widget();
    virtual void show_widget(int row);
    // The row's parameter change records; empty while it is not edited.
    virtual std::vector<app::ParameterChange> modified() const;

    const std::string& label() const { return label_; }
    ValueWidget value_widget() const { return value_widget_; }
    ObservableValue& value() { return value_; }
    const ObservableValue& value() const { return value_; }
    const std::string& orig_value() const { return orig_value_; }
    std::optional<nfc::DiagParameter> parameter() const { return parameter_; }
    const RowLook& look() const { return look_; }
    // The grid row the row is placed at; nothing while it is out of the grid.
    std::optional<int> grid_row() const { return grid_row_; }
    // The row's widgets; null without a view maker.
    RowView* view() const { return view_.get(); }

protected:
    struct NoView {};
    // For rows that build their own view after their values exist.
    DisplayParameter(ParametersFrame& top, std::string label, ValueWidget value_widget, QColor focused_colour,
                     std::optional<nfc::DiagParameter> parameter, NoView);
    void make_view(const RowViewSpec& spec);
    void place(int row);
    void set_foreground(const QColor& colour);
    void set_background(const QColor& colour);
    void set_style(const std::string& style);

    ParametersFrame& top_;
    std::string label_;
    ValueWidget value_widget_;
    ObservableValue value_;
    QColor focused_colour_;
    std::optional<nfc::DiagParameter> parameter_;
    std::string orig_value_;
    RowLook look_;
    std::optional<int> grid_row_;
    std::unique_ptr<RowView> view_;
};

}  // namespace gui
