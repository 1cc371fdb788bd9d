#pragma once
// The parameters frame's widget: a 670 x 300 grey frame whose grid holds the
// rows' widgets. It owns the frame's logic (ParametersFrame) and builds the
// rows' widgets for it; Tab in a value widget moves to the next entry.

#include <QFrame>
#include <QGridLayout>
#include <memory>

#include "gui/ParametersFrame.hpp"
#include "gui/RowView.hpp"
#include "gui/right_click_menu.hpp"

namespace gui {

class ParametersFrameView : public QFrame, public RowViewFactory {
    Q_OBJECT

public:
    ParametersFrameView(QWidget* top, UpdateButtonControl& main_gui);
    ~ParametersFrameView() override;

    ParametersFrame& frame() { return *frame_; }
    QGridLayout& grid() { return *grid_; }
    gui::right_click_menu& right_click_menu() { return *right_click_menu_; }

    std::unique_ptr<RowView> make_row_view(const RowViewSpec& spec) override;
    // Tab on `widget` runs focus_next_widget.
    void bind_tab(QWidget* widget);
    // Gives the focus to the next entry after `widget` in the focus order;
    // after one round without an entry the focus stays where it is.
    void focus_next_widget(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QGridLayout* grid_;
    gui::right_click_menu* right_click_menu_;
    std::unique_ptr<ParametersFrame> frame_;
};

}  // namespace gui
