/*
 * Builds one parameter row's caption and value widgets as hidden children of the parameters frame,
 * styles them with Qt style sheets picked by style names, and keeps the value widget in step with
 * an ObservableValue. place() puts the widgets into the frame's grid and shows them; remove()
 * takes them out and hides them but leaves them to the frame. For an entry the link runs both
 * ways: writes to the value reach the widget through a binding, and the user's edits write the
 * value. The set_value_* calls store a colour or a style name and rebuild the style sheet.
 */
#include "gui/ParameterRowView.hpp"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>

#include "gui/ColourPalette.hpp"
#include "gui/ParametersFrameView.hpp"

namespace gui {

namespace {

struct StyleLook {
    QColor foreground;
    QColor background;
    bool bold;
};

// The named styles of the rows' value widgets and menus.
StyleLook style_look(const std::string& style) {
    // Any name not listed, the empty one included, falls through to the last look: white on grey,
    // normal weight.
    if (style == "ParameterSampleOrig.TMenubutton" || style == "ParameterSampleOrigPreset.TMenubutton") {
        return {ColourPalette::VALTRONE_GREY, ColourPalette::WHITE, false};
    }
    if (style == "ParameterSampleMod.TMenubutton" || style == "ParameterSampleModPreset.TMenubutton") {
        return {ColourPalette::ORANGE, ColourPalette::WHITE, false};
    }
    if (style == "Parameter.TMenubutton" || style == "Parameter.TLabel" || style == "FirstLabel.TLabel") {
        return {ColourPalette::WHITE, ColourPalette::VALTRONE_GREY, true};
    }
    return {ColourPalette::WHITE, ColourPalette::VALTRONE_GREY, false};  // "ParameterValue.TLabel"
}

// A colour left invalid (a default QColor) adds no color or background-color rule, so the widget
// keeps the one it inherits. Tool buttons also get padding and a menu indicator placed at the
// right centre.
QString sheet(const char* type, const QColor& fg, const QColor& bg, bool bold) {
    QString text = QStringLiteral("%1 { border: 0px; font-family: \"%2\"; font-size: 12pt; font-weight: %3;")
                       .arg(QLatin1String(type), DEFAULT_FONT, bold ? QStringLiteral("bold") : QStringLiteral("normal"));
    if (fg.isValid()) text += QStringLiteral(" color: %1;").arg(fg.name());
    if (bg.isValid()) text += QStringLiteral(" background-color: %1;").arg(bg.name());
    if (QLatin1String(type) == QLatin1String("QToolButton")) text += QStringLiteral(" padding: 2px 6px;");
    text += QStringLiteral(" }");
    if (QLatin1String(type) == QLatin1String("QToolButton")) {
        text += QStringLiteral(" QToolButton::menu-indicator { subcontrol-position: right center; }");
    }
    return text;
}

// A width of `count` characters of the rows' font, as the toolkit counts them.
int chars(bool bold, int count) { return QFontMetrics(default_font(12, bold)).horizontalAdvance(QLatin1Char('0')) * count; }

// An option menu whose text starts at its left edge: a tool button centres its
// text, which leaves a caption that is a menu to the right of the labelled ones.
class CaptionMenu : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    // Draws the button with its text removed, then draws the text left-aligned in the area short
    // of the menu indicator's width, so the text cannot run under the arrow.
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        const QString text = option.text;
        option.text.clear();
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
        const QRect area = rect().adjusted(0, 0, -style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, this), 0);
        style()->drawItemText(&painter, area, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(), text,
                              QPalette::ButtonText);
    }
};

// Each menu action writes its option into value. The button's own text is not set here; it follows
// the value through a binding that the caller makes. InstantPopup opens the menu on a plain click.
QToolButton* option_menu(QWidget* parent, const std::vector<std::string>& options, ObservableValue* value,
                         bool caption = false) {
    QToolButton* button = caption ? new CaptionMenu(parent) : new QToolButton(parent);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* menu = new QMenu(button);
    for (const std::string& option : options) {
        QAction* action = menu->addAction(QString::fromStdString(option));
        QObject::connect(action, &QAction::triggered, button, [value, option] { value->set(option); });
    }
    button->setMenu(menu);
    return button;
}

}  // namespace

ParameterRowView::ParameterRowView(ParametersFrameView& frame, const RowViewSpec& spec)
    : frame_(frame), caption_kind_(spec.caption), value_kind_(spec.value_widget) {
    QWidget* parent = &frame_;
    const QString label = QString::fromStdString(spec.label);
    switch (spec.caption) {
        case RowViewSpec::Caption::label:
        case RowViewSpec::Caption::message: {
            auto* caption = new QLabel(label, parent);
            const bool message = spec.caption == RowViewSpec::Caption::message;
            caption->setStyleSheet(sheet("QLabel", ColourPalette::WHITE, ColourPalette::VALTRONE_GREY, true));
            // Message captions get 52 characters of width and label captions 18, each character
            // being the width of a bold '0' in the 12-point font.
            caption->setMinimumWidth(chars(true, message ? 52 : 18));
            caption_ = caption;
            break;
        }
        case RowViewSpec::Caption::chooser: {
            auto* chooser = option_menu(parent, spec.chooser_options, spec.chooser, true);
            const StyleLook look = style_look("Parameter.TMenubutton");
            // Its text starts in the captions' column, as the other rows' captions do.
            chooser->setStyleSheet(sheet("QToolButton", look.foreground, look.background, look.bold) +
                                   QStringLiteral(" QToolButton { padding-left: 0px; }"));
            // Set from the current value now, then kept in step by the binding; the QPointer guard
            // makes that binding do nothing once the button is deleted.
            chooser->setText(QString::fromStdString(spec.chooser->get()));
            QPointer<QToolButton> guard(chooser);
            spec.chooser->bind([guard](const std::string& text) {
                if (guard) guard->setText(QString::fromStdString(text));
            });
            caption_ = chooser;
            break;
        }
    }
    caption_->hide();
    // A message row, or a spec without a value, stops here with value_widget_ null, which place()
    // and apply_look() allow for.
    if (spec.caption == RowViewSpec::Caption::message || !spec.value) return;

    switch (spec.value_widget) {
        case ValueWidget::label: {
            auto* value = new QLabel(parent);
            value->setMinimumWidth(chars(false, 34));
            value_widget_ = value;
            break;
        }
        case ValueWidget::entry: {
            auto* entry = new QLineEdit(parent);
            entry->setFrame(false);
            entry->setMinimumWidth(chars(false, 34));
            frame_.right_click_menu().attach(entry);
            value_widget_ = entry;
            break;
        }
        case ValueWidget::option:
            value_widget_ = option_menu(parent, spec.options, spec.value);
            break;
    }
    value_widget_->hide();
    frame_.bind_tab(value_widget_);
    // Binding and look are applied last, once the value widget exists. With no colours and an
    // empty style name, labels and menus start white on grey, and entries get no colour rules.
    bind_value(*spec.value);
    apply_look();
}

ParameterRowView::~ParameterRowView() {
    // The widgets belong to the frame; the row's values die with the row.
    remove();
}

void ParameterRowView::bind_value(ObservableValue& value) {
    // Rebinding first drops the binding to the previous value, so a row follows only one value at
    // a time.
    if (bound_) bound_->unbind(binding_);
    bound_ = &value;
    QPointer<QWidget> guard(value_widget_);
    const ValueWidget kind = value_kind_;
    auto show = [guard, kind](const std::string& text) {
        if (!guard) return;
        const QString shown = QString::fromStdString(text);
        if (kind == ValueWidget::entry) {
            auto* entry = static_cast<QLineEdit*>(guard.data());
            // Equal text returns early, so a write that came from the user's own typing does not
            // reset the cursor.
            if (entry->text() == shown) return;
            // Rewriting the text (upper case) keeps the cursor where it was.
            const int cursor = entry->cursorPosition();
            entry->setText(shown);
            // Example: the user types "abc" with the cursor at 3 and a trace makes the text "ABC".
            // setText moves the cursor to the end, and it is put back to 3; a text shorter than
            // the old cursor position clamps it to the new length.
            entry->setCursorPosition(std::min<int>(cursor, int(shown.size())));
        } else if (kind == ValueWidget::label) {
            static_cast<QLabel*>(guard.data())->setText(shown);
        } else {
            static_cast<QToolButton*>(guard.data())->setText(shown);
        }
    };
    binding_ = value.bind(show);
    show(value.get());
    if (auto* entry = qobject_cast<QLineEdit*>(value_widget_.data())) {
        // Every earlier textEdited connection of the entry is dropped first, so after a rebind the
        // user's edits reach only the new value. A null value widget, or one that is not an entry,
        // skips this.
        QObject::disconnect(entry, &QLineEdit::textEdited, nullptr, nullptr);
        ObservableValue* target = &value;
        QObject::connect(entry, &QLineEdit::textEdited, entry, [target](const QString& text) {
            target->set(text.toStdString());
        });
    }
}

// A message caption spans three columns; other rows put the caption in column 0 and the value, if
// any, in column 1.
void ParameterRowView::place(int grid_row) {
    QGridLayout& grid = frame_.grid();
    if (caption_kind_ == RowViewSpec::Caption::message) {
        grid.addWidget(caption_, grid_row, 0, 1, 3, Qt::AlignLeft | Qt::AlignVCenter);
        caption_->show();
        return;
    }
    grid.addWidget(caption_, grid_row, 0, Qt::AlignLeft | Qt::AlignVCenter);
    caption_->show();
    if (value_widget_) {
        grid.addWidget(value_widget_, grid_row, 1, Qt::AlignLeft | Qt::AlignVCenter);
        value_widget_->show();
    }
}

void ParameterRowView::remove() {
    for (QWidget* widget : {caption_.data(), value_widget_.data()}) {
        if (!widget) continue;
        frame_.grid().removeWidget(widget);
        widget->hide();
    }
}

void ParameterRowView::set_value_foreground(const QColor& colour) {
    foreground_ = colour;
    apply_look();
}

void ParameterRowView::set_value_background(const QColor& colour) {
    background_ = colour;
    apply_look();
}

void ParameterRowView::set_value_style(const std::string& style) {
    style_ = style;
    apply_look();
}

// Entries use only the stored colours. Labels take the stored foreground if one is set, else the
// style's, and always the style's background and weight; e.g. an orange foreground with style ""
// gives orange on grey, normal weight. Option menus use the style alone.
void ParameterRowView::apply_look() {
    if (!value_widget_) return;
    switch (value_kind_) {
        case ValueWidget::entry:
            value_widget_->setStyleSheet(sheet("QLineEdit", foreground_, background_, false));
            break;
        case ValueWidget::label: {
            const StyleLook look = style_look(style_);
            value_widget_->setStyleSheet(sheet("QLabel", foreground_.isValid() ? foreground_ : look.foreground,
                                               look.background, look.bold));
            break;
        }
        case ValueWidget::option: {
            const StyleLook look = style_look(style_);
            value_widget_->setStyleSheet(sheet("QToolButton", look.foreground, look.background, look.bold));
            break;
        }
    }
}

}  // namespace gui
