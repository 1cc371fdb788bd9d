/*
 * Gives Values, numbers and date-times the text forms that Python's str(), repr(), round(), int()
 * and strptime()/strftime() give, and reads numbers and dates back strictly. The Value helpers
 * dispatch with std::visit. list_repr and py_repr_value call each other, so nested lists print in
 * repr form at every depth. Rounding and division either go through <charconv> text or use exact
 * 128-bit integer arithmetic. int_from_text screens the characters and leaves the value to
 * parse_int. Date-times pass through to_civil on output, and parse_datetime passes every field it
 * reads to make_datetime, which checks them again.
 */
#include "korrivan/pytypes.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace korrivan {

namespace chr = std::chrono;

// ---------------------------------------------------------------- Value

std::string kind_name(const Value& v) {
    // One overload per alternative of Value::Storage, because std::visit does not compile unless
    // every alternative is covered.
    struct Visitor {
        std::string_view operator()(NoneType) const { return "NoneType"; }
        std::string_view operator()(bool) const { return "bool"; }
        std::string_view operator()(Int) const { return "int"; }
        std::string_view operator()(double) const { return "float"; }
        std::string_view operator()(const std::string&) const { return "str"; }
        std::string_view operator()(const Bytes&) const { return "bytes"; }
        std::string_view operator()(DateTime) const { return "datetime.datetime"; }
        std::string_view operator()(const List&) const { return "list"; }
    };
    // For example, a Value holding 2.5 gives "<class 'float'>".
    return fmt::format("<class '{}'>", std::visit(Visitor{}, v.data));
}

std::string py_repr(std::string_view text) {
    // Single quotes are used unless the text holds a single quote and no double quote. So it's
    // prints as "it's", and a text holding both kinds keeps single quotes and escapes the single
    // ones.
    const bool use_double = text.find('\'') != std::string_view::npos && text.find('"') == std::string_view::npos;
    const char quote = use_double ? '"' : '\'';
    std::string out(1, quote);
    for (unsigned char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // Only the chosen quote is escaped; the other kind passes through unchanged.
                if (c == static_cast<unsigned char>(quote)) {
                    out += '\\';
                    out += static_cast<char>(c);
                } else if (c < 0x20 || c == 0x7f) {
                    // Control bytes other than \n, \r and \t, and also DEL, print as two hex
                    // digits, so byte 0x07 becomes \x07. Bytes of 0x80 and above are not escaped
                    // here.
                    out += fmt::format("\\x{:02x}", c);
                } else {
                    out += static_cast<char>(c);  // UTF-8 passes through as printable
                }
        }
    }
    out += quote;
    return out;
}

namespace {

// Uses the same quote rule as py_repr with a b prefix, but every byte of 0x7f or above is escaped
// as well. For example {0x41, 0xff} prints as b'A\xff'.
std::string bytes_repr(const Bytes& b) {
    // memchr must not see the null data() of an empty vector.
    const bool has_single = !b.empty() && std::memchr(b.data(), '\'', b.size()) != nullptr;
    const bool has_double = !b.empty() && std::memchr(b.data(), '"', b.size()) != nullptr;
    const char quote = (has_single && !has_double) ? '"' : '\'';
    std::string out = "b";
    out += quote;
    for (uint8_t c : b) {
        if (c == '\\') out += "\\\\";
        else if (c == static_cast<uint8_t>(quote)) { out += '\\'; out += static_cast<char>(c); }
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20 || c >= 0x7f) out += fmt::format("\\x{:02x}", c);
        else out += static_cast<char>(c);
    }
    out += quote;
    return out;
}

// Elements print in repr form, so text inside a list is quoted: a list of "a" and 1 gives ['a',
// 1], and an empty list gives [].
std::string list_repr(const List& l) {
    std::string out = "[";
    for (std::size_t i = 0; i < l.size(); ++i) {
        if (i) out += ", ";
        out += detail::py_repr_value(l[i]);
    }
    out += "]";
    return out;
}

}  // namespace

// Text comes back unquoted, but bytes and lists always take their repr form because they have no
// separate plain form.
std::string py_str(const Value& v) {
    struct Visitor {
        std::string operator()(NoneType) const { return "None"; }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(Int i) const { return fmt::format("{}", i); }
        std::string operator()(double d) const { return py_float_str(d); }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(const Bytes& b) const { return bytes_repr(b); }
        std::string operator()(DateTime t) const { return datetime_str(t); }
        std::string operator()(const List& l) const { return list_repr(l); }
    };
    return std::visit(Visitor{}, v.data);
}

// Text and date-time are the only kinds whose repr differs from py_str; every other kind falls
// through to py_str.
std::string detail::py_repr_value(const Value& v) {
    if (const auto* s = v.get_if<std::string>()) return py_repr(std::string_view(*s));
    if (const auto* t = v.get_if<DateTime>()) {
        const CivilTime c = to_civil(*t);
        std::string out = fmt::format("datetime.datetime({}, {}, {}, {}, {}", c.year, c.month, c.day, c.hour, c.minute);
        // Seconds are printed only when seconds or microseconds are set, and microseconds only
        // when they are non-zero. So 4:05:00 with 7 microseconds ends in ", 4, 5, 0, 7)", while
        // 4:05:00 exactly ends in ", 4, 5)".
        if (c.second || c.microsecond) out += fmt::format(", {}", c.second);
        if (c.microsecond) out += fmt::format(", {}", c.microsecond);
        return out + ")";
    }
    return py_str(v);
}

bool truthy(const Value& v) {
    struct Visitor {
        bool operator()(NoneType) const { return false; }
        bool operator()(bool b) const { return b; }
        bool operator()(Int i) const { return i != 0; }
        bool operator()(double d) const { return d != 0.0; }
        bool operator()(const std::string& s) const { return !s.empty(); }
        bool operator()(const Bytes& b) const { return !b.empty(); }
        // Every date-time is true, MIN_DATETIME included.
        bool operator()(DateTime) const { return true; }
        bool operator()(const List& l) const { return !l.empty(); }
    };
    return std::visit(Visitor{}, v.data);
}

std::string hex_bytes(const Bytes& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(bytes.size() * 2, '0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The high nibble of each byte picks the first digit and the low nibble the second. So
        // {0x0a, 0xff} gives "0aff", and an empty vector gives "".
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
    return out;
}

// ---------------------------------------------------------------- numbers

double py_round(double x, int ndigits) {
    // Negative ndigits raise instead of rounding to tens or hundreds.
    if (ndigits < 0) throw ValueError("ndigits must not be negative");
    // NaN and the infinities are returned unchanged before the text round trip.
    if (!std::isfinite(x)) return x;
    // to_chars in fixed notation rounds the exact binary value, ties to even, which is
    // what round(x, n) does; reading the text back gives the nearest double.
    char buf[400];
    // For example, 2.675 is stored just below 2.675, so rounding to 2 places prints "2.67" and
    // reads back as 2.67, not 2.68. With a large ndigits the digits may not fit in the buffer, and
    // ec reports that.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, ndigits);
    if (ec != std::errc{}) return x;  // only for absurd precisions: x is already exact there
    double out = 0.0;
    std::from_chars(buf, end, out);
    return out;
}

Int py_int(double x) {
    if (std::isnan(x)) throw ValueError("cannot convert float NaN to integer");
    if (std::isinf(x)) throw OverflowError("cannot convert float infinity to integer");
    // Truncation goes toward zero, so -2.7 gives -2.
    const double t = std::trunc(x);
    // 2^127 is the first magnitude Int cannot hold.
    if (std::fabs(t) >= 0x1p127) throw OverflowError("int too large to convert");
    return static_cast<Int>(t);
}

Int py_round(double x) {
    if (std::isnan(x)) throw ValueError("cannot convert float NaN to integer");
    if (std::isinf(x)) throw OverflowError("cannot convert float infinity to integer");
    // std::remainder returns x minus its nearest integer, ties to even, and is exact. For 2.5 it
    // returns 0.5, giving 2.0; for 3.5 it returns -0.5, giving 4.0.
    const double r = x - std::remainder(x, 1.0);  // nearest integer, ties to even, any rounding mode
    return py_int(r);
}

std::string py_float_str(double x) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    // fmt prints the shortest round-trip text and gives whole values without a point, so 1.0
    // prints "1" and gets ".0" appended. Text that already has a point or an exponent is left as
    // it is.
    std::string s = fmt::format("{}", x);
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

double true_divide(int64_t num, int64_t den) {
    // A negative denominator also raises, with the same division-by-zero text.
    if (den <= 0) throw ZeroDivisionError("division by zero");
    const double d = static_cast<double>(num) / static_cast<double>(den);
    // Both operands exact in a double: IEEE division is already correctly rounded.
    constexpr int64_t exact = int64_t{1} << 53;
    // Below 2^53 both conversions are exact, so one IEEE division is already correctly rounded.
    // num == 0 must return here, because bit_length(0) is 0 and the later shift by a negative
    // extra would be invalid.
    if (num == 0 || (num > -exact && num < exact && den < exact)) return d;
    // Otherwise divide exactly in integers: scale so the quotient has 55 or 56 bits,
    // then round once to 53 bits, ties to even, the remainder breaking ties.
    const UInt a = num < 0 ? static_cast<UInt>(-static_cast<Int>(num)) : static_cast<UInt>(num);
    const UInt b = static_cast<UInt>(den);
    auto bit_length = [](UInt v) {
        int n = 0;
        for (; v; v >>= 1) ++n;
        return n;
    };
    // With a having la bits and b having lb bits, A/B has la + scale − lb or one more bits, that
    // is 55 or 56. For example num = 2^60 (61 bits) and den = 3 (2 bits) give scale −4 and B = 48,
    // and q = 2^56/3 has 55 bits.
    const int scale = 55 - (bit_length(a) - bit_length(b));  // -8..117: both shifts stay within 128 bits
    const UInt A = scale >= 0 ? a << scale : a;
    const UInt B = scale >= 0 ? b : b << -scale;
    const UInt q = A / B;
    const bool inexact = A % B != 0;
    const int extra = bit_length(q) - 53;  // 2 or 3
    UInt mant = q >> extra;
    const UInt rest = q & ((UInt{1} << extra) - 1);
    const UInt half = UInt{1} << (extra - 1);
    // Rounds half to even on the dropped bits. More than half rounds up. Exactly half rounds up
    // when the division left a remainder, because the true value then lies above half, or when
    // mant is odd. If mant reaches 2^53, ldexp still returns the exact power of two.
    if (rest > half || (rest == half && (inexact || (mant & 1)))) ++mant;
    // q approximates a/b · 2^scale, so the dropped bits and the scale are undone together in one
    // exponent of extra − scale.
    const double magnitude = std::ldexp(static_cast<double>(static_cast<uint64_t>(mant)), extra - scale);
    return num < 0 ? -magnitude : magnitude;
}

std::optional<Int> parse_int(std::string_view text, int base) {
    if (base < 2 || base > 36) return std::nullopt;
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Empty text and a lone sign are both rejected.
    if (i == text.size()) return std::nullopt;
    UInt magnitude = 0;
    // The limit is one larger for negatives, so INT_MIN_VALUE can be read.
    const UInt limit = static_cast<UInt>(INT_MAX_VALUE) + (negative ? 1 : 0);
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'z') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'Z') digit = c - 'A' + 10;
        else return std::nullopt;
        if (digit >= base) return std::nullopt;
        // The check runs before multiplying: magnitude·base + digit stays within limit exactly
        // when magnitude ≤ (limit − digit) / base with floor division.
        if (magnitude > (limit - static_cast<UInt>(digit)) / static_cast<UInt>(base)) return std::nullopt;
        magnitude = magnitude * static_cast<UInt>(base) + static_cast<UInt>(digit);
    }
    // Negating 2^127 would overflow Int, so that one magnitude maps straight to INT_MIN_VALUE.
    if (negative) return magnitude == static_cast<UInt>(INT_MAX_VALUE) + 1 ? INT_MIN_VALUE : -static_cast<Int>(magnitude);
    return static_cast<Int>(magnitude);
}

std::optional<double> parse_double(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::size_t skip = text[0] == '+' ? 1 : 0;  // from_chars takes '-' only
    // After the '+' is skipped, from_chars would still accept a '-', so "+-1" has to be refused
    // here.
    if (skip && text.size() > 1 && text[1] == '-') return std::nullopt;
    double out = 0.0;
    const char* first = text.data() + skip;
    const char* last = text.data() + text.size();
    // from_chars also reads "inf" and "nan" texts.
    auto [ptr, ec] = std::from_chars(first, last, out, std::chars_format::general);
    // Trailing characters make the whole text fail, as in "1.5x".
    if (ec != std::errc{} || ptr != last) return std::nullopt;
    return out;
}

Int int_from_text(std::string_view text, int base) {
    auto invalid = [&] {
        return ValueError(fmt::format("invalid literal for int() with base {}: {}", base, py_repr(text)));
    };
    std::string_view body = text;
    bool negative = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    // The prefix is taken only after the sign, so "-0x1f" in base 16 gives -31.
    if (base == 16 && body.size() >= 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) body.remove_prefix(2);
    // Without this check, "0x+5" would leave "+5", which parse_int accepts.
    if (body.empty() || body[0] == '+' || body[0] == '-') throw invalid();
    // After this screen, a parse_int failure can only mean a digit too large for the base or a
    // value beyond Int.
    for (char c : body) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!ok) throw invalid();
    }
    std::string signed_body = negative ? "-" : "";
    signed_body += body;
    auto v = parse_int(signed_body, base);
    if (!v) {
        // Digits were all valid characters: either one is too large for the base or the
        // value is beyond Int.
        for (char c : body) {
            const int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'z') ? c - 'a' + 10 : c - 'A' + 10;
            // "19" in base 8 raises the invalid-literal error here. Forty nines in base 10 get
            // past this loop and raise OverflowError.
            if (d >= base) throw invalid();
        }
        throw OverflowError("int too large to convert");
    }
    return *v;
}

// ---------------------------------------------------------------- date-time

DateTime make_datetime(int year, int month, int day, int hour, int minute, int second, int microsecond) {
    if (year < 1 || year > 9999) throw ValueError(fmt::format("year {} is out of range", year));
    if (month < 1 || month > 12) throw ValueError("month must be in 1..12");
    const chr::year_month_day ymd{chr::year{year}, chr::month{static_cast<unsigned>(month)},
                                  chr::day{static_cast<unsigned>(std::max(day, 0))}};
    // ok() rejects days beyond the month's length, such as day 30 of month 2, and day 29 of month
    // 2 outside leap years.
    if (day < 1 || !ymd.ok()) throw ValueError("day is out of range for month");
    if (hour < 0 || hour > 23) throw ValueError("hour must be in 0..23");
    if (minute < 0 || minute > 59) throw ValueError("minute must be in 0..59");
    // parse_datetime reads seconds up to 61, but any value above 59 raises here.
    if (second < 0 || second > 59) throw ValueError("second must be in 0..59");
    if (microsecond < 0 || microsecond > 999999) throw ValueError("microsecond must be in 0..999999");
    return DateTime{chr::sys_days{ymd}} + chr::hours{hour} + chr::minutes{minute} + chr::seconds{second} +
           chr::microseconds{microsecond};
}

CivilTime to_civil(DateTime t) {
    // Flooring to whole days keeps the time of day non-negative for instants before the epoch.
    const auto days = chr::floor<chr::days>(t);
    const chr::year_month_day ymd{days};
    const chr::hh_mm_ss hms{t - days};
    return CivilTime{static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                     static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(hms.hours().count()),
                     static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()),
                     static_cast<int>(hms.subseconds().count())};
}

std::string format_datetime(DateTime t, std::string_view pattern) {
    const CivilTime c = to_civil(t);
    std::string out;
    out.reserve(pattern.size() + 16);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A lone '%' at the end of the pattern is copied literally.
        if (pattern[i] != '%' || i + 1 == pattern.size()) {
            out += pattern[i];
            continue;
        }
        switch (pattern[++i]) {
            // The year is zero-padded to four digits, so year 1 prints as 0001.
            case 'Y': out += fmt::format("{:04d}", c.year); break;
            case 'm': out += fmt::format("{:02d}", c.month); break;
            case 'd': out += fmt::format("{:02d}", c.day); break;
            case 'H': out += fmt::format("{:02d}", c.hour); break;
            case 'M': out += fmt::format("{:02d}", c.minute); break;
            case 'S': out += fmt::format("{:02d}", c.second); break;
            case 'f': out += fmt::format("{:06d}", c.microsecond); break;
            case '%': out += '%'; break;
            default: throw ValueError(fmt::format("Invalid format string {}", py_repr(pattern)));
        }
    }
    return out;
}

namespace {

// Reads 1..max_digits digits (at least min_digits), preferring the longest run whose
// value lies in [lo, hi].
bool read_field(std::string_view text, std::size_t& pos, int min_digits, int max_digits, int lo, int hi, int& out) {
    int available = 0;
    while (available < max_digits && pos + available < text.size() && text[pos + available] >= '0' &&
           text[pos + available] <= '9')
        ++available;
    // The longest digit run is tried first and shortened until its value lies in range; pos
    // advances only on success. With month limits, "123" reads 12 and "13" reads 1, leaving the 3
    // for the next pattern character.
    for (int n = available; n >= min_digits && n > 0; --n) {
        int v = 0;
        for (int k = 0; k < n; ++k) v = v * 10 + (text[pos + k] - '0');
        if (v >= lo && v <= hi) {
            pos += n;
            out = v;
            return true;
        }
    }
    return false;
}

}  // namespace

DateTime parse_datetime(std::string_view text, std::string_view pattern) {
    auto mismatch = [&] {
        return ValueError(fmt::format("time data {} does not match format {}", py_repr(text), py_repr(pattern)));
    };
    // Fields the pattern never names keep these defaults.
    int year = 1900, month = 1, day = 1, hour = 0, minute = 0, second = 0, micro = 0;
    std::size_t pos = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            bool ok = true;
            switch (pattern[++i]) {
                case 'Y': ok = read_field(text, pos, 4, 4, 0, 9999, year); break;
                case 'm': ok = read_field(text, pos, 1, 2, 1, 12, month); break;
                case 'd': ok = read_field(text, pos, 1, 2, 1, 31, day); break;
                case 'H': ok = read_field(text, pos, 1, 2, 0, 23, hour); break;
                case 'M': ok = read_field(text, pos, 1, 2, 0, 59, minute); break;
                case 'S': ok = read_field(text, pos, 1, 2, 0, 61, second); break;
                case 'f': {
                    const std::size_t start = pos;
                    ok = read_field(text, pos, 1, 6, 0, 999999, micro);
                    // The value is scaled by the number of digits actually read, so "5" gives
                    // 500000 and "123" gives 123000.
                    for (std::size_t n = pos - start; ok && n < 6; ++n) micro *= 10;  // ".5" is 500000 us
                    break;
                }
                case '%': ok = pos < text.size() && text[pos] == '%'; pos += ok ? 1 : 0; break;
                default: throw ValueError(fmt::format("bad directive in format {}", py_repr(pattern)));
            }
            if (!ok) throw mismatch();
        } else {
            // Every other pattern character must match the text exactly, a trailing lone '%'
            // included.
            if (pos >= text.size() || text[pos] != pattern[i]) throw mismatch();
            ++pos;
        }
    }
    if (pos != text.size()) throw ValueError(fmt::format("unconverted data remains: {}", text.substr(pos)));
    // make_datetime checks the combination of fields. So day 31 of month 4, second 60 or 61, or
    // year 0 read by %Y raise ValueError here, not as a format mismatch.
    return make_datetime(year, month, day, hour, minute, second, micro);
}

std::string datetime_str(DateTime t) {
    const CivilTime c = to_civil(t);
    std::string out = fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", c.year, c.month, c.day, c.hour,
                                  c.minute, c.second);
    // The fraction is appended only when the microsecond count is non-zero.
    if (c.microsecond) out += fmt::format(".{:06d}", c.microsecond);
    return out;
}

DateTime utc_now() {
    // The clock reading is floored to whole microseconds, so the result never lies after the
    // moment the clock was read.
    return chr::floor<chr::microseconds>(chr::system_clock::now());
}

}  // namespace korrivan
