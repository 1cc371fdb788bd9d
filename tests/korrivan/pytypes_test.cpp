/*
 * Tests a layer that copies Python's built-in behaviour in C++: rounding and truncation,
 * float-to-text, true division, strict text parsing, narrowing to fixed-width fields, a datetime
 * type with strftime/strptime-style formats, a Value variant with Python type names, str, repr and
 * truthiness, and the named-integer enum tables. Failures are thrown as ValueError, OverflowError,
 * ZeroDivisionError or KeyError carrying Python's own message texts, and the tests compare those
 * texts exactly. Scoped helpers from test_env switch the time zone or locale for one test to show
 * that the results do not depend on them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "korrivan/pytypes.hpp"
#include "test_env.hpp"

namespace korrivan {
namespace {

using namespace std::chrono_literals;

TEST(PyRound, DigitsRoundTheExactBinaryValueTiesToEven) {
    struct Row { double x; int n; double expected; };
    // py_round(x, n) rounds the double's exact binary value, so 2.675 and 1.005, stored just below
    // their written values, round down, while exact halves like 0.125 and 0.375 go to the even
    // digit.
    const Row rows[] = {
        {2.675, 2, 2.67},      // 2.67499999... in binary
        {0.125, 2, 0.12},      // exact tie, to even
        {0.375, 2, 0.38},      // exact tie, to even
        {1.005, 2, 1.0},
        {2.5, 0, 2.0},
        {3.5, 0, 4.0},
        {1234.5678, 3, 1234.568},
        {-1234.5678, 1, -1234.6},
        {5e-324, 2, 0.0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.x);
        EXPECT_EQ(py_round(r.x, r.n), r.expected);
    }
    // EXPECT_EQ treats -0.0 and 0.0 as equal, so signbit is used to check that -0.4 rounds to a
    // negative zero.
    EXPECT_TRUE(std::signbit(py_round(-0.4, 0)));
    // A negative digit count is refused with ValueError.
    EXPECT_THROW(py_round(1.0, -1), ValueError);
}

TEST(PyRound, NearestIntegerAndTruncation) {
    struct Row { double x; Int round, trunc; };
    // Without a digit count py_round returns an Int and breaks ties to even (2.5 gives 2, -2.5
    // gives -2), while py_int truncates toward zero (-1.7 gives -1); 1e20 needs an Int wider than
    // 64 bits.
    const Row rows[] = {{0.5, 0, 0}, {1.5, 2, 1}, {2.5, 2, 2}, {-2.5, -2, -2}, {-1.7, -2, -1}, {1e20, Int(100000000000000000000.0), Int(1e20)}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.x);
        EXPECT_TRUE(py_round(r.x) == r.round);
        EXPECT_TRUE(py_int(r.x) == r.trunc);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The unary plus turns each captureless lambda into a plain function pointer, so both share
    // one type and fit in one braced list.
    for (auto f : {+[](double x) { return py_int(x); }, +[](double x) { return py_round(x); }}) {
        try { f(nan); FAIL(); } catch (const ValueError& e) { EXPECT_STREQ(e.what(), "cannot convert float NaN to integer"); }
        // Negative infinity gives the same message text as positive infinity.
        try { f(-inf); FAIL(); } catch (const OverflowError& e) { EXPECT_STREQ(e.what(), "cannot convert float infinity to integer"); }
    }
}

TEST(PyFloatStr, MatchesTheShortestRoundTripForm) {
    struct Row { double x; const char* text; };
    // Like Python's repr, integral values keep a trailing .0, exponent form starts at 1e16 and
    // below 1e-4, and the exponent has at least two digits, so 1e-5 prints as 1e-05.
    const Row rows[] = {{1.0, "1.0"}, {0.1, "0.1"}, {-0.0, "-0.0"}, {1e16, "1e+16"}, {1e15, "1000000000000000.0"},
                        {1e-5, "1e-05"}, {0.0001, "0.0001"}, {123456789012345.6, "123456789012345.6"},
                        {1.5e300, "1.5e+300"}, {std::numeric_limits<double>::infinity(), "inf"},
                        {-std::numeric_limits<double>::infinity(), "-inf"}, {std::nan(""), "nan"}};
    for (const auto& r : rows) EXPECT_EQ(py_float_str(r.x), r.text);
}

TEST(TrueDivide, IsCorrectlyRoundedBeyondTheExactDoubleRange) {
    struct Row { int64_t num, den; double expected; };
    // true_divide returns the correctly rounded quotient of the two exact integers, even when
    // either operand is too large to convert to a double exactly.
    const Row rows[] = {
        {3, 2, 1.5},
        {1, 3, 1.0 / 3.0},
        {234558452413301492, 1000000, 0x1.b4e62f95ea697p+37},
        {289042096013853475, 1000000, 0x1.0d31017e3769fp+38},
        {9007199254740993, 1000000, 0x1.0c6f7a0b5ed8ep+33},
        {-27021597764222978, 1000000, -0x1.92a737110e454p+34},
        {4611686018427400249, 1000000, 0x1.0c6f7a0b5ed9ap+42},
        {0, int64_t{1} << 60, 0.0},  // a zero quotient has no usable neighbours to compare
        {3, std::numeric_limits<int64_t>::max(), 0x1.8p-62},
        // Both operands rounded on conversion: the naive quotient is two steps off.
        {-5376206041341004311, 172568542557497480, -0x1.f276eb22a3a11p+4},
        {1690769092137866644, 4668359767806238206, 0x1.72de55893257ap-2},
        {std::numeric_limits<int64_t>::min(), 3, -0x1.5555555555555p+61},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.num);
        EXPECT_EQ(true_divide(r.num, r.den), r.expected);
    }
    // The naive quotient is one step off for the first large row.
    EXPECT_NE(static_cast<double>(234558452413301492) / 1e6, 0x1.b4e62f95ea697p+37);
    // A zero divisor throws instead of yielding infinity or NaN.
    EXPECT_THROW(true_divide(1, 0), ZeroDivisionError);
}

TEST(Parsers, IntegerTextIsReadStrictly) {
    struct Row { const char* text; int base; std::optional<Int> expected; };
    // parse_int takes an optional leading sign and digits of the given base in either case, and
    // returns nullopt for spaces, underscores, a 0x prefix, doubled signs or empty text; Int spans
    // exactly 2^127-1 down to -2^127, and one past the top gives nullopt rather than wrapping.
    const Row rows[] = {
        {"12", 10, 12}, {"-5", 10, -5}, {"+7", 10, 7}, {"ff", 16, 255}, {"FF", 16, 255},
        {"0x1f", 16, std::nullopt}, {" 1", 10, std::nullopt}, {"1 ", 10, std::nullopt}, {"1_0", 10, std::nullopt},
        {"", 10, std::nullopt}, {"-", 10, std::nullopt}, {"12a", 10, std::nullopt}, {"g", 16, std::nullopt},
        {"--1", 10, std::nullopt},
        {"170141183460469231731687303715884105727", 10, INT_MAX_VALUE},
        {"-170141183460469231731687303715884105728", 10, INT_MIN_VALUE},
        {"170141183460469231731687303715884105728", 10, std::nullopt},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_TRUE(parse_int(r.text, r.base) == r.expected);
    }
    // parse_number<T> applies the same strict reading but checks the range of T, so 256 and -1
    // fail for uint8_t.
    EXPECT_EQ(parse_number<uint8_t>("255"), uint8_t{255});
    EXPECT_EQ(parse_number<uint8_t>("256"), std::nullopt);
    EXPECT_EQ(parse_number<uint8_t>("-1"), std::nullopt);
    EXPECT_EQ(parse_number<int64_t>("-9223372036854775808"), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(parse_number<uint64_t>("ffffffffffffffff", 16), std::numeric_limits<uint64_t>::max());
}

TEST(Parsers, RealTextIsReadStrictly) {
    EXPECT_EQ(parse_double("1.5"), 1.5);
    EXPECT_EQ(parse_double("-2e3"), -2000.0);
    EXPECT_EQ(parse_double("+1"), 1.0);
    // The whole text must be a number: leading or trailing spaces, trailing letters, doubled signs
    // and a comma decimal all give nullopt.
    for (const char* bad : {"", "abc", "1.5x", " 1", "1 ", "+-1", "1,5"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(parse_double(bad), std::nullopt);
    }
}

TEST(Parsers, IntFromTextTakesSignAndHexPrefix) {
    // Unlike parse_int, int_from_text accepts a 0x prefix after an optional sign in base 16, and
    // it throws instead of returning nullopt.
    EXPECT_TRUE(int_from_text("0x1F", 16) == 31);
    EXPECT_TRUE(int_from_text("-0x10", 16) == -16);
    EXPECT_TRUE(int_from_text("-42", 10) == -42);
    try {
        int_from_text("abc", 10);
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "invalid literal for int() with base 10: 'abc'");
    }
    // The sign must come before the prefix, and a prefix with no digits after it is rejected.
    for (const char* bad : {"0x", "", "0x-1", "1.5", "0x1g"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(int_from_text(bad, 16), ValueError);
    }
    // Sixty nines are well-formed digits but exceed Int, so the error is OverflowError rather than
    // ValueError.
    EXPECT_THROW(int_from_text(std::string(60, '9'), 10), OverflowError);
}

TEST(Narrowing, RefusesValuesOutsideTheFieldType) {
    EXPECT_EQ(narrow_to<uint64_t>(Int(std::numeric_limits<uint64_t>::max())), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(narrow_to<int32_t>(-5), -5);
    struct Row { Int v; const char* text; };
    // The message prints the full decimal value, such as 2^64 as 18446744073709551616, so values
    // beyond 64 bits appear in full.
    const Row rows[] = {{-1, "Value out of range: -1"}, {static_cast<Int>(1) << 64, "Value out of range: 18446744073709551616"}};
    for (const auto& r : rows) {
        try {
            narrow_to<uint64_t>(r.v);
            FAIL();
        } catch (const ValueError& e) {
            EXPECT_STREQ(e.what(), r.text);
        }
    }
    // 2^31 is one past the int32_t maximum.
    EXPECT_THROW(narrow_to<int32_t>(Int(1) << 31), ValueError);
    EXPECT_THROW(narrow_to<uint32_t>(-1), ValueError);
}

TEST(DateTimeType, FieldChecksUseTheStandardTexts) {
    struct Row { int y, mo, d, h, mi, s, us; const char* text; };
    // Each row breaks exactly one field, and day is checked against the real month length, so
    // February 29 fails in 2021 but passes in 2020.
    const Row rows[] = {
        {0, 1, 1, 0, 0, 0, 0, "year 0 is out of range"},
        {10000, 1, 1, 0, 0, 0, 0, "year 10000 is out of range"},
        {2020, 13, 1, 0, 0, 0, 0, "month must be in 1..12"},
        {2021, 2, 29, 0, 0, 0, 0, "day is out of range for month"},
        {2021, 4, 0, 0, 0, 0, 0, "day is out of range for month"},
        {2021, 1, 1, 24, 0, 0, 0, "hour must be in 0..23"},
        {2021, 1, 1, 0, 60, 0, 0, "minute must be in 0..59"},
        {2021, 1, 1, 0, 0, 60, 0, "second must be in 0..59"},
        {2021, 1, 1, 0, 0, 0, 1000000, "microsecond must be in 0..999999"},
    };
    for (const auto& r : rows) {
        try {
            make_datetime(r.y, r.mo, r.d, r.h, r.mi, r.s, r.us);
            // ADD_FAILURE rather than FAIL lets the loop go on to the remaining rows and reports
            // which message was expected.
            ADD_FAILURE() << r.text;
        } catch (const ValueError& e) {
            EXPECT_STREQ(e.what(), r.text);
        }
    }
    EXPECT_EQ(make_datetime(2020, 2, 29), DateTime{std::chrono::sys_days{std::chrono::year{2020} / 2 / 29}});
}

TEST(DateTimeType, FormatsAndReadsItsTextForms) {
    const DateTime t = make_datetime(2021, 3, 4, 5, 6, 7, 89999);
    // %f always prints six digits, so 89999 microseconds becomes 089999, and %% gives a literal
    // percent sign.
    EXPECT_EQ(format_datetime(t, "%Y-%m-%dT%H:%M:%S.%f"), "2021-03-04T05:06:07.089999");
    EXPECT_EQ(format_datetime(t, "%Y%m%d%H%M%S 100%%"), "20210304050607 100%");
    EXPECT_EQ(datetime_str(t), "2021-03-04 05:06:07.089999");
    // datetime_str omits the fraction when microseconds are zero.
    EXPECT_EQ(datetime_str(make_datetime(2021, 3, 4, 5, 6, 7)), "2021-03-04 05:06:07");
    // Year 1 is zero-padded to four digits.
    EXPECT_EQ(format_datetime(make_datetime(1, 1, 1), "%Y-%m-%d"), "0001-01-01");

    EXPECT_EQ(parse_datetime("2021-03-04T05:06:07", "%Y-%m-%dT%H:%M:%S"), make_datetime(2021, 3, 4, 5, 6, 7));
    // Parsing accepts unpadded numeric fields.
    EXPECT_EQ(parse_datetime("2021-3-4T5:6:7", "%Y-%m-%dT%H:%M:%S"), make_datetime(2021, 3, 4, 5, 6, 7));
    // A short %f fraction is padded on the right, so .5 reads as 500000 microseconds.
    EXPECT_EQ(parse_datetime("2021-03-04 05:06:07.5", "%Y-%m-%d %H:%M:%S.%f"), make_datetime(2021, 3, 4, 5, 6, 7, 500000));

    struct Bad { const char* text; const char* error; };
    const Bad bad[] = {
        {"2021-03-04T05:06:07.5", "unconverted data remains: .5"},
        {"2021-03-04T05:06:07+00:00", "unconverted data remains: +00:00"},
        {"2021-03-04 05:06:07", "time data '2021-03-04 05:06:07' does not match format '%Y-%m-%dT%H:%M:%S'"},
        {"21-03-04T05:06:07", "time data '21-03-04T05:06:07' does not match format '%Y-%m-%dT%H:%M:%S'"},
        {"", "time data '' does not match format '%Y-%m-%dT%H:%M:%S'"},
        {"2021-02-30T00:00:00", "day is out of range for month"},
    };
    for (const auto& b : bad) {
        try {
            parse_datetime(b.text, "%Y-%m-%dT%H:%M:%S");
            ADD_FAILURE() << b.text;
        } catch (const ValueError& e) {
            EXPECT_STREQ(e.what(), b.error);
        }
    }
}

TEST(DateTimeType, TextFormsIgnoreTheLocalZone) {
    // The zone is set a half-hour offset far from UTC, so any local-time conversion would shift
    // the hour and often the date.
    testing::ScopedTimeZone tz("XYZ-13:30");
    const DateTime t = make_datetime(2013, 1, 1, 0, 0, 0);
    EXPECT_EQ(format_datetime(t, "%Y-%m-%d %H:%M:%S"), "2013-01-01 00:00:00");
    EXPECT_EQ(parse_datetime("2013-01-01T00:00:00", "%Y-%m-%dT%H:%M:%S"), t);
    // utc_now must stay within a minute of the system clock, showing that it carries no local zone
    // offset.
    const auto before = utc_now();
    const auto system = std::chrono::system_clock::now();
    EXPECT_LE(std::chrono::abs(system - before), std::chrono::minutes(1));
}

TEST(ValueVariant, KindsTextsAndTruth) {
    struct Row { Value v; const char* kind; const char* str; bool truth; };
    // kind_name gives Python's type() text, and only None, zero and the empty string are false
    // here; bytes use double quotes because they contain a single quote, and list items are shown
    // in repr form.
    const Row rows[] = {
        {None, "<class 'NoneType'>", "None", false},
        {true, "<class 'bool'>", "True", true},
        {0, "<class 'int'>", "0", false},
        {Int(-7), "<class 'int'>", "-7", true},
        {1.5, "<class 'float'>", "1.5", true},
        {"", "<class 'str'>", "", false},
        {"abc", "<class 'str'>", "abc", true},
        {Bytes{0x41, 0x00, 0x27}, "<class 'bytes'>", "b\"A\\x00'\"", true},
        {make_datetime(2021, 3, 4, 5, 6, 7, 8), "<class 'datetime.datetime'>", "2021-03-04 05:06:07.000008", true},
        {List{1, "a"}, "<class 'list'>", "[1, 'a']", true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.str);
        EXPECT_EQ(kind_name(r.v), r.kind);
        EXPECT_EQ(py_str(r.v), r.str);
        EXPECT_EQ(truthy(r.v), r.truth);
    }
    // py_repr chooses double quotes when the text holds a single quote, and otherwise uses single
    // quotes with escapes such as \n.
    EXPECT_EQ(py_repr(std::string_view("it's")), "\"it's\"");
    EXPECT_EQ(py_repr(Value("a\nb")), "'a\\nb'");
    EXPECT_EQ(hex_bytes(Bytes{0x4a, 0x00, 0xff}), "4a00ff");
    // A uint64_t and an Int holding the same number compare equal as Values.
    EXPECT_TRUE(Value(uint64_t{18446744073709551615u}) == Value(Int(std::numeric_limits<uint64_t>::max())));
}

TEST(Formatting, NumbersIgnoreACommaDecimalLocale) {
    testing::ScopedCommaLocale comma;
    // The test is skipped when no comma-decimal locale can be set, since it would then prove
    // nothing.
    if (!comma.active()) GTEST_SKIP() << "no comma-decimal locale installed";
    EXPECT_EQ(py_float_str(1.5), "1.5");
    EXPECT_EQ(py_round(2.675, 2), 2.67);
    EXPECT_EQ(parse_double("1.5"), 1.5);
    EXPECT_EQ(fmt::format("{:.3f}", 1.5), "1.500");
    EXPECT_EQ(format_datetime(make_datetime(2021, 3, 4, 5, 6, 7, 89999), "%S.%f"), "07.089999");
}

// A small table-driven enumeration to exercise the named-integer machinery on its own.
enum class Colour : int { red = 1, green = 2, blue = 4 };

}  // namespace

template <>
struct EnumInfo<Colour> {
    // type_name feeds error texts, and the order of members sets the order in which
    // members<Colour>() yields them.
    static constexpr std::string_view type_name = "Colour";
    static constexpr std::array<EnumMember<Colour>, 3> members{{{Colour::red, "red"}, {Colour::green, "green"}, {Colour::blue, "blue"}}};
};
// The table is checked at compile time, so a table that fails enum_table_is_sound stops the build.
static_assert(enum_table_is_sound<Colour>());

namespace {

TEST(IntEnumMachinery, NamesValuesLookupsAndOrder) {
    EXPECT_EQ(name(Colour::blue), "blue");
    EXPECT_EQ(to_int(Colour::green), 2);
    EXPECT_EQ(from_int<Colour>(4), Colour::blue);
    EXPECT_EQ(from_name<Colour>("red"), Colour::red);
    try {
        from_int<Colour>(3);
        FAIL();
    } catch (const ValueError& e) {
        // Values are not combined as flags: 3 equals red plus green but is not a listed member,
        // and the error text uses type_name.
        EXPECT_STREQ(e.what(), "3 is not a valid Colour");
    }
    // Name lookup is case-sensitive and reports failure with KeyError.
    EXPECT_THROW(from_name<Colour>("RED"), KeyError);
    // Casting an unlisted number into the enum compiles, but asking for its name throws.
    EXPECT_THROW(name(static_cast<Colour>(9)), ValueError);
    std::string order;
    // Iteration follows the table's listed order.
    for (const auto& m : members<Colour>()) order += std::string(m.name) + " ";
    EXPECT_EQ(order, "red green blue ");
}

}  // namespace
}  // namespace korrivan
