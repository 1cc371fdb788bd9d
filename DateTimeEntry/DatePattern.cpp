#include "DateTimeEntry/DatePattern.hpp"

#include <QRegularExpression>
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
    int seen_d = 0, seen_m = 0, seen_y = 0, order = 0;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i].toLower();
        if (c == u'd' || c == u'm' || c == u'y') {
            qsizetype j = i;
            while (j < pattern.size() && pattern[j].toLower() == c) ++j;
            const int width = static_cast<int>(j - i);
            if (c == u'd') {
                ++seen_d;
                day_index_ = order++;
            } else if (c == u'm') {
                ++seen_m;
                month_index_ = order++;
            } else {
                ++seen_y;
                year_index_ = order++;
            }
            if ((c != u'y' && width > 2)) throw bad_pattern(pattern);
            pieces_.push_back({Field{c, width}, {}});
            i = j;
        } else if (c.isLetter()) {
            throw bad_pattern(pattern);
        } else {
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
            out += QString::number(date.year() % 100).rightJustified(2, u'0');
        } else {
            out += QString::number(date.year()).rightJustified(width, u'0');
        }
    }
    return out;
}

std::optional<QDate> DatePattern::parse(const QString& text) const {
    static const QRegularExpression number(QStringLiteral("\\d+"));
    QString found[3];
    int count = 0;
    for (auto it = number.globalMatch(text); it.hasNext() && count < 3;) found[count++] = it.next().captured();
    if (count < 3) return std::nullopt;
    bool ok_d = false, ok_m = false, ok_y = false;
    const int day = found[day_index_].toInt(&ok_d);
    const int month = found[month_index_].toInt(&ok_m);
    int year = found[year_index_].toInt(&ok_y);
    if (!ok_d || !ok_m || !ok_y) return std::nullopt;
    if (found[year_index_].size() == 2) year += 2000;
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
    if (*h > 23 || *m > 59 || *s > 59) return std::nullopt;
    return QTime(*h, *m, *s);
}

QString format_time_hms(const QTime& time) { return time.toString(QStringLiteral("HH:mm:ss")); }

}  // namespace datetimeentry
