/*
 * Builds the parameters frame's widget: a fixed-size grey frame with a two-column grid. It owns
 * the ParametersFrame logic and makes row widgets when that logic asks through make_row_view.
 * Widgets passed to bind_tab get this view as their event filter. A plain Tab on one of them is
 * consumed and sent to focus_next_widget, which walks the focus chain to the next visible, enabled
 * line edit.
 */
#include "gui/ParametersFrameView.hpp"

#include <QKeyEvent>
#include <QLineEdit>

#include "gui/ColourPalette.hpp"
#include "gui/ParameterRowView.hpp"

namespace gui {

ParametersFrameView::ParametersFrameView(QWidget* top, UpdateButtonControl& main_gui)
    : QFrame(top), grid_(new QGridLayout(this)), right_click_menu_(new gui::right_click_menu(top)) {
    setFixedSize(ParametersFrame::WIDTH, ParametersFrame::HEIGHT);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, ColourPalette::VALTRONE_GREY);
    setPalette(colours);
    grid_->setContentsMargins(20, 5, 20, 5);
    grid_->setHorizontalSpacing(40);
    grid_->setVerticalSpacing(6);
    grid_->setColumnStretch(0, 1);
    grid_->setColumnStretch(1, 1);
    // Made last, so grid_ and the right-click menu already exist when the frame asks this view,
    // its RowViewFactory, for row views.
    frame_ = std::make_unique<ParametersFrame>(main_gui, this);
}

ParametersFrameView::~ParametersFrameView() {
    // The rows' views first, while the widgets they hold still exist.
    frame_.reset();
}

std::unique_ptr<RowView> ParametersFrameView::make_row_view(const RowViewSpec& spec) {
    return std::make_unique<ParameterRowView>(*this, spec);
}

void ParametersFrameView::bind_tab(QWidget* widget) { widget->installEventFilter(this); }

void ParametersFrameView::focus_next_widget(QWidget* widget) {
    QWidget* next = widget->nextInFocusChain();
    // Stops on coming back round to `widget` or on a null link, so the search always ends.
    while (next && next != widget) {
        auto* entry = qobject_cast<QLineEdit*>(next);
        if (entry && entry->isVisible() && entry->isEnabled()) {
            entry->setFocus(Qt::TabFocusReason);
            return;
        }
        next = next->nextInFocusChain();
    }
}

bool ParametersFrameView::eventFilter(QObject* watched, QEvent* event) {
    // Only Tab with no modifier is taken; any modifier, and every other key, goes on to the
    // toolkit.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
        focus_next_widget(static_cast<QWidget*>(watched));
        // Consumed: the toolkit's own Tab handling would move the focus once more.
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

}  // namespace gui
