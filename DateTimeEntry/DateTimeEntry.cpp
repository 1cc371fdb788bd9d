/*
 * Builds a line edit that pops up a frameless calendar popup with a time field and OK and Cancel
 * buttons, and keeps three values in step: the shown text, date_ as the last valid date read from
 * it, and datetime_ as the value stored on OK. Opening the popup copies the text's date into the
 * calendar and the stored time into the time field. OK runs the future-time check, stores the
 * calendar day at the typed time and rewrites the text; Cancel only hides the popup. An
 * application-wide focusChanged watch uses focus_out_action to decide whether focus leaving the
 * popup closes it or is pulled back. State flags use a string form in which a leading "!" clears a
 * flag.
 */
#include "DateTimeEntry/DateTimeEntry.hpp"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <stdexcept>

namespace datetimeentry {

namespace {

const QString kDefaultPattern = QStringLiteral("dd/mm/yyyy");
// Computed once during static initialization, so every entry built without a date-time starts from
// this same moment, not from the moment it was built.
const QDateTime kModuleLoadTime = local_now();

bool inside(const QWidget* ancestor, const QWidget* w) {
    // A null widget counts as outside, so a focus change to no widget is treated as leaving.
    return w && (w == ancestor || ancestor->isAncestorOf(w));
}

// Widths here are counted in advances of '0' in the widget's current font.
int char_width(const QWidget* w) { return w->fontMetrics().horizontalAdvance(QLatin1Char('0')); }

}  // namespace

QDateTime local_now() {
    const QDateTime now = QDateTime::currentDateTime();
    return wall_clock(now.date(), now.time());
}

const QDateTime& module_load_time() { return kModuleLoadTime; }

FocusOutAction focus_out_action(bool application_has_focus, bool grab_in_force, QPoint pointer, QRect drop_down,
                                bool arrow_active) {
    // When a widget of the application takes the focus, the popup closes; the pointer and arrow
    // tests apply only when the focus went to no widget.
    if (application_has_focus) return FocusOutAction::close;
    if (grab_in_force) {
        const int xc = drop_down.x(), yc = drop_down.y();
        // Inclusive on every edge: for a popup at (100, 200) sized 300 by 250, the pointer at
        // (400, 450) is within and (401, 450) is not.
        const bool within = xc <= pointer.x() && pointer.x() <= xc + drop_down.width() && yc <= pointer.y() &&
                            pointer.y() <= yc + drop_down.height();
        return within ? FocusOutAction::refocus : FocusOutAction::close;
    }
    // Without a grab, the only deciding factor is whether the arrow is hovered, that is, whether
    // its active flag is set.
    return arrow_active ? FocusOutAction::refocus : FocusOutAction::close;
}

// An empty Clock falls back to local_now, so clock_ can always be called. A given date-time is
// reduced to its wall-clock fields whatever its zone spec. The pattern is parsed in the
// initializer list, so a bad pattern throws before any child widget is built.
DateTimeEntry::DateTimeEntry(QWidget* parent, std::optional<QDateTime> datetime, std::optional<StartEnd> start_end,
                             const Options& options, Clock clock, Modality modality)
    : QLineEdit(parent),
      clock_(clock ? std::move(clock) : Clock(local_now)),
      modality_(std::move(modality)),
      datetime_(datetime ? wall_clock(datetime->date(), datetime->time()) : module_load_time()),
      start_end_(start_end),
      pattern_(options.date_pattern.value_or(kDefaultPattern)) {
    // The entry's own options.
    if (options.font) setFont(*options.font);
    cursor_ = options.cursor.value_or(Qt::IBeamCursor);
    setCursor(cursor_);

    // The look of a combobox: an arrow at the right of the text.
    arrow_ = new QToolButton(this);
    arrow_->setArrowType(Qt::DownArrow);
    arrow_->setAutoRaise(true);
    arrow_->setFocusPolicy(Qt::NoFocus);
    arrow_->setCursor(Qt::ArrowCursor);
    arrow_->installEventFilter(this);
    // A press on the arrow takes the same path as a left press on the text.
    connect(arrow_, &QToolButton::pressed, this, [this] { press_on(true); });

    build_drop_down(options);
    build_button_box();

    // The connection is kept so that the destructor can cut it before the popup is deleted.
    focus_watch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (inside(main_frame_, old) && !inside(main_frame_, now)) focus_left_drop_down(now);
    });

    // The first date: the given day, or today; an impossible day gives today.
    const QDate today = clock_().date();
    const QDate first(options.year.value_or(today.year()), options.month.value_or(today.month()),
                      options.day.value_or(today.day()));
    // An impossible combination, such as day 31 with month 2, falls back to today as a whole, not
    // field by field.
    date_ = first.isValid() ? first : today;
    select_in_calendar(date_);

    // At construction the state is applied as given: the cursor stays the entry's own.
    if (options.state) {
        setEnabled(*options.state != EntryState::disabled);
        set_read_only(*options.state == EntryState::readonly);
    }
    if (options.width) width_chars_ = *options.width;
    apply_width();
    // The time part is read from the time field, which build_drop_down has already filled from
    // datetime_.
    set_text(date_text(date_) + QLatin1Char(' ') + time_entry_->text());
}

DateTimeEntry::~DateTimeEntry() {
    // The drop-down goes first, while this entry is whole: its destruction moves the focus.
    disconnect(focus_watch_);
    // Cutting the calendar's connections keeps selectionChanged from reaching on_select during
    // teardown.
    calendar_->disconnect(this);
    delete top_cal_;
}

void DateTimeEntry::build_drop_down(const Options& options) {
    // A popup: it takes keyboard input and closes on a press outside it; that
    // press is not passed on, so a press on the entry only closes it.
    top_cal_ = new QFrame(this, Qt::Popup | Qt::FramelessWindowHint);
    top_cal_->setAttribute(Qt::WA_NoMouseReplay);
    top_cal_->setAttribute(Qt::WA_X11NetWmWindowTypeDropDownMenu);
    top_cal_->setFrameShape(QFrame::StyledPanel);
    auto* outer = new QVBoxLayout(top_cal_);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    main_frame_ = new QFrame(top_cal_);
    auto* main_layout = new QVBoxLayout(main_frame_);
    main_layout->setContentsMargins(0, 0, 0, 0);
    main_layout->setSpacing(0);
    calendar_ = new QCalendarWidget(main_frame_);
    calendar_->setSelectionMode(QCalendarWidget::SingleSelection);
    calendar_->setGridVisible(true);
    if (options.font) calendar_->setFont(*options.font);
    if (options.calendar_cursor) calendar_->setCursor(*options.calendar_cursor);
    if (options.locale) calendar_->setLocale(*options.locale);
    // Only a given bound replaces the calendar's current bound; the other keeps its value.
    if (options.mindate || options.maxdate) {
        calendar_->setDateRange(options.mindate.value_or(calendar_->minimumDate()),
                                options.maxdate.value_or(calendar_->maximumDate()));
    }
    main_layout->addWidget(calendar_);

    time_frame_ = new QFrame(main_frame_);
    auto* time_layout = new QHBoxLayout(time_frame_);
    time_layout->setContentsMargins(0, 2, 0, 2);
    time_entry_ = new QLineEdit(time_frame_);
    time_entry_->setFont(font());
    // Sized for 20 '0' characters plus 8 pixels, independent of the entry's width setting.
    time_entry_->setFixedWidth(char_width(time_entry_) * 20 + 8);
    time_entry_->installEventFilter(this);
    time_layout->addWidget(time_entry_);
    time_layout->addStretch(1);
    main_layout->addWidget(time_frame_);
    // Relies on datetime_, which the initializer list has already set.
    set_time();

    outer->addWidget(main_frame_);
    // selecting_ separates selections made by code from those made by the user: only the user's
    // selections reach on_select and the signal.
    connect(calendar_, &QCalendarWidget::selectionChanged, this, [this] {
        if (!selecting_) on_select();
    });
}

void DateTimeEntry::build_button_box() {
    auto* box = new QFrame(top_cal_);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(10);
    ok_button_ = new QPushButton(QStringLiteral("OK"), box);
    cancel_button_ = new QPushButton(QStringLiteral("Cancel"), box);
    for (QPushButton* b : {ok_button_, cancel_button_}) {
        // A press on a button must not take the focus out of the calendar.
        b->setFocusPolicy(Qt::NoFocus);
        b->setMinimumWidth(char_width(b) * 10 + 12);
        layout->addWidget(b);
    }
    ok_button_->setDefault(true);
    layout->addStretch(1);
    connect(ok_button_, &QPushButton::clicked, this, [this] { ok(); });
    connect(cancel_button_, &QPushButton::clicked, this, [this] { cancel(); });
    top_cal_->layout()->addWidget(box);
}

// ---- Values ---------------------------------------------------------------------------------------------------------

void DateTimeEntry::set_datetime(const QDateTime& datetime) {
    // Only the text changes; datetime_ keeps its value.
    set_text(date_text(datetime.date()) + QLatin1Char(' ') + format_time_hms(datetime.time()));
}

QDate DateTimeEntry::get_date() {
    // validate_date may first rewrite the text with date_, so the parse below normally succeeds;
    // value_or(date_) covers any other case.
    validate_date();
    return pattern_.parse(text()).value_or(date_);
}

void DateTimeEntry::set_date(const QDate& date) {
    // The text then holds the date alone, with no time part, and the check may clamp it to the
    // calendar's range.
    set_text(date_text(date));
    validate_date();
}

void DateTimeEntry::set_date(const QString& text) {
    const auto date = pattern_.parse(text);
    // The text is read with the entry's current pattern.
    if (!date) throw std::invalid_argument("'" + text.toStdString() + "' is not a valid date.");
    set_text(date_text(*date));
    validate_date();
}

std::optional<QTime> DateTimeEntry::get_time() {
    // The check runs first and may show its message and hide the popup; only a passing time is
    // parsed again.
    if (!validate_time()) return std::nullopt;
    return parse_time_hms(time_entry_->text());
}

void DateTimeEntry::update_datetime() {
    const auto time = get_time();
    if (!time) return;
    // The day is the calendar's selection, not the date in the entry's text.
    datetime_ = wall_clock(calendar_->selectedDate(), *time);
}

void DateTimeEntry::set_time() {
    time_entry_->setText(format_time_hms(datetime_.time()));
    // Black also clears the red that ok sets on a refused time.
    set_time_colour(Qt::black);
}

void DateTimeEntry::set_text(const QString& text) {
    // For a read-only entry, readonly is cleared around setText and then set again through
    // state(); the configure calls inside state() leave cursor_ at Qt::ArrowCursor afterwards.
    if (isReadOnly()) {
        state({QStringLiteral("!readonly")});
        setText(text);
        state({QStringLiteral("readonly")});
    } else {
        setText(text);
    }
}

void DateTimeEntry::set_time_colour(const QColor& colour) {
    QPalette palette = time_entry_->palette();
    palette.setColor(QPalette::Text, colour);
    time_entry_->setPalette(palette);
}

void DateTimeEntry::select_in_calendar(const QDate& date) {
    // While selecting_ is set, the selectionChanged handler does nothing, so this selection emits
    // no date_entry_selected.
    selecting_ = true;
    calendar_->setSelectedDate(date);
    // The page follows the selection as read back from the calendar after it was set.
    calendar_->setCurrentPage(calendar_->selectedDate().year(), calendar_->selectedDate().month());
    selecting_ = false;
}

void DateTimeEntry::on_select() {
    const QDate day = calendar_->selectedDate();
    if (!day.isValid()) return;
    date_ = day;
    // The entry's text does not change here; only date_ does.
    emit date_entry_selected();
}

// ---- Drop-down and buttons -----------------------------------------------------------------------------------------

bool DateTimeEntry::is_dropped_down() const { return top_cal_->isVisible(); }

void DateTimeEntry::drop_down(bool update_datetime) {
    // A second call while the popup is shown hides it, so drop_down works as a toggle.
    if (is_dropped_down()) {
        top_cal_->hide();
        return;
    }
    // The text is checked first, so an unreadable or out-of-range date is replaced before get_date
    // reads it below.
    validate_date();
    const QPoint corner = mapToGlobal(QPoint(0, height()));
    // The popup stays on top only when the window holding the entry does.
    top_cal_->setWindowFlag(Qt::WindowStaysOnTopHint, window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // The size is settled before the move, so the popup's top left lands at the entry's bottom
    // left.
    top_cal_->adjustSize();
    top_cal_->move(corner);  // no adjustment at the screen's edges
    top_cal_->show();
    calendar_->setFocus(Qt::PopupFocusReason);
    // With false, as ok passes after a refused time, the typed time and the calendar day stay as
    // they are for correction.
    if (update_datetime) {
        set_time();
        select_in_calendar(get_date());
    }
}

void DateTimeEntry::ok() {
    // The check may have hidden the popup to show its message, so the popup is shown again without
    // a refresh, keeping the typed values.
    if (!validate_time()) {
        set_time_colour(Qt::red);
        if (!is_dropped_down()) drop_down(false);
        return;
    }
    // update_datetime runs validate_time again, so a passing time is checked twice against the
    // clock.
    update_datetime();
    close();
    // The text is rewritten from the newly stored value, after the popup has closed.
    set_datetime(datetime_);
}

void DateTimeEntry::cancel() { close(); }

void DateTimeEntry::close() {
    top_cal_->hide();
    if (!isReadOnly()) setFocus(Qt::OtherFocusReason);
}

void DateTimeEntry::focus_left_drop_down(QWidget* now_focused) {
    // An injected grab test takes the place of Qt's active-modal-widget check.
    const bool grab = modality_.grab_in_force ? modality_.grab_in_force() : QApplication::activeModalWidget() != nullptr;
    // top_cal_ is a top-level popup, so pos() is in screen coordinates, as is QCursor::pos().
    const QRect area(top_cal_->pos(), top_cal_->size());
    if (focus_out_action(now_focused != nullptr, grab, QCursor::pos(), area, flags_.contains(QStringLiteral("active"))) ==
        FocusOutAction::refocus) {
        calendar_->setFocus(Qt::OtherFocusReason);
        return;
    }
    top_cal_->hide();
    // Clears the pressed flag that press_on set.
    state({QStringLiteral("!pressed")});
}

// ---- Checks ------------------------------------------------------------------------------------------------------------

bool DateTimeEntry::validate_time() {
    const auto time = parse_time_hms(time_entry_->text());
    // An unreadable time, or an entry without a StartEnd role, returns false with no message.
    if (!time || !start_end_) return false;
    const QDateTime chosen = wall_clock(calendar_->selectedDate(), *time);
    // A time equal to the present passes; only a strictly later moment leads to the message.
    if (chosen <= clock_()) return true;
    const QString message = *start_end_ == StartEnd::start
                                ? QStringLiteral("Start time is in the future, please select a valid start date and time")
                                : QStringLiteral("End time is in the future, please select a valid end date and time");
    // The box takes the focus: the drop-down is withdrawn while it is open.
    top_cal_->hide();
    if (modality_.show_error) {
        modality_.show_error(this, QStringLiteral("Error"), message);
    } else {
        QMessageBox::critical(this, QStringLiteral("Error"), message);
    }
    return false;
}

bool DateTimeEntry::validate_date() {
    const auto parsed = pattern_.parse(text());
    if (!parsed) {
        set_text(date_text(date_));
        return false;
    }
    QDate checked = *parsed;
    // The date is clamped: with a minimum of 2020-01-01, "15/06/2019" makes date_ 2020-01-01,
    // rewrites the text and returns false.
    if (checked < calendar_->minimumDate()) checked = calendar_->minimumDate();
    if (checked > calendar_->maximumDate()) checked = calendar_->maximumDate();
    date_ = checked;
    if (checked != *parsed) {
        set_text(date_text(date_));
        return false;
    }
    return true;
}

// ---- Options and state -----------------------------------------------------------------------------------------------

void DateTimeEntry::configure(const Options& options) {
    // The new pattern is read first, so that a bad one changes nothing.
    std::optional<DatePattern> pattern;
    if (options.date_pattern) pattern.emplace(*options.date_pattern);

    if (options.cursor) cursor_ = *options.cursor;
    std::optional<Qt::CursorShape> cursor = options.cursor;
    // Switching to read-only with no cursor given replaces the default I-beam with the arrow; any
    // other cursor_ is kept.
    if (options.state == EntryState::readonly && cursor_ == Qt::IBeamCursor && !options.cursor) {
        cursor = cursor_ = Qt::ArrowCursor;
    }
    // set_read_only below applies cursor_ again, so the cursor set here survives the change to
    // read-only.
    if (cursor) setCursor(*cursor);
    if (options.state) {
        setEnabled(*options.state != EntryState::disabled);
        set_read_only(*options.state == EntryState::readonly);
    }
    if (options.width) {
        width_chars_ = *options.width;
        apply_width();
    }
    if (options.font) {
        setFont(*options.font);
        calendar_->setFont(*options.font);
        // A new font changes the width of '0', so the size hint is asked for again.
        apply_width();
    }
    if (options.calendar_cursor) calendar_->setCursor(*options.calendar_cursor);
    if (options.locale) calendar_->setLocale(*options.locale);
    if (options.mindate || options.maxdate) {
        calendar_->setDateRange(options.mindate.value_or(calendar_->minimumDate()),
                                options.maxdate.value_or(calendar_->maximumDate()));
    }
    // The new pattern is assigned only after every other option has been applied.
    if (pattern) pattern_ = *pattern;
    // The text is rebuilt from date_, so any typed but unchecked text is dropped.
    if (options.date_pattern || options.locale) set_text(date_text(date_));
}

Qt::CursorShape DateTimeEntry::calendar_cursor() const { return calendar_->cursor().shape(); }
QFont DateTimeEntry::calendar_font() const { return calendar_->font(); }

QStringList DateTimeEntry::state() const {
    QStringList out;
    if (!isEnabled()) out << QStringLiteral("disabled");
    if (isReadOnly()) out << QStringLiteral("readonly");
    for (const QString& flag : {QStringLiteral("pressed"), QStringLiteral("active")})
        if (flags_.contains(flag)) out << flag;
    return out;
}

QStringList DateTimeEntry::state(const QStringList& flags) {
    const auto has = [&](const char* flag) { return flags.contains(QLatin1String(flag)); };
    // The cursor is set before the flags are applied, so set_read_only in the loop uses the new
    // cursor_; a list holding both setting and clearing flags takes the setting branch.
    if (has("disabled") || has("readonly")) {
        Options o;
        o.cursor = Qt::ArrowCursor;
        configure(o);
    } else if (has("!disabled") || has("!readonly")) {
        Options o;
        o.cursor = Qt::IBeamCursor;
        configure(o);
    }
    QStringList changed;
    for (const QString& raw : flags) {
        const bool clear = raw.startsWith(QLatin1Char('!'));
        const QString flag = clear ? raw.mid(1) : raw;
        // Each flag is tested against the current state, so a flag already in force is skipped and
        // not reported: state({"pressed"}) twice gives {"!pressed"} and then an empty list.
        const bool before = state().contains(flag);
        if (before == !clear) continue;
        if (flag == QLatin1String("disabled")) {
            // Here clear means "!disabled", which enables the entry.
            setEnabled(clear);
        } else if (flag == QLatin1String("readonly")) {
            set_read_only(!clear);
        } else if (clear) {
            flags_.remove(flag);
        } else {
            flags_.insert(flag);
        }
        // A set flag is reported with "!" and a cleared one without it, so passing the result back
        // to state undoes the changes.
        changed << (clear ? flag : QLatin1Char('!') + flag);
    }
    return changed;
}

// ---- Events ----------------------------------------------------------------------------------------------------------

void DateTimeEntry::press_on(bool arrow_or_text) {
    // A disabled entry ignores presses.
    if (!isEnabled() || !arrow_or_text) return;
    state({QStringLiteral("pressed")});
    // When the popup is already shown, drop_down hides it instead.
    drop_down(true);
}

void DateTimeEntry::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) press_on(true);
    // The base handler still runs, so the click also places the text cursor.
    QLineEdit::mousePressEvent(event);
}

// A second click soon after the drop-down closed comes as a double-click: it is a press all the same.
void DateTimeEntry::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        press_on(true);
        return;
    }
    QLineEdit::mouseDoubleClickEvent(event);
}

void DateTimeEntry::keyPressEvent(QKeyEvent* event) {
    // OK and Cancel by key; the event goes on to the window holding the entry.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        ok();
        event->ignore();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        cancel();
        event->ignore();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void DateTimeEntry::focusOutEvent(QFocusEvent* event) {
    // Losing the focus reverts an unreadable text to the last valid date, or clamps the date to
    // the range.
    validate_date();
    QLineEdit::focusOutEvent(event);
}

void DateTimeEntry::leaveEvent(QEvent* event) {
    // Leaving the entry clears the arrow's hover flag.
    state({QStringLiteral("!active")});
    QLineEdit::leaveEvent(event);
}

void DateTimeEntry::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    // The arrow is a square inside the frame: with a height of 24 and a frame width of 2, the side
    // is 20 and the arrow sits at x = width - 22.
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    const int side = height() - 2 * frame;
    arrow_->setGeometry(width() - frame - side, frame, side, side);
    // A right margin the size of the arrow keeps the text from running under it.
    setTextMargins(0, 0, side, 0);
}

QSize DateTimeEntry::sizeHint() const {
    QSize hint = QLineEdit::sizeHint();
    // Room for width_chars_ digits plus a square arrow of the line's height: with '0' at 7 pixels,
    // 20 characters and a height of 24, the hint is 140 + 24 + 8 = 172.
    hint.setWidth(char_width(this) * width_chars_ + hint.height() + 8);
    return hint;
}

// Only asks the layout to query sizeHint again; the width comes from sizeHint.
void DateTimeEntry::apply_width() { updateGeometry(); }

void DateTimeEntry::set_read_only(bool read_only) {
    setReadOnly(read_only);
    setCursor(cursor_);
}

bool DateTimeEntry::eventFilter(QObject* watched, QEvent* event) {
    if (watched == time_entry_ && event->type() == QEvent::MouseButtonPress) {
        // A click clears the red of a refused time; the click goes on.
        set_time_colour(Qt::black);
    } else if (watched == arrow_ && isEnabled()) {
        // Hovering the enabled arrow sets the active flag, which focus_out_action reads as
        // arrow_active.
        if (event->type() == QEvent::Enter) state({QStringLiteral("active")});
        if (event->type() == QEvent::Leave) state({QStringLiteral("!active")});
    }
    // Every event is passed on to the base filter, including those handled above.
    return QLineEdit::eventFilter(watched, event);
}

}  // namespace datetimeentry
