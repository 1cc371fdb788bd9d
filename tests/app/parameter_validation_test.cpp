// Checking and encoding of parameter edits: one table of text -> bytes or error.

#include <gtest/gtest.h>

#include <ostream>

#include "app/ParameterValidation.hpp"

namespace app {
namespace {

using P = nfc::DiagParameter;

// Length errors say "a valid 4-character" and content errors say "a 4-character". The rows tell
// the two kinds apart by which text comes back.
const std::string kIdLength0 = "Incorrect format! Enter a valid 4-character hexadecimal value for Net_Id_0 to continue.";
const std::string kIdLength1 = "Incorrect format! Enter a valid 4-character hexadecimal value for Net_Id_1 to continue.";
const std::string kIdLength2 = "Incorrect format! Enter a valid 4-character hexadecimal value for Net_Id_2 to continue.";
const std::string kIdLength7 = "Incorrect format! Enter a valid 4-character hexadecimal value for Net_Id_7 to continue.";
const std::string kIdContent1 = "Incorrect format! Enter a 4-character hexadecimal value for Net_Id_1 to continue.";
// The key has the same split: the length text against the "format" text for bad characters.
const std::string kKeyLength = "Incorrect Customer Key! Enter a 32-character hexadecimal value to continue.";
const std::string kKeyContent = "Incorrect Customer Key format! Enter a 32-character hexadecimal value to continue.";
const std::string kRateNaN = "Reporting Rate must be a number! Enter a number to continue.";
// Rate and offset errors come in three kinds each: not a number, above 43200, and negative. The
// offset has a fourth kind for exceeding the rate.
const std::string kRateHigh = "Invalid Reporting Rate! Enter a number less than 43200 seconds to continue.";
const std::string kRateNegative = "Invalid Reporting Rate! Enter a number from 0 to 43200 seconds to continue.";
const std::string kOffsetNaN = "Reporting Offset must be a number! Enter a number to continue.";
const std::string kOffsetHigh = "Invalid Offset! Enter a Reporting Offset less than 43200 seconds to continue.";
const std::string kOffsetNegative = "Invalid Offset! Enter a Reporting Offset from 0 to 43200 seconds to continue.";
const std::string kOffsetOverRate = "Invalid Offset! Enter a number less than the Reporting Rate to continue.";

// When bytes is set, the record must be accepted and encode to exactly those bytes, and error
// stays empty. When bytes is empty, error holds the expected refusal.
struct Case {
    const char* label;
    ParameterChange record;
    std::optional<Bytes> bytes;  // accepted: the encoding
    std::string error;           // refused: the text
    // The platform shown, when set; it decides whether id 18 is read as a preset or as NET_ID_2.
    std::optional<Platform> platform = std::nullopt;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

// text builds a one-value record; rate builds the paired rate-and-offset record.
ParameterChange text(P id, std::string value) { return {id, std::move(value)}; }
ParameterChange rate(std::string rep_rate, std::string offset) {
    return {P::REPRATE_OFFSET, RepRateOffset{std::move(rep_rate), std::move(offset)}};
}

// Ids count four characters before trimming, so " A1B" passes and "1A2B " fails on length. A 0X
// prefix, a plus sign or single underscores between digits are accepted, and each id encodes high
// byte first, "0A1B" giving 0x0A, 0x1B. Without a platform, id 18 goes by length: one character is
// a one-byte preset, four characters a net id. The key's 32 characters include any 0x prefix, and
// short values are padded with leading zero bytes.
const Case kCases[] = {
    // Network ids.
    {"id_plain", text(P::NET_ID_1, "0A1B"), Bytes{0x0A, 0x1B}, ""},
    {"id_blank_in_front", text(P::NET_ID_1, " A1B"), Bytes{0x0A, 0x1B}, ""},
    {"id_blank_behind", text(P::NET_ID_1, "A1B "), Bytes{0x0A, 0x1B}, ""},
    {"id_prefix", text(P::NET_ID_1, "0X1F"), Bytes{0x00, 0x1F}, ""},
    {"id_prefix_upper_case", text(P::NET_ID_1, "0X12"), Bytes{0x00, 0x12}, ""},
    {"id_lower_case", text(P::NET_ID_1, "1a2b"), Bytes{0x1A, 0x2B}, ""},
    {"id_plus", text(P::NET_ID_1, "+123"), Bytes{0x01, 0x23}, ""},
    {"id_underscore", text(P::NET_ID_1, "1_A2"), Bytes{0x01, 0xA2}, ""},
    {"id_max", text(P::NET_ID_7, "FFFF"), Bytes{0xFF, 0xFF}, ""},
    {"id_three_chars", text(P::NET_ID_1, "A1B"), std::nullopt, kIdLength1},
    {"id_five_chars", text(P::NET_ID_1, "1A2B "), std::nullopt, kIdLength1},
    {"id_empty", text(P::NET_ID_0, ""), std::nullopt, kIdLength0},
    {"id_one_char_id7", text(P::NET_ID_7, "1"), std::nullopt, kIdLength7},
    {"id_letter_g", text(P::NET_ID_1, "A1BG"), std::nullopt, kIdContent1},
    {"id_inner_blank", text(P::NET_ID_1, "1 A2"), std::nullopt, kIdContent1},
    {"id_minus", text(P::NET_ID_1, "-123"), std::nullopt, kIdContent1},
    {"id_leading_underscore", text(P::NET_ID_1, "_1A2"), std::nullopt, kIdContent1},
    {"id_double_underscore", text(P::NET_ID_1, "1__2"), std::nullopt, kIdContent1},
    {"id_four_blanks", text(P::NET_ID_1, "    "), std::nullopt, kIdContent1},
    {"id_two_signs", text(P::NET_ID_1, "+-12"), std::nullopt, kIdContent1},
    // Id 18: preset or NET_ID_2 by length, or by the platform shown.
    {"id18_one_char_is_preset", text(P::NET_ID_2, "2"), Bytes{0x02}, ""},
    {"id18_four_chars_is_net_id", text(P::NET_ID_2, "0A1B"), Bytes{0x0A, 0x1B}, ""},
    {"id18_three_chars_is_net_id", text(P::NET_ID_2, "0A1"), std::nullopt, kIdLength2},
    {"id18_korrivan_one_char_is_net_id", text(P::NET_ID_2, "7"), std::nullopt, kIdLength2, Platform::KORRIVAN},
    {"id18_korrivan_empty_is_net_id", text(P::NET_ID_2, ""), std::nullopt, kIdLength2, Platform::KORRIVAN},
    {"id18_tesqua_preset", text(P::PRESET, "3"), Bytes{0x03}, "", Platform::TESQUA},
    {"id18_empty_without_platform", text(P::NET_ID_2, ""), std::nullopt, "Incorrect format! Choose a Preset to continue."},
    // Network key.
    {"key_plain", text(P::NET_KEY, "00112233445566778899AABBCCDDEEFF"),
     Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}, ""},
    {"key_prefix", text(P::NET_KEY, "0x000000000000000000000000000001"),
     Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, ""},
    {"key_31_chars", text(P::NET_KEY, "0011223344556677889AABBCCDDEEFF"), std::nullopt, kKeyLength},
    {"key_33_chars", text(P::NET_KEY, "00112233445566778899AABBCCDDEEFF0"), std::nullopt, kKeyLength},
    {"key_with_g", text(P::NET_KEY, "00112233445566778899AABBCCDDEEFG"), std::nullopt, kKeyContent},
    // Reporting rate and offset.
    {"rate_3600_600", rate("3600", "600"), Bytes{0x0E, 0x10, 0x02, 0x58}, ""},
    {"rate_max", rate("43200", "43200"), Bytes{0xA8, 0xC0, 0xA8, 0xC0}, ""},
    {"rate_blanks", rate(" 60 ", "0"), Bytes{0x00, 0x3C, 0x00, 0x00}, ""},
    {"rate_300", rate("300", "0"), Bytes{0x01, 0x2C, 0x00, 0x00}, ""},
    {"rate_255", rate("255", "255"), Bytes{0x00, 0xFF, 0x00, 0xFF}, ""},
    {"rate_256", rate("256", "1"), Bytes{0x01, 0x00, 0x00, 0x01}, ""},
    {"rate_zero", rate("0", "0"), Bytes{0, 0, 0, 0}, ""},
    {"rate_leading_zeros_underscore", rate("0_600", "0"), Bytes{0x02, 0x58, 0, 0}, ""},
    {"offset_equals_rate", rate("100", "100"), Bytes{0x00, 0x64, 0x00, 0x64}, ""},
    {"rate_over_max", rate("43201", "0"), std::nullopt, kRateHigh},
    {"rate_huge", rate("99999999999999999999999999999999999999999999", "0"), std::nullopt, kRateHigh},
    {"rate_first", rate("50000", "abc"), std::nullopt, kRateHigh},
    {"rate_empty", rate("", "0"), std::nullopt, kRateNaN},
    {"rate_hex", rate("0x10", "0"), std::nullopt, kRateNaN},
    {"rate_decimal_point", rate("1.5", "0"), std::nullopt, kRateNaN},
    {"rate_negative", rate("-5", "-10"), std::nullopt, kRateNegative},
    {"offset_not_number", rate("100", "1e2"), std::nullopt, kOffsetNaN},
    {"offset_over_max", rate("43200", "43201"), std::nullopt, kOffsetHigh},
    {"offset_negative", rate("100", "-1"), std::nullopt, kOffsetNegative},
    {"offset_over_rate", rate("100", "101"), std::nullopt, kOffsetOverRate},
    // Sample storage and preset.
    {"storage_on", text(P::SAMPLE_STORAGE, "1"), Bytes{0x01}, ""},
    {"storage_off", text(P::SAMPLE_STORAGE, "0"), Bytes{0x00}, ""},
    {"storage_not_a_value", text(P::SAMPLE_STORAGE, "on"), std::nullopt,
     "Incorrect format! Choose ENABLED or DISABLED for Sample Storage to continue."},
    // An id the window never edits.
    {"unknown_id", text(P::FW_VER, "1"), std::nullopt, "Parameter 0 cannot be written."},
};

class Validation : public ::testing::TestWithParam<Case> {};

TEST_P(Validation, AcceptsAndEncodesOrRefusesWithItsText) {
    const Case& c = GetParam();
    // The rate is checked before the offset, so "50000" with offset "abc" reports the rate. Both
    // run 0..43200 inclusive, and the offset may equal the rate but not exceed it. Each value
    // encodes as two bytes, high first: 3600 is 0x0E10 and 600 is 0x0258, giving 0x0E, 0x10, 0x02,
    // 0x58.
    const ValidationResult result = valid_parameter(c.record, c.platform);
    if (c.bytes) {
        // An accepted record carries no error text at all.
        EXPECT_EQ(result, (ValidationResult{true, std::nullopt}));
        EXPECT_EQ(encode_parameter(c.record, c.platform), *c.bytes);
    } else {
        EXPECT_FALSE(result.valid);
        EXPECT_EQ(result.error, c.error);
        // A refused record also makes encode_parameter throw, so encoding checks the record itself
        // instead of relying on an earlier valid_parameter call.
        EXPECT_THROW(encode_parameter(c.record, c.platform), std::invalid_argument);
    }
}

// Each instance is named by its row label, so a failure names the case.
INSTANTIATE_TEST_SUITE_P(Records, Validation, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

// The hex parser accepts an underscore just after the prefix. A bare prefix, a trailing
// underscore, or an underscore right after a sign is refused, and only ASCII white space is
// trimmed.
TEST(NumberTexts, StrictFormsOnly) {
    EXPECT_EQ(parse_hex_number_text("0x_1F")->magnitude, 0x1F);
    EXPECT_FALSE(parse_hex_number_text("0x"));
    EXPECT_FALSE(parse_hex_number_text("1F_"));
    EXPECT_FALSE(parse_hex_number_text("+_1"));
    EXPECT_FALSE(parse_hex_number_text("\xC2\xA0" "12"));  // no-break space is not white space here
    // The decimal parser trims tabs and newlines and refuses full-width digits. "-0" keeps its
    // negative flag even though its magnitude is zero.
    EXPECT_TRUE(parse_decimal_number_text("\t42\n")->magnitude == 42);
    EXPECT_FALSE(parse_decimal_number_text("４２"));  // full-width digits
    EXPECT_TRUE(parse_decimal_number_text("-0")->negative);
}

}  // namespace
}  // namespace app
