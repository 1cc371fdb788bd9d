/*
 * Splits a date pattern once, in the constructor, into an ordered list of pieces, each either a
 * day, month or year field with its run width or a literal separator text. format and parse both
 * walk that same list in order, so the text they write and the text they accept follow the
 * pattern's sequence. Parsing reads digits greedily up to a per-field limit, matches literals
 * exactly, and then leaves the range checks to QDate. The two time helpers do not use the pattern:
 * they work with a fixed hours:minutes:seconds form.
 */
#include "DateTimeEntry/DatePattern.hpp"

#include <stdexcept>

namespace datetimeentry {

namespace {

std::invalid_argument bad_pattern(const QString& pattern) {
    return std::invalid_argument("'" + pattern.toStdString() + "' is not a valid date pattern");
}

// One or two decimal digits at `pos`; advances it.
std::optional<int> small_number(const QString& text, qsizetype& pos) {
    int value = 0;
    int digits = 0;
    // Stops after two digits even when more follow: "123" yields 12 with pos at 2, and the caller
    // then finds "3" where it expects a colon or the end.
    while (pos < text.size() && digits < 2 && text[pos] >= u'0' && text[pos] <= u'9') {
        value = value * 10 + (text[pos].unicode() - u'0');
        ++pos;
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    return value;
}

}  // namespace

DatePattern::DatePattern(const QString& pattern) : pattern_(pattern) {
    int seen_d = 0, seen_m = 0, seen_y = 0;
    for (qsizetype i = 0; i < pattern.size();) {
        // Letters are compared case-insensitively, so "DD/MM/YYYY" gives the same pieces as
        // "dd/mm/yyyy", and the stored letter is always the lower-case one.
        const QChar c = pattern[i].toLower();
        if (c == u'd' || c == u'm' || c == u'y') {
            qsizetype j = i;
            while (j < pattern.size() && pattern[j].toLower() == c) ++j;
            const int width = static_cast<int>(j - i);
            // Runs are counted, not letters: "d-m-y-d" has two d runs and is refused by the final
            // check.
            if (c == u'd') {
                ++seen_d;
            } else if (c == u'm') {
                ++seen_m;
            } else {
                ++seen_y;
            }
            // Day and month allow widths 1 or 2 only; a y run of any length is accepted, and every
            // width other than 2 counts as a full year.
            if ((c != u'y' && width > 2)) throw bad_pattern(pattern);
            pieces_.push_back({Field{c, width}, {}});
            i = j;
        } else if (c.isLetter()) {
            throw bad_pattern(pattern);
        } else {
            // A literal piece is started only at the beginning or after a field, so adjacent
            // separators such as ", " merge into one piece; "dd/mm/yyyy" gives d2, "/", m2, "/",
            // y4.
            if (pieces_.empty() || pieces_.back().field) pieces_.push_back({std::nullopt, {}});
            pieces_.back().literal += pattern[i];
            ++i;
        }
    }
    if (seen_d != 1 || seen_m != 1 || seen_y != 1) throw bad_pattern(pattern);
}

QString DatePattern::format(const QDate& date) const {
    QString out;
    for (const Piece& piece : pieces_) {
        if (!piece.field) {
            out += piece.literal;
            continue;
        }
        const auto [letter, width] = *piece.field;
        if (letter == u'd') {
            out += QString::number(date.day()).rightJustified(width, u'0');
        } else if (letter == u'm') {
            out += QString::number(date.month()).rightJustified(width, u'0');
        } else if (width == 2) {
            // A two-digit year is written as the year modulo 100: 2024-03-05 under "d.m.yy" gives
            // "5.3.24".
            out += QString::number(date.year() % 100).rightJustified(2, u'0');
        } else {
            out += QString::number(date.year()).rightJustified(width, u'0');
        }
    }
    return out;
}

std::optional<QDate> DatePattern::parse(const QString& text) const {
    // The date part leads: the pattern's numbers and separators in order,
    // then the end of the text or a blank before whatever follows (a time).
    int day = 0, month = 0, year = 0;
    qsizetype pos = 0;
    for (const Piece& piece : pieces_) {
        if (!piece.field) {
            // The literal must match exactly at the current position, with no blanks skipped.
            if (!QStringView(text).mid(pos).startsWith(piece.literal)) return std::nullopt;
            pos += piece.literal.size();
            continue;
        }
        const bool full_year = piece.field->letter == u'y' && piece.field->width != 2;
        // The digit limit depends on the kind of field, not on its width, so "5/3/2024" still
        // parses under "dd/mm/yyyy"; the width matters only to format.
        const qsizetype most = full_year ? 4 : 2;
        const qsizetype first = pos;
        int value = 0;
        while (pos < text.size() && pos - first < most && text[pos] >= u'0' && text[pos] <= u'9') {
            value = value * 10 + (text[pos].unicode() - u'0');
            ++pos;
        }
        if (pos == first) return std::nullopt;
        if (piece.field->letter == u'd') {
            day = value;
        } else if (piece.field->letter == u'm') {
            month = value;
        } else {
            // The two-digit rule follows the number of digits read, not the pattern: under "yyyy"
            // the text "24" also gives 2024, while "024" gives year 24.
            year = pos - first == 2 ? 2000 + value : value;
        }
    }
    // "05/03/2024 12:00:00" stops at the blank and goes on; "05/03/2024x" fails here.
    if (pos < text.size() && !text[pos].isSpace()) return std::nullopt;
    // QDate checks month lengths, so "31/02/2024" yields none; year 0, from a text such as "0000",
    // is refused by the first test.
    if (year < 1 || !QDate::isValid(year, month, day)) return std::nullopt;
    return QDate(year, month, day);
}

std::optional<QTime> parse_time_hms(const QString& text) {
    qsizetype pos = 0;
    const auto h = small_number(text, pos);
    if (!h || pos >= text.size() || text[pos++] != u':') return std::nullopt;
    const auto m = small_number(text, pos);
    if (!m || pos >= text.size() || text[pos++] != u':') return std::nullopt;
    const auto s = small_number(text, pos);
    if (!s || pos != text.size()) return std::nullopt;
    // The shape is checked before the ranges: "24:00:00" has a valid shape but fails here.
    if (*h > 23 || *m > 59 || *s > 59) return std::nullopt;
    return QTime(*h, *m, *s);
}

QString format_time_hms(const QTime& time) { return time.toString(QStringLiteral("HH:mm:ss")); }

}  // namespace datetimeentry
