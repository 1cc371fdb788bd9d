#pragma once
// Date texts by a pattern of the letters d, m and y and separators: "d" and
// "m" write the day and month as they are, "dd" and "mm" with two digits, "yy"
// the last two digits of the year and any other run of y the full year. This
// is the entry's own pattern, not Qt's format letters.

#include <QDate>
#include <QString>
#include <QTime>
#include <optional>
#include <vector>

namespace datetimeentry {

class DatePattern {
public:
    // Throws std::invalid_argument for a pattern without exactly one run each
    // of d, m and y, or with any other letter.
    explicit DatePattern(const QString& pattern);

    const QString& pattern() const { return pattern_; }
    QString format(const QDate& date) const;
    // Takes the date from the leading date part of `text`: the pattern's
    // numbers and separators from the first character on, then the end or a
    // blank (a time may follow). None when the text does not start so or the
    // numbers make no valid date. A year written with two digits is taken in
    // 2000 to 2099.
    std::optional<QDate> parse(const QString& text) const;

private:
    struct Field {
        QChar letter;
        int width;
    };
    QString pattern_;
    // The pattern cut into fields and literal texts, in order.
    struct Piece {
        std::optional<Field> field;
        QString literal;
    };
    std::vector<Piece> pieces_;
};

// "%H:%M:%S": one or two digits each, hours 0-23, minutes and seconds 0-59,
// nothing before or after.
std::optional<QTime> parse_time_hms(const QString& text);
// The time as "HH:MM:SS".
QString format_time_hms(const QTime& time);

}  // namespace datetimeentry
