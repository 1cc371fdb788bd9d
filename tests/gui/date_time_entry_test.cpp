// The date and time entry: its texts, the time check against a fixed present,
// what OK and Cancel store, the date-text check, options and cursor rules.
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "DateTimeEntry/DatePattern.hpp"
#include "DateTimeEntry/DateTimeEntry.hpp"
#include "gui_test_support.hpp"

namespace {

using datetimeentry::DatePattern;
using datetimeentry::DateTimeEntry;
using datetimeentry::EntryState;
using datetimeentry::FocusOutAction;
using datetimeentry::StartEnd;
using datetimeentry::wall_clock;
using guitest::MessageBoxCloser;

// A fixed present is handed to each entry through guitest::fixed_clock, so today's text and the
// future checks do not depend on the wall clock. kNow at noon leaves room for times on either
// side.
const QDate kToday(2026, 6, 15);
const QTime kNow(12, 0, 0);

// Wraps parse_time_hms so the cases can be written as plain C strings.
std::optional<QTime> t(const char* text) { return datetimeentry::parse_time_hms(QString::fromLatin1(text)); }

TEST(TimeText, OneOrTwoDigitsInRangeAndNothingAround) {
    EXPECT_EQ(t("7:5:3"), QTime(7, 5, 3));
    EXPECT_EQ(t("23:59:59"), QTime(23, 59, 59));
    EXPECT_EQ(t("00:00:00"), QTime(0, 0, 0));
    // The refused texts pin the rules. There must be exactly three fields of one or two digits
    // each, hours 0 to 23 and minutes and seconds 0 to 59, with no space, sign or extra text on
    // either side.
    for (const char* bad : {"24:00:00", "12:60:00", "12:00:60", "12:00", " 12:00:00", "12:00:00 ", "", "123:00:00",
                            "12:00:00:00", "+1:00:00", "a:b:c", "12::00", "1 2:00:00", "１2:00:00"}) {
        EXPECT_EQ(t(bad), std::nullopt) << bad;
    }
}

TEST(DateText, PatternWritesDayMonthAndFullYear) {
    // Three y's write the whole year unpadded, so 2026 stays 2026 and 987 stays 987, while dd and
    // mm pad to two digits.
    const DatePattern dialog(QStringLiteral("dd/mm/yyy"));
    EXPECT_EQ(dialog.format(QDate(2026, 3, 5)), QStringLiteral("05/03/2026"));
    EXPECT_EQ(dialog.format(QDate(987, 12, 31)), QStringLiteral("31/12/987"));
    // Single d and m drop the padding and yy keeps only the last two digits of the year, so day 5,
    // month 3 of 2026 gives 5.3.26.
    EXPECT_EQ(DatePattern(QStringLiteral("d.m.yy")).format(QDate(2026, 3, 5)), QStringLiteral("5.3.26"));
    EXPECT_EQ(DatePattern(QStringLiteral("yyyy-mm-dd")).format(QDate(2026, 3, 5)), QStringLiteral("2026-03-05"));
}

TEST(DateText, ParserTakesTheLeadingDatePartInPatternOrder) {
    const DatePattern dialog(QStringLiteral("dd/mm/yyy"));
    // Text after the date is ignored once whitespace separates it, whether a space or a tab.
    EXPECT_EQ(dialog.parse(QStringLiteral("16/12/2026 10:00:00")), QDate(2026, 12, 16));
    EXPECT_EQ(dialog.parse(QStringLiteral("16/12/2026\t10")), QDate(2026, 12, 16));
    EXPECT_EQ(dialog.parse(QStringLiteral("5/3/2026")), QDate(2026, 3, 5));
    EXPECT_EQ(dialog.parse(QStringLiteral("5/3/26")), QDate(2026, 3, 5));  // two digits: this century
    EXPECT_EQ(DatePattern(QStringLiteral("yyyy-mm-dd")).parse(QStringLiteral("2026-03-05")), QDate(2026, 3, 5));
    // Numbers elsewhere in the text are no date: the date leads, and the time after it is no part of it.
    for (const char* bad : {"16/12", "31/02/2026", "00/01/2026", "01/13/2026", "abc", "", "29/02/2025",
                            "1/1/0", "99999999999/1/2026", "abc 12/05/2024", " 12/05/2024", "1/2 10:00:00",
                            "12/05/2024x", "12-05-2024", "12/05/20245", "12/05"}) {
        // Each bad text shows one rule. All three fields are needed, the day must exist in that
        // month and year, and nothing may come before the date. The separator must be the
        // pattern's, and no field may run on into more digits or letters.
        EXPECT_EQ(dialog.parse(QString::fromLatin1(bad)), std::nullopt) << bad;
    }
    // The leap day is accepted in a leap year, where the non-leap one above was refused.
    EXPECT_EQ(dialog.parse(QStringLiteral("29/02/2024")), QDate(2024, 2, 29));
}

TEST(DateText, UnreadablePatternsAreRefused) {
    for (const char* bad : {"dd/mm", "dd/mm/yyyy/dd", "dd/mmm/yyyy", "hh/mm/yyyy", "", "ddd/mm/yy"}) {
        // A pattern needs exactly one day, one month and one year field built from d, m and y,
        // with at most two d's and two m's. Anything else throws at construction.
        EXPECT_THROW(DatePattern{QString::fromLatin1(bad)}, std::invalid_argument) << bad;
    }
}

TEST(FocusRule, ClosesUnlessThePointerIsOnTheDropDownOrTheArrow) {
    // QRect::right() is 149 here, but the cases show the rule counts x + w = 150 and y + h = 240
    // as inside, one pixel past the rectangle's own edges.
    const QRect drop(100, 200, 50, 40);  // xc=100, yc=200, w=50, h=40
    struct Case {
        bool has_focus, grab;
        QPoint pointer;
        bool arrow_active;
        FocusOutAction expected;
    };
    // Reading the table: focus already on another widget closes at once. With a grab, the
    // pointer's place decides; without a grab, only the arrow's active flag decides.
    const Case cases[] = {
        {true, true, {120, 220}, true, FocusOutAction::close},  // another widget took the focus
        {false, true, {120, 220}, false, FocusOutAction::refocus},
        {false, true, {150, 220}, false, FocusOutAction::refocus},  // x = xc + w counts as inside
        {false, true, {151, 220}, false, FocusOutAction::close},
        {false, true, {100, 240}, false, FocusOutAction::refocus},  // y = yc + h
        {false, true, {100, 241}, false, FocusOutAction::close},
        {false, true, {99, 220}, false, FocusOutAction::close},
        {false, false, {120, 220}, true, FocusOutAction::refocus},  // no grab: the arrow decides
        {false, false, {120, 220}, false, FocusOutAction::close},
    };
    for (const auto& c : cases) {
        // The pointer is printed so that a failing row can be told apart.
        EXPECT_EQ(datetimeentry::focus_out_action(c.has_focus, c.grab, c.pointer, drop, c.arrow_active), c.expected)
            << c.pointer.x() << "," << c.pointer.y();
    }
}

// An entry as the download dialog builds it, at a fixed present.
std::unique_ptr<DateTimeEntry> dialog_entry(std::optional<StartEnd> start_end, QDateTime first,
                                            QDate today = kToday, QTime now = kNow) {
    // The pattern and font match the download dialog's; the time field later keeps this 10-point
    // size.
    DateTimeEntry::Options options;
    options.date_pattern = QStringLiteral("dd/mm/yyy");
    options.font = QFont(QStringLiteral("Verdana"), 10);
    // fixed_clock makes today and now the given values, so texts that show today are predictable.
    auto entry = std::make_unique<DateTimeEntry>(nullptr, first, start_end, options, guitest::fixed_clock(today, now));
    // Shown so that the geometry, focus and mouse tests act on a visible widget.
    entry->show();
    return entry;
}

TEST(DateTimeEntryText, FirstTextIsTodayAndTheGivenTime) {
    auto start = dialog_entry(StartEnd::start, wall_clock(kToday, QTime(0, 0)));
    // The first text joins today's date from the clock to the value's own time, written in full as
    // hh:mm:ss.
    EXPECT_EQ(start->text(), QStringLiteral("15/06/2026 00:00:00"));
    // The date shown is today's whatever the date of the value; the value is kept as given.
    auto other = dialog_entry(StartEnd::end, wall_clock(QDate(2020, 1, 2), QTime(9, 8, 7)));
    EXPECT_EQ(other->text(), QStringLiteral("15/06/2026 09:08:07"));
    EXPECT_EQ(other->get_datetime(), wall_clock(QDate(2020, 1, 2), QTime(9, 8, 7)));
    // The calendar opens on today as well, not on the value's date.
    EXPECT_EQ(other->calendar()->selectedDate(), kToday);
}

TEST(DateTimeEntryText, EntriesWithoutAValueStartFromTheSameLoadTime) {
    DateTimeEntry a;
    // The text shows whole seconds, so after a wait of over a second an entry that read the clock
    // would show a different time. Both must still hold module_load_time.
    QTest::qWait(1100);
    DateTimeEntry b;
    EXPECT_EQ(a.get_datetime(), b.get_datetime());
    EXPECT_EQ(a.get_datetime(), datetimeentry::module_load_time());
    EXPECT_TRUE(a.text().endsWith(datetimeentry::format_time_hms(datetimeentry::module_load_time().time())));
}

TEST(DateTimeEntryText, YearMonthAndDayPickTheFirstDateAndAnImpossibleOneGivesToday) {
    DateTimeEntry::Options options;
    options.date_pattern = QStringLiteral("dd/mm/yyy");
    options.year = 2024;
    options.month = 2;
    options.day = 29;
    DateTimeEntry leap(nullptr, wall_clock(kToday, kNow), StartEnd::start, options, guitest::fixed_clock(kToday, kNow));
    // The year, month and day options replace today in the first text; the time still comes from
    // the value.
    EXPECT_EQ(leap.text(), QStringLiteral("29/02/2024 12:00:00"));
    options.year = 2025;
    DateTimeEntry impossible(nullptr, wall_clock(kToday, kNow), StartEnd::start, options,
                             guitest::fixed_clock(kToday, kNow));
    // With 2025 the options name no real date, since that year has no leap day, so the text falls
    // back to today.
    EXPECT_EQ(impossible.text(), QStringLiteral("15/06/2026 12:00:00"));
}

struct TimeCheckCase {
    std::optional<StartEnd> start_end;
    QDate day;
    const char* time;
    bool passes;
    // A nullptr message means validate_time must pass or fail without showing any box.
    const char* message;  // the error box's text, or none
};

TEST(DateTimeEntryTimeCheck, FutureTimesAndUnreadableTextsAreRefused) {
    const char* start_text = "Start time is in the future, please select a valid start date and time";
    const char* end_text = "End time is in the future, please select a valid end date and time";
    const QDate yesterday = kToday.addDays(-1);
    // The present is kToday at 12:00:00. A time equal to it passes, one second later fails, and
    // the next day at midnight fails for an end too. Unreadable texts, and an entry with neither
    // start nor end, fail silently with no box.
    const TimeCheckCase cases[] = {
        {StartEnd::start, kToday, "12:01:00", false, start_text},
        {StartEnd::end, kToday, "12:01:00", false, end_text},
        {StartEnd::start, kToday, "12:00:01", false, start_text},
        {StartEnd::start, kToday, "12:00:00", true, nullptr},  // equal to the present passes
        {StartEnd::end, kToday, "11:59:59", true, nullptr},
        {StartEnd::start, yesterday, "23:59:59", true, nullptr},
        {StartEnd::end, kToday.addDays(1), "00:00:00", false, end_text},
        {StartEnd::start, kToday, "24:00:00", false, nullptr},
        {StartEnd::start, kToday, "12:60:00", false, nullptr},
        {StartEnd::end, kToday, " 12:00:00", false, nullptr},
        {StartEnd::end, kToday, "7:5:3", true, nullptr},
        {std::nullopt, yesterday, "10:00:00", false, nullptr},  // neither start nor end
    };
    for (const auto& c : cases) {
        // A fresh entry for each case, so no red colour or stored value carries over.
        auto entry = dialog_entry(c.start_end, wall_clock(kToday, QTime(0, 0)));
        entry->calendar()->setSelectedDate(c.day);
        entry->time_entry()->setText(QString::fromLatin1(c.time));
        // Made after the texts are set and before the check, so it records only the boxes
        // validate_time shows.
        MessageBoxCloser boxes;
        EXPECT_EQ(entry->validate_time(), c.passes) << c.time;
        if (c.message) {
            ASSERT_EQ(boxes.seen.size(), 1u) << c.time;
            EXPECT_EQ(boxes.seen[0].title, QStringLiteral("Error"));
            EXPECT_EQ(boxes.seen[0].text, QString::fromLatin1(c.message));
        } else {
            EXPECT_TRUE(boxes.seen.empty()) << c.time;
        }
    }
}

TEST(DateTimeEntryOk, APassingTimeIsStoredAndWrittenInFull) {
    auto entry = dialog_entry(StartEnd::start, wall_clock(kToday, QTime(0, 0)));
    entry->drop_down();
    ASSERT_TRUE(entry->is_dropped_down());
    entry->calendar()->setSelectedDate(QDate(2026, 6, 1));
    entry->time_entry()->setText(QStringLiteral("7:5:3"));
    // ok takes the date from the calendar and the time from the field, stores both, and closes the
    // drop-down. It then rewrites the text zero-padded, so 7:5:3 becomes 07:05:03.
    entry->ok();
    EXPECT_EQ(entry->get_datetime(), wall_clock(QDate(2026, 6, 1), QTime(7, 5, 3)));
    EXPECT_FALSE(entry->is_dropped_down());
    EXPECT_EQ(entry->text(), QStringLiteral("01/06/2026 07:05:03"));
}

TEST(DateTimeEntryOk, AFutureTimeTurnsRedKeepsTheDropDownAndStoresNothing) {
    for (const StartEnd which : {StartEnd::start, StartEnd::end}) {
        auto entry = dialog_entry(which, wall_clock(kToday, QTime(0, 0)));
        const QDateTime before = entry->get_datetime();
        entry->drop_down();
        entry->time_entry()->setText(QStringLiteral("12:01:00"));
        MessageBoxCloser boxes;
        // 12:01:00 is a minute past kNow on the calendar's day, which is still today, so both
        // start and end entries refuse it.
        entry->ok();
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0].text.startsWith(which == StartEnd::start ? QStringLiteral("Start")
                                                                           : QStringLiteral("End")),
                  true);
        EXPECT_TRUE(entry->is_dropped_down());
        EXPECT_EQ(entry->time_entry()->text(), QStringLiteral("12:01:00"));  // not refreshed
        EXPECT_EQ(entry->time_entry()->palette().color(QPalette::Text), QColor(Qt::red));
        // Nothing is stored, and the entry's text keeps the value from construction.
        EXPECT_EQ(entry->get_datetime(), before);
        EXPECT_EQ(entry->text(), QStringLiteral("15/06/2026 00:00:00"));

        // A click into the time field turns it black again.
        QTest::mouseClick(entry->time_entry(), Qt::LeftButton);
        EXPECT_EQ(entry->time_entry()->palette().color(QPalette::Text), QColor(Qt::black));
    }
}

TEST(DateTimeEntryOk, ReturnOnTheEntryRunsOkAlsoWithTheDropDownHidden) {
    auto entry = dialog_entry(StartEnd::start, wall_clock(kToday, QTime(0, 0)));
    entry->time_entry()->setText(QStringLiteral("24:00:00"));
    ASSERT_FALSE(entry->is_dropped_down());
    // Return runs ok even while the drop-down is hidden, and the unreadable time opens it so the
    // red field can be seen. No MessageBoxCloser is needed, since unreadable times raise no box.
    QTest::keyClick(entry.get(), Qt::Key_Return);
    EXPECT_TRUE(entry->is_dropped_down());
    EXPECT_EQ(entry->time_entry()->palette().color(QPalette::Text), QColor(Qt::red));
    EXPECT_EQ(entry->time_entry()->text(), QStringLiteral("24:00:00"));
}

TEST(DateTimeEntryOk, ATypedDateIsNotStoredOnlyTheCalendarsDay) {
    auto entry = dialog_entry(StartEnd::end, wall_clock(kToday, QTime(8, 0)));
    // The typed date differs from the calendar's day, which stays kToday.
    entry->setText(QStringLiteral("01/01/2026 08:00:00"));
    entry->time_entry()->setText(QStringLiteral("09:00:00"));
    QTest::keyClick(entry.get(), Qt::Key_Return);
    // Only the time field and the calendar make up the value; the typed entry text is overwritten.
    EXPECT_EQ(entry->get_datetime(), wall_clock(kToday, QTime(9, 0)));
    EXPECT_EQ(entry->text(), QStringLiteral("15/06/2026 09:00:00"));
}

TEST(DateTimeEntryCancel, LeavesTheValueAndTheNextOpeningShowsTheStoredTime) {
    auto entry = dialog_entry(StartEnd::start, wall_clock(kToday, QTime(6, 30)));
    entry->drop_down();
    entry->time_entry()->setText(QStringLiteral("01:02:03"));
    entry->calendar()->setSelectedDate(QDate(2026, 5, 1));
    // Escape cancels, dropping both the calendar and the time edits.
    QTest::keyClick(entry.get(), Qt::Key_Escape);
    EXPECT_FALSE(entry->is_dropped_down());
    EXPECT_EQ(entry->get_datetime(), wall_clock(kToday, QTime(6, 30)));
    EXPECT_EQ(entry->text(), QStringLiteral("15/06/2026 06:30:00"));

    // Reopening refreshes the field from the stored value and resets its colour.
    entry->drop_down();
    EXPECT_EQ(entry->time_entry()->text(), QStringLiteral("06:30:00"));
    EXPECT_EQ(entry->time_entry()->palette().color(QPalette::Text), QColor(Qt::black));
    EXPECT_EQ(entry->calendar()->selectedDate(), kToday);  // the entry's date, not the day chosen before
}

TEST(DateTimeEntryDropDown, OpensBelowTheEntryAndTogglesWithoutTakingValuesOver) {
    auto entry = dialog_entry(StartEnd::start, wall_clock(kToday, QTime(1, 2, 3)));
    // A left click on the text area opens the drop-down.
    QTest::mouseClick(entry.get(), Qt::LeftButton, {}, QPoint(5, entry->height() / 2));
    ASSERT_TRUE(entry->is_dropped_down());
    // The drop-down's top-left corner must sit at the entry's bottom-left corner in screen
    // coordinates.
    const QPoint corner = entry->mapToGlobal(QPoint(0, entry->height()));
    const QPoint at = entry->drop_down_window()->geometry().topLeft();
    EXPECT_EQ(at.x(), corner.x());
    EXPECT_EQ(at.y(), corner.y());
    EXPECT_TRUE(entry->state().contains(QStringLiteral("pressed")));
    // Focus lands in the calendar or, if it has one, in the calendar's own focused child.
    EXPECT_EQ(QApplication::focusWidget(), entry->calendar()->focusWidget() ? entry->calendar()->focusWidget()
                                                                             : entry->calendar());

    entry->time_entry()->setText(QStringLiteral("04:05:06"));
    // Closing without ok keeps the typed field text but stores nothing.
    entry->drop_down();  // a second press closes it
    EXPECT_FALSE(entry->is_dropped_down());
    EXPECT_EQ(entry->time_entry()->text(), QStringLiteral("04:05:06"));
    EXPECT_EQ(entry->get_datetime(), wall_clock(kToday, QTime(1, 2, 3)));
}

// A click soon after a click that closed the drop-down arrives as a double-click.
TEST(DateTimeEntryDropDown, ASecondQuickClickOpensItAgain) {
    auto entry = dialog_entry(StartEnd::start, wall_clock(kToday, QTime(1, 2, 3)));
    entry->show();
    const QPoint on_text(5, entry->height() / 2);
    QTest::mouseClick(entry.get(), Qt::LeftButton, {}, on_text);
    ASSERT_TRUE(entry->is_dropped_down());
    // Closing through drop_down stands in for the press of the second click.
    entry->drop_down();  // the press that closes it
    ASSERT_FALSE(entry->is_dropped_down());
    // Sent straight to the entry, so the platform's double-click interval plays no part.
    QMouseEvent second(QEvent::MouseButtonDblClick, QPointF(on_text), QPointF(entry->mapToGlobal(on_text)),
                       Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(entry.get(), &second);
    EXPECT_TRUE(entry->is_dropped_down());
    // A line edit selects a word on a double-click by default; the entry must not.
    EXPECT_EQ(entry->selectedText(), QString());  // no word selected instead
}

TEST(DateTimeEntryDropDown, ChoosingADayAnnouncesItButChangesNoText) {
    auto entry = dialog_entry(StartEnd::start, wall_clock(kToday, QTime(0, 0)));
    entry->drop_down();
    // The spy is attached before the date changes, so the single emission is counted.
    QSignalSpy chosen(entry.get(), &DateTimeEntry::date_entry_selected);
    entry->calendar()->setSelectedDate(QDate(2026, 6, 3));
    EXPECT_EQ(chosen.count(), 1);
    EXPECT_TRUE(entry->is_dropped_down());
    EXPECT_EQ(entry->text(), QStringLiteral("15/06/2026 00:00:00"));
    // The day reaches the text through OK only.
    entry->ok();
    EXPECT_EQ(entry->text(), QStringLiteral("03/06/2026 00:00:00"));
}

TEST(DateTimeEntryDropDown, ReadOnlyOpensOnAPressDisabledIgnoresIt) {
    DateTimeEntry::Options readonly;
    readonly.state = EntryState::readonly;
    DateTimeEntry ro(nullptr, wall_clock(kToday, kNow), StartEnd::start, readonly, guitest::fixed_clock(kToday, kNow));
    ro.show();
    QTest::mouseClick(&ro, Qt::LeftButton, {}, QPoint(5, ro.height() / 2));
    EXPECT_TRUE(ro.is_dropped_down());
    // A read-only entry still opens on a press; cancel closes it again before the next entry is
    // built.
    ro.cancel();

    DateTimeEntry::Options disabled;
    disabled.state = EntryState::disabled;
    DateTimeEntry off(nullptr, wall_clock(kToday, kNow), StartEnd::start, disabled,
                      guitest::fixed_clock(kToday, kNow));
    off.show();
    // A disabled entry ignores the press and does not take the pressed flag.
    QTest::mouseClick(&off, Qt::LeftButton, {}, QPoint(5, off.height() / 2));
    EXPECT_FALSE(off.is_dropped_down());
    EXPECT_FALSE(off.state().contains(QStringLiteral("pressed")));
}

TEST(DateTimeEntryDropDown, FocusGoingToAnotherWidgetClosesAndClearsPressed) {
    QWidget window;
    // Parented to window, which owns both widgets and deletes them at the end of the test.
    auto* entry = new DateTimeEntry(&window, wall_clock(kToday, QTime(0, 0)), StartEnd::start, {},
                                    guitest::fixed_clock(kToday, kNow));
    auto* other = new QLineEdit(&window);
    other->move(0, 100);
    window.show();
    // pressed is set by hand, as a press would set it, so the test can see it cleared.
    entry->state({QStringLiteral("pressed")});
    entry->drop_down();
    entry->time_entry()->setText(QStringLiteral("03:00:00"));
    // Called directly with the widget that would take the focus, without moving the real focus.
    entry->focus_left_drop_down(other);
    EXPECT_FALSE(entry->is_dropped_down());
    EXPECT_FALSE(entry->state().contains(QStringLiteral("pressed")));
    EXPECT_EQ(entry->get_datetime(), wall_clock(kToday, QTime(0, 0)));
}

TEST(DateTimeEntryDateCheck, AnImpossibleDateFallsBackToTheLastValidOne) {
    auto entry = dialog_entry(StartEnd::start, wall_clock(kToday, QTime(0, 0)));
    // This day does not exist, so the text is replaced by the last valid date alone, without a
    // time. The stored value is untouched.
    entry->setText(QStringLiteral("31/02/2026 00:00:00"));
    EXPECT_FALSE(entry->validate_date());
    EXPECT_EQ(entry->text(), QStringLiteral("15/06/2026"));
    EXPECT_EQ(entry->get_datetime(), wall_clock(kToday, QTime(0, 0)));

    entry->setText(QStringLiteral("02/03/2026 00:00:00"));
    EXPECT_TRUE(entry->validate_date());
    EXPECT_EQ(entry->text(), QStringLiteral("02/03/2026 00:00:00"));  // a valid text is left alone
    entry->setText(QStringLiteral("garbage"));
    EXPECT_FALSE(entry->validate_date());
    // 02/03/2026 became the last valid date when its check passed, so garbage falls back to it and
    // not to kToday.
    EXPECT_EQ(entry->text(), QStringLiteral("02/03/2026"));  // the last valid date, not the first
}

TEST(DateTimeEntryDateCheck, RunsWhenTheFocusLeaves) {
    QWidget window;
    auto* entry = new DateTimeEntry(&window, wall_clock(kToday, QTime(0, 0)), StartEnd::start, {},
                                    guitest::fixed_clock(kToday, kNow));
    auto* other = new QLineEdit(&window);
    other->move(0, 100);
    window.show();
    // The window must be active for setFocus to move the keyboard focus.
    QApplication::setActiveWindow(&window);
    entry->setFocus();
    entry->setText(QStringLiteral("99/99/2026"));
    other->setFocus();
    // Lets the focus-out event run, which performs the date check.
    guitest::pump();
    EXPECT_EQ(entry->text(), QStringLiteral("15/06/2026"));
}

TEST(DateTimeEntryDateCheck, DatesOutsideTheRangeAreClamped) {
    DateTimeEntry::Options options;
    options.mindate = QDate(2026, 1, 1);
    DateTimeEntry entry(nullptr, wall_clock(kToday, kNow), StartEnd::start, options,
                        guitest::fixed_clock(kToday, kNow));
    entry.setText(QStringLiteral("05/05/2025 10:00:00"));
    // A readable date before mindate fails the check and is raised to mindate, which also becomes
    // get_date's answer.
    EXPECT_FALSE(entry.validate_date());
    EXPECT_EQ(entry.text(), QStringLiteral("01/01/2026"));
    EXPECT_EQ(entry.get_date(), QDate(2026, 1, 1));
}

TEST(DateTimeEntryValues, SettersWriteTheTextOnly) {
    auto entry = dialog_entry(StartEnd::start, wall_clock(kToday, QTime(0, 0)));
    // Setters change only the text; the stored value moves only through ok.
    entry->set_datetime(wall_clock(QDate(2026, 1, 2), QTime(3, 4, 5)));
    EXPECT_EQ(entry->text(), QStringLiteral("02/01/2026 03:04:05"));
    EXPECT_EQ(entry->get_datetime(), wall_clock(kToday, QTime(0, 0)));

    entry->set_date(QDate(2026, 2, 3));
    EXPECT_EQ(entry->text(), QStringLiteral("03/02/2026"));
    // A date string is parsed with the pattern and rewritten in it, so 4/5/2026 becomes
    // 04/05/2026.
    entry->set_date(QStringLiteral("4/5/2026"));
    EXPECT_EQ(entry->text(), QStringLiteral("04/05/2026"));
    try {
        entry->set_date(QStringLiteral("abc"));
        FAIL() << "no error";
    } catch (const std::invalid_argument& e) {
        // The message quotes the text as given, and the entry's text is left as it was.
        EXPECT_STREQ(e.what(), "'abc' is not a valid date.");
    }
    EXPECT_EQ(entry->text(), QStringLiteral("04/05/2026"));
    entry->set_date(wall_clock(QDate(2026, 3, 4), QTime(5, 6, 7)));  // a date-time gives its date alone
    EXPECT_EQ(entry->text(), QStringLiteral("04/03/2026"));
    EXPECT_EQ(entry->get_datetime(), wall_clock(kToday, QTime(0, 0)));
}

TEST(DateTimeEntryOptions, DatePatternRewritesTheDateAlone) {
    auto entry = dialog_entry(StartEnd::start, wall_clock(kToday, QTime(1, 0)));
    DateTimeEntry::Options o;
    o.date_pattern = QStringLiteral("yyyy-mm-dd");
    // Changing the pattern leaves only the date, in the new format; the time part is dropped from
    // the text but not from the value.
    entry->configure(o);
    EXPECT_EQ(entry->text(), QStringLiteral("2026-06-15"));
    EXPECT_EQ(entry->date_pattern(), QStringLiteral("yyyy-mm-dd"));
    EXPECT_EQ(entry->get_datetime(), wall_clock(kToday, QTime(1, 0)));

    o.date_pattern = QStringLiteral("qq");
    // An unreadable pattern throws, and the old one stays in effect.
    EXPECT_THROW(entry->configure(o), std::invalid_argument);
    EXPECT_EQ(entry->date_pattern(), QStringLiteral("yyyy-mm-dd"));
}

TEST(DateTimeEntryOptions, FontReachesEntryAndCalendarNotTheTimeFieldAfterConstruction) {
    auto entry = dialog_entry(StartEnd::start, wall_clock(kToday, QTime(1, 0)));
    EXPECT_EQ(entry->time_entry()->font().family(), entry->font().family());
    DateTimeEntry::Options o;
    o.font = QFont(QStringLiteral("Courier"), 17);
    entry->configure(o);
    EXPECT_EQ(entry->font().pointSize(), 17);
    EXPECT_EQ(entry->calendar_font().pointSize(), 17);
    // The time field keeps the 10-point size it got at construction from dialog_entry.
    EXPECT_EQ(entry->time_entry()->font().pointSize(), 10);
}

// Each step checks the cursor the widget shows, not only the one the entry tracks.
TEST(DateTimeEntryOptions, CursorFollowsReadOnlyAndDisabledAsTheRulesSay) {
    using Cursor = Qt::CursorShape;
    auto entry = dialog_entry(StartEnd::start, wall_clock(kToday, QTime(1, 0)));
    const auto shown = [&] {
        EXPECT_EQ(entry->cursor().shape(), entry->entry_cursor()) << "shown and tracked cursors differ";
        return entry->cursor().shape();
    };
    EXPECT_EQ(shown(), Qt::IBeamCursor);
    const auto configure_state = [&](EntryState s, std::optional<Cursor> cursor = std::nullopt) {
        DateTimeEntry::Options o;
        o.state = s;
        o.cursor = cursor;
        entry->configure(o);
        return shown();
    };
    // Read-only set through configure swaps the I-beam for the arrow.
    EXPECT_EQ(configure_state(EntryState::readonly), Qt::ArrowCursor);
    EXPECT_EQ(configure_state(EntryState::normal), Qt::ArrowCursor);  // normal does not bring the I-beam back
    entry->state({QStringLiteral("!readonly")});
    EXPECT_EQ(shown(), Qt::IBeamCursor);
    // An explicit cursor overrides the read-only arrow, and later configure calls keep it.
    EXPECT_EQ(configure_state(EntryState::readonly, Qt::IBeamCursor), Qt::IBeamCursor);
    EXPECT_TRUE(entry->isReadOnly());
    EXPECT_EQ(configure_state(EntryState::normal), Qt::IBeamCursor);
    EXPECT_EQ(configure_state(EntryState::disabled), Qt::IBeamCursor);  // disabled by configure: no change
    EXPECT_FALSE(entry->isEnabled());
    // The disabled flag set by configure is cleared and then set again through state, since only
    // state's disabled gives the arrow.
    entry->state({QStringLiteral("!disabled")});
    entry->state({QStringLiteral("disabled")});
    EXPECT_EQ(shown(), Qt::ArrowCursor);
    entry->state({QStringLiteral("!disabled")});
    EXPECT_EQ(shown(), Qt::IBeamCursor);
    entry->state({QStringLiteral("readonly")});
    EXPECT_EQ(shown(), Qt::ArrowCursor);
    entry->state({QStringLiteral("!readonly")});
    // pressed and !active leave the cursor alone.
    entry->state({QStringLiteral("pressed")});
    entry->state({QStringLiteral("!active")});
    EXPECT_EQ(shown(), Qt::IBeamCursor);

    DateTimeEntry::Options calendar_cursor;
    calendar_cursor.calendar_cursor = Qt::PointingHandCursor;
    // calendar_cursor goes to the calendar only; the entry's own cursor stays.
    entry->configure(calendar_cursor);
    EXPECT_EQ(entry->calendar_cursor(), Qt::PointingHandCursor);
    EXPECT_EQ(shown(), Qt::IBeamCursor);

    // Read-only from construction: writing the first text takes read-only off and on again, which gives the arrow.
    DateTimeEntry::Options readonly;
    readonly.state = EntryState::readonly;
    DateTimeEntry built(nullptr, wall_clock(kToday, QTime(0, 0)), StartEnd::start, readonly,
                        guitest::fixed_clock(kToday, kNow));
    EXPECT_EQ(built.entry_cursor(), Qt::ArrowCursor);
    EXPECT_EQ(built.cursor().shape(), Qt::ArrowCursor);
}

TEST(DateTimeEntryOptions, StateAnswersTheChangesInTheirUndoForm) {
    auto entry = dialog_entry(StartEnd::start, wall_clock(kToday, QTime(1, 0)));
    EXPECT_TRUE(entry->state().isEmpty());
    // The return value lists each changed flag in the form that undoes it, so passing it back
    // restores the earlier state.
    EXPECT_EQ(entry->state({QStringLiteral("pressed"), QStringLiteral("readonly")}),
              (QStringList{QStringLiteral("!pressed"), QStringLiteral("!readonly")}));
    EXPECT_EQ(entry->state({QStringLiteral("pressed")}), QStringList{});  // already set
    EXPECT_EQ(entry->state({QStringLiteral("!readonly")}), QStringList{QStringLiteral("readonly")});
    // Only the flags currently set are listed, with no ! form.
    EXPECT_EQ(entry->state(), QStringList{QStringLiteral("pressed")});
}

TEST(DateTimeEntryOptions, ReadOnlyTextStillChangesThroughTheEntry) {
    DateTimeEntry::Options readonly;
    readonly.state = EntryState::readonly;
    DateTimeEntry entry(nullptr, wall_clock(kToday, QTime(0, 0)), StartEnd::start, readonly,
                        guitest::fixed_clock(kToday, kNow));
    entry.drop_down();
    entry.time_entry()->setText(QStringLiteral("10:00:00"));
    // ok writes the text even though the user cannot type into a read-only entry.
    entry.ok();
    EXPECT_EQ(entry.text(), QStringLiteral("15/06/2026 10:00:00"));
    EXPECT_TRUE(entry.isReadOnly());
    // The arrow survives the rewrite that ok performs.
    EXPECT_EQ(entry.entry_cursor(), Qt::ArrowCursor);
}

TEST(DateTimeEntryPicture, DropDownRendered) {
    auto entry = dialog_entry(StartEnd::start, wall_clock(kToday, QTime(0, 0)));
    // Saves an image of the closed entry, then one of the drop-down window once pumped events have
    // painted it.
    guitest::save_shot(entry.get(), QStringLiteral("date_time_entry"));
    entry->drop_down();
    guitest::pump();
    guitest::save_shot(entry->drop_down_window(), QStringLiteral("date_time_entry_drop_down"));
    EXPECT_TRUE(entry->is_dropped_down());
}

}  // namespace

namespace {

TEST(DateTimeEntryDropDown, TheCalendarsOwnMonthMenuKeepsTheDropDownOpen) {
    auto entry = dialog_entry(StartEnd::start, wall_clock(kToday, QTime(0, 0)));
    QTest::mouseClick(entry.get(), Qt::LeftButton, {}, QPoint(5, entry->height() / 2));
    ASSERT_TRUE(entry->is_dropped_down());
    // qt_calendar_monthbutton is the object name Qt gives the calendar's month tool button.
    auto* month_button = entry->calendar()->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
    ASSERT_NE(month_button, nullptr);
    bool open_while_menu_shown = false;
    // Scheduled 50 ms later, it runs inside the menu's own event loop. There it records whether
    // the drop-down is still open and then closes the menu.
    guitest::soon(
        [&] {
            open_while_menu_shown = entry->is_dropped_down() && month_button->menu()->isVisible();
            month_button->menu()->close();
        },
        50);
    month_button->showMenu();  // runs until the menu closes
    EXPECT_TRUE(open_while_menu_shown);
    // Pending events run before the final check, so a late close caused by the menu would show up.
    guitest::pump();
    EXPECT_TRUE(entry->is_dropped_down());
}

}  // namespace

namespace {

TEST(DateTimeEntryPointer, TheArrowSetsActiveAndLeavingClearsIt) {
    auto entry = dialog_entry(StartEnd::start, wall_clock(kToday, QTime(0, 0)));
    // The arrow widget shows the plain arrow cursor, apart from the text's I-beam.
    EXPECT_EQ(entry->arrow()->cursor().shape(), Qt::ArrowCursor);
    QEvent enter(QEvent::Enter);
    // Enter and leave events are sent straight to the widgets, so no real pointer is needed.
    QApplication::sendEvent(entry->arrow(), &enter);
    EXPECT_TRUE(entry->state().contains(QStringLiteral("active")));
    EXPECT_EQ(entry->entry_cursor(), Qt::IBeamCursor);  // the text keeps its own cursor
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(entry->arrow(), &leave);
    EXPECT_FALSE(entry->state().contains(QStringLiteral("active")));

    QApplication::sendEvent(entry->arrow(), &enter);
    // Leaving the whole entry also clears active, even though the arrow got no leave event of its
    // own.
    QApplication::sendEvent(entry.get(), &leave);  // leaving the entry clears it too
    EXPECT_FALSE(entry->state().contains(QStringLiteral("active")));

    DateTimeEntry::Options off;
    off.state = EntryState::disabled;
    entry->configure(off);
    // Once disabled, entering the arrow no longer sets active.
    QApplication::sendEvent(entry->arrow(), &enter);
    EXPECT_FALSE(entry->state().contains(QStringLiteral("active")));
}

TEST(DateTimeEntryDropDown, ATopmostWindowGetsATopmostDropDown) {
    for (const bool topmost : {false, true}) {
        // Runs once without and once with the stay-on-top hint on the parent window.
        QWidget window(nullptr, topmost ? Qt::WindowStaysOnTopHint : Qt::WindowFlags{});
        auto* entry = new DateTimeEntry(&window, wall_clock(kToday, QTime(0, 0)), StartEnd::start, {},
                                        guitest::fixed_clock(kToday, kNow));
        window.show();
        entry->drop_down();
        EXPECT_EQ(entry->drop_down_window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint), topmost);
        // The drop-down is closed before the window and its child entry are destroyed at the end
        // of each turn.
        entry->cancel();
    }
}

}  // namespace
