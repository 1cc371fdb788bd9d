/*
 * Tests the conversion helpers: node ids to MAC text and back, datetimes to a millisecond count
 * from KR3_TIME_EPOCH and back, number and hex text parsing, and DynamicClassExporter's flattened
 * name lists. Each failure case is checked by its exact message through error_text, which runs a
 * lambda and returns the text of the named exception. Type errors name the kind in Python form,
 * such as <class 'NoneType'>. Random round trips use fixed seeds, so the same values are drawn on
 * every run.
 */
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "korrivan/library_tools.hpp"
#include "test_env.hpp"
#include "test_helpers.hpp"

namespace korrivan {
namespace {

using korrivan::testing::error_text;

// ---------------------------------------------------------------- node id and MAC text

TEST(NodeIdToMac, WritesEightUpperCaseBytes) {
    // Each row is checked through the Int overload and again through the Value overload, so both
    // paths must format alike.
    struct Row { Int id; bool colons; const char* text; };
    const Row rows[] = {
        {0, true, "00:00:00:00:00:00:00:00"},
        {0, false, "0000000000000000"},
        {0x0011223344556677, true, "00:11:22:33:44:55:66:77"},
        {4822678189205111, false, "0011223344556677"},
        {0xABCDEF0123456789, true, "AB:CD:EF:01:23:45:67:89"},
        {(static_cast<Int>(1) << 64) + 5, true, "00:00:00:00:00:00:00:05"},  // high bits dropped
        {-1, true, "FF:FF:FF:FF:FF:FF:FF:FF"},                                // two's complement
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(node_id_to_mac(r.id, r.colons), r.text);
        EXPECT_EQ(node_id_to_mac(Value(r.id), r.colons), r.text);
    }
}

// The colon flag is read by truthiness, so 1 turns colons on and 0, "", None and false turn them
// off. A bool node id is still refused by kind, although it reads as an integer.
TEST(NodeIdToMac, ColonsGoByTruthAndOnlyIntegersAreTaken) {
    const Value id = Int(0x0011223344556677);
    EXPECT_EQ(node_id_to_mac(id, Value(1)), "00:11:22:33:44:55:66:77");
    for (const Value& falsy : {Value(0), Value(""), Value(None), Value(false)})
        EXPECT_EQ(node_id_to_mac(id, falsy), "0011223344556677");
    struct Row { Value v; const char* text; };
    const Row rows[] = {
        {true, "Node ID must be of type int or long, received: <class 'bool'>"},
        {"0011223344556677", "Node ID must be of type int or long, received: <class 'str'>"},
        {1.5, "Node ID must be of type int or long, received: <class 'float'>"},
        {None, "Node ID must be of type int or long, received: <class 'NoneType'>"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(error_text<KorrivanNodeIdException>([&] { node_id_to_mac(r.v); }), r.text);
}

// Colons are ignored wherever they sit, even leading, trailing or between single digits. What must
// remain is exactly sixteen hex digits, read in either case.
TEST(MacToNodeId, AcceptsSixteenDigitsWithColonsAnywhere) {
    const char* forms[] = {"00:11:22:33:44:55:66:77", "0011223344556677", "0011:2233:4455:6677", ":0011223344556677:",
                           "00:11:22:33:44:55:66:77:", "0:0:1:1:2:2:3:3:4:4:5:5:6:6:7:7"};
    for (const char* f : forms) EXPECT_EQ(mac_to_node_id(f), 0x0011223344556677u) << f;
    EXPECT_EQ(mac_to_node_id("ab:CD:ef:01:23:45:67:89"), 0xABCDEF0123456789u);
    EXPECT_EQ(mac_to_node_id(std::string("abcdef0123456789")), mac_to_node_id("ABCDEF0123456789"));
    // Sixteen F digits give the full unsigned 64-bit maximum, so the result is not a signed 64-bit
    // value.
    EXPECT_EQ(mac_to_node_id(Value("FFFFFFFFFFFFFFFF")), std::numeric_limits<uint64_t>::max());
}

// The rows show the order of checks. More than sixteen characters is a length error, even when
// some of them are bad, as with dashes or a leading space. Sixteen or fewer characters that are
// not all hex digits is a format error, as with the empty string and "0x...".
TEST(MacToNodeId, ReportsLengthFormatAndKind) {
    struct Row { Value v; const char* text; };
    const Row rows[] = {
        {"001122334455667", "Invalid MAC address format"},            // 15 digits
        {"00112233445566778", "Invalid MAC address length"},          // 17 digits
        {"00-11-22-33-44-55-66-77", "Invalid MAC address length"},
        {"", "Invalid MAC address format"},
        {"00112233445566G7", "Invalid MAC address format"},
        {" 0011223344556677", "Invalid MAC address length"},
        {"0011223344556677 ", "Invalid MAC address length"},
        {"0x11223344556677", "Invalid MAC address format"},
        // The length counts characters, not bytes: nine two-byte letters are nine.
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "Invalid MAC address format"},
        {"00112233445566\xc3\xa9", "Invalid MAC address format"},
        {"001122334455667\xc3\xa9", "Invalid MAC address format"},
        {"0011223344556677\xc3\xa9", "Invalid MAC address length"},
        {Int(5), "MAC address must be of type string, received: <class 'int'>"},
        {None, "MAC address must be of type string, received: <class 'NoneType'>"},
        {Bytes{0x30}, "MAC address must be of type string, received: <class 'bytes'>"},
    };
    for (const auto& r : rows) {
        // py_str puts the failing input's printed form into the gtest trace.
        SCOPED_TRACE(py_str(r.v));
        EXPECT_EQ(error_text<KorrivanNodeIdException>([&] { mac_to_node_id(r.v); }), r.text);
    }
}

// Seed 7 fixes the 200 random ids, alongside the edge values zero, one and the 64-bit maximum.
// Both the colon form and the bare form must parse back to the same id.
TEST(MacToNodeId, RoundTripsEveryKindOfId) {
    std::mt19937_64 rng(7);
    std::vector<uint64_t> ids = {0, 1, 0xFF, 0x0011223344556677, std::numeric_limits<uint64_t>::max()};
    for (int i = 0; i < 200; ++i) ids.push_back(rng());
    for (uint64_t id : ids) {
        EXPECT_EQ(mac_to_node_id(node_id_to_mac(id, true)), id);
        EXPECT_EQ(mac_to_node_id(node_id_to_mac(id, false)), id);
    }
}

// ---------------------------------------------------------------- network time

// Network time must not depend on the local zone: every test here runs away from UTC.
class NetworkTime : public ::testing::Test {
protected:
    // As a fixture member, the zone stays in force for each test's whole body.
    testing::ScopedTimeZone tz_{"XYZ+09:30"};
};

// The count is milliseconds since KR3_TIME_EPOCH, and make_datetime's seventh argument is
// microseconds. So 1000 µs gives a count of 1, and 2013-01-02 is one day, 86,400,000. Each row is
// checked in both directions and through both the typed and Value overloads.
TEST_F(NetworkTime, ConvertsBothWays) {
    struct Row { DateTime t; uint64_t count; };
    const Row rows[] = {
        {KR3_TIME_EPOCH, 0},
        {make_datetime(2013, 1, 1, 0, 0, 0, 1000), 1},
        {make_datetime(2013, 1, 2), 86400000},
        {make_datetime(2017, 5, 25, 12, 30, 3), 138717003000},
        {make_datetime(2020, 1, 1), 220838400000},
        {make_datetime(2020, 2, 29, 12), 225979200000},
        {make_datetime(9999, 12, 31, 23, 59, 59, 999000), 252045302399999},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.count);
        EXPECT_EQ(convert_to_korrivan_time(r.t), r.count);
        EXPECT_EQ(convert_from_korrivan_time(Int(r.count)), r.t);
        EXPECT_EQ(convert_from_korrivan_time(Value(r.count)), r.t);
        EXPECT_EQ(convert_to_korrivan_time(Value(r.t)), r.count);
    }
}

// Microseconds become milliseconds with ties rounded to even. For example, 500 µs gives 0, 1500
// gives 2, 2500 gives 2, and 501 gives 1. MAX_KORRIVAN_DATETIME ends in .999999 and so rounds up
// to 252045302400000, one past the largest count that convert_from_korrivan_time accepts.
TEST_F(NetworkTime, RoundsTiesToEvenAsTheDoubleComputationDoes) {
    struct Row { DateTime t; uint64_t count; };
    const Row rows[] = {
        {KR3_TIME_EPOCH + std::chrono::microseconds(500), 0},
        {KR3_TIME_EPOCH + std::chrono::microseconds(1500), 2},
        {KR3_TIME_EPOCH + std::chrono::microseconds(2500), 2},
        {KR3_TIME_EPOCH + std::chrono::microseconds(499), 0},
        {KR3_TIME_EPOCH + std::chrono::microseconds(501), 1},
        // Far from the epoch the seconds must be the correctly rounded quotient:
        // dividing the rounded double count of microseconds would give ...302.
        {KR3_TIME_EPOCH + std::chrono::microseconds(234558452413301492), 234558452413301},
        {MAX_KORRIVAN_DATETIME, 252045302400000},
    };
    for (const auto& r : rows) EXPECT_EQ(convert_to_korrivan_time(r.t), r.count) << format_datetime(r.t, "%Y-%m-%d %H:%M:%S.%f");
}

// A time just one microsecond before the epoch is refused. The message prints it in ISO form with
// all six fractional digits.
TEST_F(NetworkTime, ReportsBadInputWithItsTexts) {
    EXPECT_EQ(error_text<KorrivanTimeException>(
                  [] { convert_to_korrivan_time(make_datetime(2012, 12, 31, 23, 59, 59, 999999)); }),
              "Time cannot be before 2013-01-01, received: 2012-12-31T23:59:59.999999");
    EXPECT_EQ(error_text<KorrivanTimeException>([] { convert_from_korrivan_time(-7); }),
              "Korrivan time cannot be a negative number, recived: -7");
    struct Row { Value v; const char* text; };
    const Row to_rows[] = {
        {"2021-03-04T05:06:07", "Time must be of type datetime, received: <class 'str'>"},
        {Int(0), "Time must be of type datetime, received: <class 'int'>"},
        {None, "Time must be of type datetime, received: <class 'NoneType'>"},
    };
    // The to-converter takes only datetimes: an ISO string or an integer zero is refused by kind.
    for (const auto& r : to_rows)
        EXPECT_EQ(error_text<KorrivanTimeException>([&] { convert_to_korrivan_time(r.v); }), r.text);
    const Row from_rows[] = {
        {-1.5, "Time must be of type int or long, received: <class 'float'>"},  // kind before sign
        {true, "Time must be of type int or long, received: <class 'bool'>"},
        {"5", "Time must be of type int or long, received: <class 'str'>"},
        {Int(-7), "Korrivan time cannot be a negative number, recived: -7"},
    };
    for (const auto& r : from_rows)
        EXPECT_EQ(error_text<KorrivanTimeException>([&] { convert_from_korrivan_time(r.v); }), r.text);
}

// 252045302399999 is the last count that maps to a datetime. The next count, counts at or past
// MAX_KORRIVAN_COUNT, and even 2^100 all raise OverflowError rather than wrapping.
TEST_F(NetworkTime, OverflowsPastTheLastRepresentableDate) {
    EXPECT_EQ(convert_from_korrivan_time(252045302399999), make_datetime(9999, 12, 31, 23, 59, 59, 999000));
    EXPECT_THROW(convert_from_korrivan_time(252045302400000), OverflowError);
    EXPECT_THROW(convert_from_korrivan_time(MAX_KORRIVAN_COUNT), OverflowError);
    EXPECT_THROW(convert_from_korrivan_time(Int(1) << 100), OverflowError);
}

// Seed 11 draws 2000 counts across the whole valid range. Whole milliseconds survive conversion to
// a datetime and back exactly, so no rounding is involved.
TEST_F(NetworkTime, WholeMillisecondsRoundTrip) {
    std::mt19937_64 rng(11);
    std::uniform_int_distribution<uint64_t> dist(0, 252045302399999);
    for (int i = 0; i < 2000; ++i) {
        const uint64_t count = dist(rng);
        EXPECT_EQ(convert_to_korrivan_time(convert_from_korrivan_time(Int(count))), count);
    }
}

// MAX_KORRIVAN_COUNT is one more than the uint64 maximum, so it needs the wider Int and serves as
// an exclusive bound. EXPECT_TRUE with == compares these Int values directly.
TEST(NetworkTimeConstants, HoldThePublishedRange) {
    EXPECT_EQ(format_datetime(KR3_TIME_EPOCH, "%Y-%m-%d %H:%M:%S.%f"), "2013-01-01 00:00:00.000000");
    EXPECT_EQ(format_datetime(MAX_KORRIVAN_DATETIME, "%Y-%m-%d %H:%M:%S.%f"), "9999-12-31 23:59:59.999999");
    EXPECT_EQ(MIN_KORRIVAN_DATETIME, KR3_TIME_EPOCH);
    EXPECT_TRUE(MAX_KORRIVAN_COUNT == Int(std::numeric_limits<uint64_t>::max()) + 1);
    EXPECT_TRUE(MIN_KORRIVAN_COUNT == 0);
    EXPECT_EQ(MAX_DURATION_DAYS, 999999999);
}

// The test is skipped when no comma-decimal locale can be set. When one is set, tie rounding (2500
// µs to 2), the "." before the fractional seconds in messages, and hex digits must all come out as
// in the C locale.
TEST(NetworkTimeLocale, TextsIgnoreACommaDecimalLocale) {
    testing::ScopedCommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << "no comma-decimal locale installed";
    EXPECT_EQ(convert_to_korrivan_time(make_datetime(2013, 1, 1, 0, 0, 0, 2500)), 2u);
    EXPECT_EQ(error_text<KorrivanTimeException>([] { convert_to_korrivan_time(make_datetime(2012, 1, 1, 0, 0, 0, 5)); }),
              "Time cannot be before 2013-01-01, received: 2012-01-01T00:00:00.000005");
    EXPECT_EQ(node_id_to_mac(Int(1234567), false), "000000000012D687");
}

// ---------------------------------------------------------------- number input

TEST(ProcessInputNumber, ReadsHexDecimalAndIntegers) {
    // Only a lowercase "0x" prefix marks hex here. Other text is read as signed decimal with an
    // optional + or -, and Int values pass through unchanged.
    struct Row { Value v; Int expected; };
    const Row rows[] = {{"0x1f", 31}, {"0x1F", 31}, {"31", 31}, {"-5", -5}, {"+8", 8}, {Int(31), 31}, {"0x4d2", 1234}, {"1234", 1234}};
    for (const auto& r : rows) {
        SCOPED_TRACE(py_str(r.v));
        EXPECT_TRUE(process_input_number(r.v) == r.expected);
    }
    EXPECT_TRUE(process_input_number("0x1f") == 31);
    EXPECT_TRUE(process_input_number(31) == 31);
}

TEST(ProcessInputNumber, RefusesOtherTextsAndKinds) {
    // This reader refuses an uppercase prefix, bare hex digits, a prefix with no digits,
    // surrounding spaces, underscores, and a sign after the prefix, all with ValueError.
    for (const char* bad : {"0X1F", "1F", "0x", "", " 1", "1_000", "0x-1"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(process_input_number(bad), ValueError);
    }
    struct Row { Value v; const char* text; };
    const Row rows[] = {
        {1.5, "Type should be hex string or integer not <class 'float'>"},
        {None, "Type should be hex string or integer not <class 'NoneType'>"},
        {true, "Type should be hex string or integer not <class 'bool'>"},
    };
    // Wrong kinds raise TypeError here, and bool counts as a wrong kind.
    for (const auto& r : rows) EXPECT_EQ(error_text<TypeError>([&] { process_input_number(r.v); }), r.text);
}

TEST(HexToInt, ReadsHexInAnyCaseWithPrefixesRemoved) {
    struct Row { Value v; Int expected; };
    // hex_to_int differs from process_input_number. It reads bare digits as hex ("10" gives 16),
    // takes a prefix in either case, allows a sign before the prefix, and strips repeated prefixes
    // ("0x0x10" gives 16).
    const Row rows[] = {{"ff", 255}, {"FF", 255}, {"0xff", 255}, {"0XFF", 255}, {"-0x10", -16}, {"10", 16}, {Int(500), 500}, {"0x0x10", 16}};
    for (const auto& r : rows) {
        SCOPED_TRACE(py_str(r.v));
        EXPECT_TRUE(hex_to_int(r.v) == r.expected);
    }
    for (const char* bad : {"xyz", "", "0x", " ff", "f f"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(hex_to_int(bad), ValueError);
    }
    // Wrong kinds raise ValueError here with one fixed message, not the TypeError that
    // process_input_number uses.
    for (const Value& v : {Value(1.5), Value(None), Value(true)})
        EXPECT_EQ(error_text<ValueError>([&] { hex_to_int(v); }), "Value needs to be either and integer or hex string");
}

// An exporter is built from any number of name lists and iterates their names end to end in the
// given order. Duplicates are kept, and a default exporter or one built from empty lists yields
// nothing.
TEST(DynamicClassExporterTest, ListsNamesInOrderWithDuplicates) {
    DynamicClassExporter none;
    EXPECT_EQ(none.begin(), none.end());
    DynamicClassExporter empty{{}, {}};
    EXPECT_EQ(empty.begin(), empty.end());
    DynamicClassExporter three{{"Alpha", "Beta"}, {"Gamma"}, {"Alpha"}};
    EXPECT_EQ(std::vector<std::string>(three.begin(), three.end()),
              (std::vector<std::string>{"Alpha", "Beta", "Gamma", "Alpha"}));
}

}  // namespace
}  // namespace korrivan
