#pragma once
// The widgets of one parameter row in the parameters frame's grid: a caption
// (a label, a full-width message or the network menu) and a value (a
// read-only label, an entry or an option menu) bound to the row's text.

#include <QColor>
#include <QGridLayout>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "gui/RowView.hpp"

class QLineEdit;

namespace gui {

class ParametersFrameView;

class ParameterRowView : public RowView {
public:
    ParameterRowView(ParametersFrameView& frame, const RowViewSpec& spec);
    ~ParameterRowView() override;

    void place(int grid_row) override;
    void remove() override;
    void set_value_foreground(const QColor& colour) override;
    void set_value_background(const QColor& colour) override;
    void set_value_style(const std::string& style) override;
    void bind_value(ObservableValue& value) override;

    QWidget* caption() const { return caption_; }
    QWidget* value_widget() const { return value_widget_; }

private:
    void apply_look();

    ParametersFrameView& frame_;
    RowViewSpec::Caption caption_kind_;
    ValueWidget value_kind_;
    QPointer<QWidget> caption_;
    QPointer<QWidget> value_widget_;
    ObservableValue* bound_ = nullptr;
    int binding_ = -1;
    QColor foreground_;
    QColor background_;
    std::string style_;
};

}  // namespace gui
