#pragma once
// A one-line entry showing a date and a time of day ("<date> HH:MM:SS") that
// drops down a month calendar, a time field and OK and Cancel. The value it
// holds changes only on an OK whose time passes the check against the present.
//
// Date-times here are wall-clock fields without a zone: they are held in
// QDateTime values of spec Qt::UTC only so that no zone rule (a summer-time
// gap) alters them. A caller that wants the fields taken as UTC uses them as
// they stand.

#include <QCalendarWidget>
#include <QDateTime>
#include <QFrame>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QToolButton>
#include <functional>
#include <optional>

#include "DateTimeEntry/DatePattern.hpp"

namespace datetimeentry {

// The wall-clock fields of a date and a time.
inline QDateTime wall_clock(const QDate& date, const QTime& time) { return QDateTime(date, time, Qt::UTC); }
// The local date and time now, as wall-clock fields.
QDateTime local_now();
// The local date and time when the program was loaded: the default start of
// every entry built without one.
const QDateTime& module_load_time();

// Tells the present local wall-clock time (tests give a fixed one).
using Clock = std::function<QDateTime()>;

// Which end of a period the entry holds; it picks the future-time message.
enum class StartEnd { start, end };

enum class EntryState { normal, readonly, disabled };

// How the entry meets the modal dialogs of the program it lives in: whether
// one holds the grab now, and how its error box is run. An unset part falls
// back on Qt's own modality.
struct Modality {
    std::function<bool()> grab_in_force;
    std::function<void(QWidget* owner, const QString& title, const QString& text)> show_error;
};

// What the focus leaving the drop-down does.
enum class FocusOutAction { close, refocus };
// `pointer` and `drop_down` in screen pixels; the right and bottom edges count
// as inside (x <= xc + w), one pixel beyond them as outside.
FocusOutAction focus_out_action(bool application_has_focus, bool grab_in_force, QPoint pointer, QRect drop_down,
                                bool arrow_active);

class DateTimeEntry : public QLineEdit {
    Q_OBJECT

public:
    // Every field is optional; absent ones keep their value (their default at construction).
    struct Options {
        std::optional<QString> date_pattern;  // default "dd/mm/yyyy"
        std::optional<QLocale> locale;
        std::optional<QFont> font;  // the entry, the calendar and, at construction, the time field
        std::optional<Qt::CursorShape> cursor;           // over the text; default I-beam
        std::optional<Qt::CursorShape> calendar_cursor;  // over the calendar
        std::optional<EntryState> state;
        std::optional<int> width;  // in characters; default 20
        std::optional<QDate> mindate, maxdate;
        // Construction only: the first date shown (each defaults to today's).
        std::optional<int> year, month, day;
    };

    // `datetime` defaults to module_load_time(). Throws std::invalid_argument
    // for a date pattern it cannot read.
    explicit DateTimeEntry(QWidget* parent = nullptr, std::optional<QDateTime> datetime = std::nullopt,
                           std::optional<StartEnd> start_end = std::nullopt, const Options& options = {},
                           Clock clock = {}, Modality modality = {});
    ~DateTimeEntry() override;

    // ---- Values -----------------------------------------------------------------
    // The stored value: changes only on a successful OK.
    QDateTime get_datetime() const { return datetime_; }
    // Shows a date-time without storing it.
    void set_datetime(const QDateTime& datetime);
    // Runs the date-text check, then the date read from the text.
    QDate get_date();
    // Writes the date alone and checks it; a date-time gives its date.
    void set_date(const QDate& date);
    void set_date(const QDateTime& datetime) { set_date(datetime.date()); }
    // A date text; throws std::invalid_argument("'<text>' is not a valid date.") when unreadable.
    void set_date(const QString& text);
    // Runs the time check (which may show its message); the time field's time when it passes.
    std::optional<QTime> get_time();
    // The calendar's day at the time field's time; only after a passing check.
    void update_datetime();

    // ---- Drop-down and buttons ----------------------------------------------------
    // Shows the drop-down below the entry, or withdraws it when shown.
    // `update_datetime`: refresh the time field and the calendar from the stored value.
    void drop_down(bool update_datetime = true);
    bool is_dropped_down() const;
    void ok();
    void cancel();
    // Withdraws the drop-down; gives the entry the focus unless it is read-only.
    void close();

    // ---- Checks ----------------------------------------------------------------------
    // The calendar's day at the typed time must not be later than the present.
    bool validate_time();
    // The text must hold a date in the calendar's range; if not, the last valid date replaces it.
    bool validate_date();

    // ---- Options and state --------------------------------------------------------
    void configure(const Options& options);
    Qt::CursorShape entry_cursor() const { return cursor_; }
    Qt::CursorShape calendar_cursor() const;
    QFont calendar_font() const;
    QString date_pattern() const { return pattern_.pattern(); }
    // The flags now set: "disabled", "readonly", "pressed", "active".
    QStringList state() const;
    // Applies flags ("disabled", "!readonly", "pressed", ...); answers the flags
    // that changed, each in the form that undoes the change.
    QStringList state(const QStringList& flags);

    // ---- Parts, for the dialog and tests ----------------------------------------------
    QCalendarWidget* calendar() const { return calendar_; }
    QLineEdit* time_entry() const { return time_entry_; }
    QWidget* drop_down_window() const { return top_cal_; }
    QToolButton* arrow() const { return arrow_; }
    QPushButton* ok_button() const { return ok_button_; }
    QPushButton* cancel_button() const { return cancel_button_; }
    std::optional<StartEnd> start_end() const { return start_end_; }
    // Runs the focus rule as when the focus leaves the drop-down's calendar and time field.
    void focus_left_drop_down(QWidget* now_focused);

signals:
    // A day was chosen in the calendar (the text changes only on OK).
    void date_entry_selected();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    QSize sizeHint() const override;

private:
    void build_drop_down(const Options& options);
    void build_button_box();
    void set_time();  // the stored time into the time field, in black
    void set_text(const QString& text);
    void select_in_calendar(const QDate& date);
    void on_select();
    void set_time_colour(const QColor& colour);
    void press_on(bool arrow_or_text);
    void apply_width();
    // QLineEdit puts its own cursor back when read-only changes: the entry's is kept.
    void set_read_only(bool read_only);
    QString date_text(const QDate& date) const { return pattern_.format(date); }

    Clock clock_;
    Modality modality_;
    Qt::CursorShape cursor_ = Qt::IBeamCursor;
    QDateTime datetime_;
    std::optional<StartEnd> start_end_;
    DatePattern pattern_;
    int width_chars_ = 20;
    QSet<QString> flags_;  // "pressed" and "active"; the others live on the widget
    bool selecting_ = false;
    QMetaObject::Connection focus_watch_;

    QToolButton* arrow_ = nullptr;
    QFrame* top_cal_ = nullptr;
    QFrame* main_frame_ = nullptr;
    QCalendarWidget* calendar_ = nullptr;
    QFrame* time_frame_ = nullptr;
    QLineEdit* time_entry_ = nullptr;
    QPushButton* ok_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    QDate date_;  // the last valid date
};

}  // namespace datetimeentry
