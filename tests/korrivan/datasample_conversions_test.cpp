// The numeric cores of the sample decoders: raw value <-> engineering value, with the
// rounding that a naive scale-and-round gets wrong, and hostile reals that must raise.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "korrivan/krv3_datasamples/crack_sensors.hpp"
#include "korrivan/krv3_datasamples/displacement_sensors.hpp"
#include "korrivan/krv3_datasamples/internal_sensors.hpp"
#include "korrivan/krv3_datasamples/raw_values.hpp"
#include "korrivan/krv3_datasamples/small_signal_sensors.hpp"
#include "korrivan/krv3_datasamples/tilt_sensors.hpp"
#include "korrivan/krv3_datasamples/vw_sensors.hpp"

namespace korrivan::krv3_datasamples {
namespace {

// Checks the numeric conversion functions behind the data-sample decoders, with no messages
// involved. It covers the shared real-to-integer helpers and the hex split, then each sensor
// family's raw-to-value and value-to-raw pair. Expected values are exact doubles compared with
// EXPECT_EQ, not tolerances, so every row fixes the rounding: half to even on decode, and mostly
// truncation toward zero on encode. Hostile reals are fed to each encoder. expect_error checks
// both the exception type and its exact what() text, because NaN, infinity and out-of-range reals
// raise different errors depending on the path taken.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Runs f and requires it to throw E with exactly the given text. A call that returns records a
// failure. An exception of another type is not caught here, so it escapes to gtest, which fails
// the test.
template <class E, class F>
void expect_error(F&& f, std::string_view text) {
    try {
        f();
        ADD_FAILURE() << "no error, expected: " << text;
    } catch (const E& e) {
        EXPECT_EQ(std::string_view(e.what()), text);
    }
}

// ---------------------------------------------------------------- shared helpers

TEST(RawValues, RealsAreRangeCheckedBeforeTheyBecomeIntegers) {
    // Truncation goes toward zero, not down: 28.999999999999996 gives 28, and -2621.4 gives -2621
    // rather than -2622.
    EXPECT_EQ(detail::truncate_to_raw(28.999999999999996), 28);
    EXPECT_EQ(detail::truncate_to_raw(-2621.4), -2621);
    // The accepted range is [-2^63, 2^63). -2^63 is exactly INT64_MIN, and 2^63 - 1024, the
    // largest double below 2^63, still fits, while 2^63 itself raises the range error.
    EXPECT_EQ(detail::truncate_to_raw(-0x1p63), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(detail::truncate_to_raw(0x1p63 - 1024), int64_t{0x7FFFFFFFFFFFFC00});
    expect_error<KvxException>([] { detail::truncate_to_raw(0x1p63); }, DATA_SAMPLE_RANGE_ERROR);
    expect_error<KvxException>([] { detail::truncate_to_raw(-1e300); }, DATA_SAMPLE_RANGE_ERROR);
    // NaN and infinity get their own error types and texts, while a finite value outside the
    // range, such as -1e300, gets the range error.
    expect_error<ValueError>([] { detail::truncate_to_raw(NaN); }, "cannot convert float NaN to integer");
    expect_error<OverflowError>([] { detail::truncate_to_raw(-Inf); }, "cannot convert float infinity to integer");

    // A real held as the raw value: every failure is the range error.
    EXPECT_EQ(detail::real_to_raw(57343.99), 57343);
    // Unlike truncate_to_raw, real_to_raw folds NaN and both infinities into the range error too.
    // 1e19 and -2^64 are finite doubles just outside the int64 range.
    for (double bad : {NaN, Inf, -Inf, 0x1p63, 1e19, -0x1p64})
        expect_error<KvxException>([bad] { detail::real_to_raw(bad); }, DATA_SAMPLE_RANGE_ERROR);
}

// The raw value is written as at least eight hex digits. head is the first two characters read as
// hex, and tail is the rest, so a ninth digit shifts the cut one place right. For negatives the
// minus sign takes the first place: -5 ("-0000005") splits into -0 and 5, and INT64_MIN into -8
// and 0.
TEST(RawValues, SplitAfterTheFirstTwoHexDigitsOfAtLeastEight) {
    struct Row { int64_t raw, head, tail; };
    const Row rows[] = {
        {0x0A232F9B, 0x0A, 0x232F9B},
        {0, 0, 0},
        {0x232F9B, 0, 0x232F9B},
        {0xFFFFFFFF, 0xFF, 0xFFFFFF},
        {0x1010000E4, 0x10, 0x10000E4},  // nine digits: the cut moves one digit right
        {0x7FFFFFFFFFFFFFFF, 0x7F, 0xFFFFFFFFFFFFFF},
        {-5, 0, 5},                      // "-0000005"
        {-0x1234567, -1, 0x234567},      // "-1234567"
        {std::numeric_limits<int64_t>::min(), -8, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.raw);
        const auto s = detail::split_after_two_hex_digits(r.raw);
        EXPECT_EQ(s.head, r.head);
        EXPECT_EQ(s.tail, r.tail);
    }
}

// ---------------------------------------------------------------- crack sensors

TEST(CrackConversion, CountsOf65535ToMillimetresRoundedHalfEven) {
    // Each multiplier is exactly what a count of 65535 decodes to, and the decode is raw ×
    // multiplier / 65535 rounded to three places. For example, 12673 × 25 / 65535 = 4.83444… gives
    // 4.834, and 32768 × 125 / 65535 = 62.50095… gives 62.501. Counts above 65535 are not clamped:
    // 78642 × 25 / 65535 gives 30.0.
    const double multipliers[] = {25.0, 125.0, 10.0, 150.0};
    struct Row { int64_t raw; double mm[4]; };
    const Row rows[] = {
        {12673, {4.834, 24.172, 1.934, 29.007}},
        {0, {0.0, 0.0, 0.0, 0.0}},
        {65535, {25.0, 125.0, 10.0, 150.0}},
        {32768, {12.5, 62.501, 5.0, 75.001}},
        {1, {0.0, 0.002, 0.0, 0.002}},
        {78642, {30.0, 150.0, 12.0, 180.0}},
    };
    for (const auto& r : rows)
        for (int m = 0; m < 4; ++m) {
            SCOPED_TRACE(::testing::Message() << r.raw << " on " << multipliers[m]);
            EXPECT_EQ(crack_displacement_from_raw(r.raw, multipliers[m]), r.mm[m]);
        }
}

TEST(CrackConversion, EncodingTruncatesWithoutClamping) {
    struct Row { double mm, multiplier; int64_t raw; };
    // Encoding is mm × 65535 / multiplier, truncated toward zero. 4.834 × 2621.4 = 12671.85 gives
    // 12671, so the value decoded from 12673 re-encodes two counts lower. -1.0 gives -2621, and
    // 30.0 gives 78642, past 65535, with no clamping.
    const Row rows[] = {
        {4.834, 25.0, 12671}, {24.172, 125.0, 12672}, {1.934, 10.0, 12674}, {29.007, 150.0, 12673},
        {-1.0, 25.0, -2621},  {30.0, 25.0, 78642},    {0.0, 25.0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.mm);
        EXPECT_EQ(crack_displacement_to_raw(r.mm, r.multiplier), r.raw);
    }
}

// Finite values whose product leaves the int64 range, such as -4e15 × 2621.4 ≈ -1.05e19, raise the
// range error. NaN and infinity keep their own errors, as in truncate_to_raw.
TEST(CrackConversion, HostileDisplacementsRaise) {
    expect_error<ValueError>([] { crack_displacement_to_raw(NaN, 25.0); }, "cannot convert float NaN to integer");
    expect_error<OverflowError>([] { crack_displacement_to_raw(Inf, 25.0); }, "cannot convert float infinity to integer");
    expect_error<KvxException>([] { crack_displacement_to_raw(1e300, 25.0); }, DATA_SAMPLE_RANGE_ERROR);
    expect_error<KvxException>([] { crack_displacement_to_raw(-4e15, 25.0); }, DATA_SAMPLE_RANGE_ERROR);
}

// ---------------------------------------------------------------- displacement

TEST(DisplacementConversion, TenthsOfAMillimetre) {
    // The count is divided by ten and compared with the exact double literal, so 1234 must give
    // the same double as 123.4 and 1 the same as 0.1.
    EXPECT_EQ(displacement_0mm1_from_raw(0), 0.0);
    EXPECT_EQ(displacement_0mm1_from_raw(1), 0.1);
    EXPECT_EQ(displacement_0mm1_from_raw(5), 0.5);
    EXPECT_EQ(displacement_0mm1_from_raw(1234), 123.4);
    EXPECT_EQ(displacement_0mm1_from_raw(12345), 1234.5);
    // Beyond 2^53 the count is rounded to a double before the division.
    EXPECT_EQ(displacement_0mm1_from_raw(int64_t{1} << 53), displacement_0mm1_from_raw((int64_t{1} << 53) + 1));
}

// ---------------------------------------------------------------- internal sensors

TEST(InternalConversion, TemperatureAndVoltage) {
    // Temperature is the count over 100 and voltage the count over 1000, with no masking to 16
    // bits. So 65535 reads 655.35 and negative counts stay negative.
    EXPECT_EQ(onboard_temperature_from_raw(2131), 21.31);
    EXPECT_EQ(onboard_temperature_from_raw(65535), 655.35);  // no sign extension
    EXPECT_EQ(onboard_temperature_from_raw(-500), -5.0);
    EXPECT_EQ(onboard_voltage_from_raw(3622), 3.622);
    EXPECT_EQ(onboard_voltage_from_raw(1), 0.001);

    // In doubles, 0.29 × 100 is 28.999999999999996 and 1.15 × 100 is 114.99999999999999, so with
    // truncation the rows expect 28 and 114 rather than 29 and 115.
    struct Row { double value; int64_t raw; };
    // Products just below a whole number truncate to the count below.
    for (const Row& r : {Row{21.31, 2131}, Row{0.29, 28}, Row{1.15, 114}, Row{-5.0, -500}, Row{655.35, 65535}}) {
        SCOPED_TRACE(r.value);
        EXPECT_EQ(onboard_temperature_to_raw(r.value), r.raw);
    }
    // 1.005 × 1000 evaluates to 1004.9999999999999 and truncates to 1004, while 4.35 keeps 4350
    // and -0.001 truncates toward zero to -1.
    for (const Row& r : {Row{3.622, 3622}, Row{1.005, 1004}, Row{4.35, 4350}, Row{-0.001, -1}}) {
        SCOPED_TRACE(r.value);
        EXPECT_EQ(onboard_voltage_to_raw(r.value), r.raw);
    }
}

// 1e17 × 100 = 1e19 exceeds the int64 range, so it raises the range error instead of wrapping. NaN
// and -Inf keep their own texts, as in the shared helper.
TEST(InternalConversion, HostileTemperaturesAndVoltagesRaise) {
    expect_error<ValueError>([] { onboard_temperature_to_raw(NaN); }, "cannot convert float NaN to integer");
    expect_error<OverflowError>([] { onboard_voltage_to_raw(-Inf); }, "cannot convert float infinity to integer");
    expect_error<KvxException>([] { onboard_temperature_to_raw(1e17); }, DATA_SAMPLE_RANGE_ERROR);
    expect_error<KvxException>([] { onboard_voltage_to_raw(-1e300); }, DATA_SAMPLE_RANGE_ERROR);
}

// Only the low eight bits survive. 510 (0x1FE) gives 254, 300 gives 300 - 256 = 44, and -1 gives
// 255, its low byte in two's complement.
TEST(InternalConversion, SeverityKeepsTheLowByte) {
    EXPECT_EQ(severity_from_raw(0), 0);
    EXPECT_EQ(severity_from_raw(510), 254);
    EXPECT_EQ(severity_from_raw(300), 44);
    EXPECT_EQ(severity_from_raw(-1), 255);
}

// In every row the channel printed equals the word's top byte: 0x03 gives 3, 0x01 gives 1, and
// 0xFF gives 255. The noise_freq and snr values are exact binary fractions, printed in full.
TEST(InternalConversion, ErrorWordFields) {
    struct Row { uint64_t word; const char* text; };
    const Row rows[] = {
        {0x031F37B3B9000051, " channel=3 reason=snr_error noise_freq=3564.9306640625 snr=5.0625"},
        {0x013F193C2D00008A, " channel=1 reason= noise_freq=1615.0439453125 snr=8.625"},
        {0, " channel=0 reason= noise_freq=0.0 snr=0.0"},
        {0xFF2FFFFFFFFFFFFF, " channel=255 reason=debug_enabled noise_freq=16383.9990234375 snr=1048575.9375"},
        {0x0000000001000001, " channel=0 reason= noise_freq=0.0009765625 snr=0.0625"},
    };
    for (const auto& r : rows) EXPECT_EQ(convert_error_data(r.word), r.text);
}

// ---------------------------------------------------------------- tilt sensors

const TiltAxis& axis(SensorType type) {
    // Scans TILT_AXES for the entry of the given sensor type. A type without an entry throws
    // logic_error, which fails whichever test called it.
    for (const auto& a : TILT_AXES)
        if (a.sensor_type == type) return a;
    throw std::logic_error("no axis");
}

TEST(TiltConversion, TheTableHoldsEightAxesInListOrder) {
    const SensorType order[] = {SensorType::InclinometerCheckSensor_X, SensorType::InclinometerCheckSensor_Y,
                                SensorType::InclinometerCheckSensor_Z, SensorType::InclinometerM_X,
                                SensorType::InclinometerM_Y,           SensorType::InclinometerHighRes_X,
                                SensorType::InclinometerHighRes_Y,     SensorType::InclinometerHighRes_Z};
    // ASSERT stops the test here, so the loop never indexes past the end of a shorter table.
    ASSERT_EQ(TILT_AXES.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(TILT_AXES[i].sensor_type, order[i]);
}

TEST(TiltConversion, DecodedValuesAndTheirTextFragments) {
    // Check axes read a signed 16-bit word over 16384 (0xA0 = 160 gives 0.009765625). M axes read
    // a signed 16-bit word over 1000 (0x3CD = 973 gives 0.973). High-resolution axes read a signed
    // 24-bit word over 10000 (0xFFD8C0 = -10048 gives -1.0048). The text uses three, two and three
    // decimals respectively.
    struct Row { SensorType type; int64_t raw; double value; const char* fragment; };
    // Above the word the value is not masked. 0x010000 reads 0 and 0x01FFFF reads 65535 / 16384,
    // each 0x10000 less than the raw value, so the latter prints 4.000. Exact ties such as 0.0625
    // and 0.125 round to the even digit.
    const Row rows[] = {
        {SensorType::InclinometerCheckSensor_X, 0x0000A0, 0.009765625, " checkX-tilt=0.010 g-force"},
        {SensorType::InclinometerCheckSensor_Y, 0x0001D0, 0.0283203125, " checkY-tilt=0.028 g-force"},
        {SensorType::InclinometerCheckSensor_Z, 0x003F60, 0.990234375, " checkZ-tilt=0.990 g-force"},
        {SensorType::InclinometerM_X, 0x0003CD, 0.973, " incMX-tilt=0.97 Degs"},
        {SensorType::InclinometerM_Y, 0x000162, 0.354, " incMY-tilt=0.35 Degs"},
        {SensorType::InclinometerHighRes_X, 0xFFD8C0, -1.0048, " highResX-tilt=-1.005 Degs"},
        {SensorType::InclinometerHighRes_Y, 0xFFF42A, -0.303, " highResY-tilt=-0.303 Degs"},
        {SensorType::InclinometerHighRes_Z, 0x0D92A1, 88.9505, " highResZ-tilt=88.951 Degs"},
        // word limits
        {SensorType::InclinometerCheckSensor_X, 0x7FFF, 32767.0 / 16384, " checkX-tilt=2.000 g-force"},
        {SensorType::InclinometerM_X, 0x7FFF, 32.767, " incMX-tilt=32.77 Degs"},
        {SensorType::InclinometerCheckSensor_X, 0x8000, -2.0, " checkX-tilt=-2.000 g-force"},
        {SensorType::InclinometerM_X, 0x8000, -32.768, " incMX-tilt=-32.77 Degs"},
        {SensorType::InclinometerHighRes_X, 0x7FFFFF, 838.8607, " highResX-tilt=838.861 Degs"},
        {SensorType::InclinometerHighRes_X, 0x800000, -838.8608, " highResX-tilt=-838.861 Degs"},
        // a negative value that prints as zero keeps its sign
        {SensorType::InclinometerM_X, 0x00FFFC, -0.004, " incMX-tilt=-0.00 Degs"},
        // exact ties print to the even digit
        {SensorType::InclinometerCheckSensor_X, 1024, 0.0625, " checkX-tilt=0.062 g-force"},
        {SensorType::InclinometerCheckSensor_X, 3072, 0.1875, " checkX-tilt=0.188 g-force"},
        {SensorType::InclinometerM_X, 125, 0.125, " incMX-tilt=0.12 Degs"},
        {SensorType::InclinometerM_X, 375, 0.375, " incMX-tilt=0.38 Degs"},
        // bits above the word stay
        {SensorType::InclinometerM_X, 0x010000, 0.0, " incMX-tilt=0.00 Degs"},
        {SensorType::InclinometerCheckSensor_X, 0x01FFFF, 65535.0 / 16384, " checkX-tilt=4.000 g-force"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << axis(r.type).class_name << " raw " << r.raw);
        const double value = tilt_from_raw(r.raw, axis(r.type));
        EXPECT_EQ(value, r.value);
        // tilt_value_text formats the decoded double, not the raw value, and keeps the sign of a
        // negative that rounds to zero: -0.004 prints -0.00.
        EXPECT_EQ(tilt_value_text(value, axis(r.type)), r.fragment);
    }
}

// Encoding multiplies by the axis scale, truncates toward zero and adds the word size to
// negatives. -0.5 × 16384 = -8192 becomes 0xE000, and -3.0 gives -49152 + 65536 = 16384. -1.0048 ×
// 10000 = -10048 becomes 0xFFD8C0 in the 24-bit word.
TEST(TiltConversion, EncodingWrapsNegativesIntoTheWordAndTruncates) {
    struct Row { SensorType type; double value; int64_t raw; };
    const Row rows[] = {
        {SensorType::InclinometerCheckSensor_X, 0.5, 0x2000},
        {SensorType::InclinometerCheckSensor_X, -0.5, 0xE000},
        {SensorType::InclinometerHighRes_X, -1.0048, 0xFFD8C0},
        {SensorType::InclinometerHighRes_Y, -0.303, 0xFFF42A},
        {SensorType::InclinometerHighRes_Z, 88.9505, 0x0D92A1},
        {SensorType::InclinometerM_X, 1.001, 1000},  // 1.001 × 1000 lies just below 1001
        {SensorType::InclinometerCheckSensor_X, 2.0, 0x8000},
        {SensorType::InclinometerCheckSensor_X, 3.0, 0xC000},
        {SensorType::InclinometerCheckSensor_X, -3.0, 16384},
        {SensorType::InclinometerM_X, -0.0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << axis(r.type).class_name << " " << r.value);
        EXPECT_EQ(tilt_to_raw(r.value, axis(r.type)), r.raw);
    }
    // Each in-range value decodes back to itself.
    for (const auto& r : rows) {
        // Only rows below 2 in magnitude are round-tripped. 1.001 is left out because its product
        // 1000.9999… truncates to 1000, and 2.0 encodes to 0x8000, which reads back as -2.0.
        if (std::fabs(r.value) < 2.0 && r.value != 1.001) {
            EXPECT_EQ(tilt_from_raw(tilt_to_raw(r.value, axis(r.type)), axis(r.type)), r.value) << r.value;
        }
    }
    // Out of the word's range: wrapped, not refused.
    EXPECT_EQ(tilt_from_raw(tilt_to_raw(2.0, axis(SensorType::InclinometerCheckSensor_X)),
                            axis(SensorType::InclinometerCheckSensor_X)),
              -2.0);
}

TEST(TiltConversion, HostileValuesRaiseTheRangeError) {
    // Every axis refuses NaN, both infinities and products beyond int64 with the one range error.
    // Even at the smallest scale, 1000, the value 1e16 gives 1e19, past the range.
    for (const auto& a : TILT_AXES)
        for (double bad : {NaN, Inf, -Inf, 1e300, -1e300, 1e16})
            expect_error<KvxException>([&] { tilt_to_raw(bad, a); }, DATA_SAMPLE_RANGE_ERROR);
}

// ---------------------------------------------------------------- bridge and RTD

TEST(BridgeConversion, DecodedGainAndRatio) {
    // The head is the PGA gain, with 0 read as 1, and the tail is a signed 24-bit count. The ratio
    // is count × 1000 / (2^23 × gain), rounded to four places. 228 gives 0.02718… and so 0.0272,
    // and 0x800000 gives exactly -1000. At gain 125, a count of 32768 gives 0.03125, which ties to
    // 0.0312.
    struct Row { int64_t raw; int64_t gain; double ratio; };
    const Row rows[] = {
        {0x010000E4, 1, 0.0272},
        {0x000000E4, 1, 0.0272},          // a gain field of 0 counts as 1
        {0x0A0000E4, 10, 0.0027},
        {0x01FFFFFF, 1, -0.0001},
        {0x01800000, 1, -1000.0},
        {0x017FFFFF, 1, 999.9999},
        {0x02000001, 2, 0.0001},
        {0x7D008000, 125, 0.0312},        // exactly 0.03125: the tie goes to the even digit
        {(int64_t{1} << 32) + 0x010000E4, 16, 0.0017},  // nine digits move the cut
        {0, 1, 0.0},
    };
    // The nine-digit row reads gain 16 from head 0x10, and its ratio matches count 228: 0.02718 /
    // 16 prints 0.0017.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.raw);
        const auto reading = mv_per_volt_from_raw(r.raw);
        EXPECT_EQ(reading.pga_gain, r.gain);
        EXPECT_EQ(reading.mv_per_volt, r.ratio);
    }
}

// The count is ratio × gain × 2^23 / 1000, rounded to nearest, and a negative count is stored as
// count + 2^24. 0.0272 × 10 × 8388.608 = 2281.70 gives 2282 = 0x8EA, and -0.0001 gives -0.839,
// then -1, then 0xFFFFFF.
TEST(BridgeConversion, EncodingRoundsTheCountAndKeepsNegativesInTheField) {
    struct Row { double ratio; int64_t gain; int64_t raw; };
    const Row rows[] = {
        {0.0272, 1, 0x010000E4},
        {-0.0001, 1, 0x01FFFFFF},
        {-1000.0, 1, 0x01800000},
        {0.03125, 125, 0x7D008000},
        {0.0272, 10, 0x0A0008EA},   // count 2281.70 rounds to 2282
        {0.0001, 1, 0x01000001},    // a truncated count of 0 would lose the ratio
        {-1e-9, 1, 0x01000000},     // rounds to 0, not to 2^24 past the field
        {999.9999, 1, 0x017FFFFF},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.ratio << " at gain " << r.gain);
        const int64_t raw = mv_per_volt_to_raw(r.ratio, r.gain);
        EXPECT_EQ(raw, r.raw);
        // Each encoded raw value must decode to the ratio rounded to four places, so encoder and
        // decoder agree on one scale.
        EXPECT_EQ(mv_per_volt_from_raw(raw).mv_per_volt, py_round(r.ratio, 4) + 0.0);  // -1e-9 reads 0
    }
}

// The count must fit in [-2^23, 2^23). At gain 1, 1000.0 gives exactly 2^23 and is refused, and
// -1000.1 falls below -2^23. At gain 255, 4.0 gives about 8.56 million. NaN and the infinities
// share the same range text.
TEST(BridgeConversion, ValuesWithoutARawFormRaise) {
    const char* range = "mv_per_volt does not fit the converter's range at this pga_gain";
    // Gains outside 1..255 are refused on encode, even though a gain field of 0 decodes as 1.
    expect_error<ValueError>([] { mv_per_volt_to_raw(0.1, 0); }, "pga_gain must be between 1 and 255");
    expect_error<ValueError>([] { mv_per_volt_to_raw(0.1, 256); }, "pga_gain must be between 1 and 255");
    expect_error<ValueError>([] { mv_per_volt_to_raw(0.1, -1); }, "pga_gain must be between 1 and 255");
    for (double bad : {NaN, Inf, -Inf, 1000.0, -1000.1, 1e300})
        expect_error<ValueError>([bad] { mv_per_volt_to_raw(bad, 1); }, range);
    expect_error<ValueError>([] { mv_per_volt_to_raw(4.0, 255); }, range);
}

// RTD raw values split like the bridge: the head is the gain and the tail a signed 24-bit count.
// Head 0 gives four times the resistance of head 4 for the same count. Negative counts give
// negative resistances, and a count of 0 maps to -242.9.
TEST(RtdConversion, CountResistanceAndTemperature) {
    struct Row { int64_t raw; int64_t count; double resistance, temperature; };
    const Row rows[] = {
        {0x0410F7D4, 1112020, 109.3645691871643, 23.275587802557396},
        {0x0010F7D4, 1112020, 437.4582767486572, 994.0351207165439},
        {0, 0, 0.0, -242.9},
        {0x01FFFFFF, -1, -0.0003933906555175781, -242.90090582113768},
        {0x20400000, 1 << 22, 51.5625, -120.9817578125},
        {0x01800000, -8388608, -3300.0, 5226.519999999999},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.raw);
        const auto reading = rtd_from_raw(r.raw);
        EXPECT_EQ(reading.adc_count, r.count);
        EXPECT_EQ(reading.resistance, r.resistance);
        EXPECT_EQ(reading.temperature, r.temperature);
    }
}

// ---------------------------------------------------------------- vibrating wire

TEST(VibratingWireConversion, FrequencyFromTheQFormat) {
    // The head is the Q number and the tail the count. The frequency is count / 2^q, so 2305947 /
    // 1024 = 2251.9013671875, which rounds to 2251.901 for display.
    const auto q = vw_split_raw(0x0A232F9B);
    EXPECT_EQ(q.q_number, 10);
    EXPECT_EQ(q.q_frequency, 2305947);
    const double f = vw_frequency_from_count(q.q_frequency, q.q_number);
    EXPECT_EQ(f, 2251.9013671875);
    EXPECT_EQ(py_round(f, 3), 2251.901);
    // 0x232F9B pads to "00232F9B", so its Q number is 0.
    EXPECT_EQ(vw_split_raw(0x232F9B).q_number, 0);
    EXPECT_EQ(vw_frequency_from_count(0, 10), 0.0);
}

TEST(VibratingWireConversion, FrequencyToTheSameRawValue) {
    // The inverse rounds f × 2^q half to even. 2251.901 × 1024 = 2305946.624 gives 2305947, the
    // received count, so the rebuilt raw value matches the received one.
    const Int count = vw_count_from_frequency(2251.901, 10);
    EXPECT_TRUE(count == 2305947);
    EXPECT_EQ(vw_frequency_to_raw(10, count), 0x0A232F9B);
    EXPECT_TRUE(vw_count_from_frequency(0.5, 0) == 0);  // ties to even
    EXPECT_TRUE(vw_count_from_frequency(1.5, 0) == 2);
    // The raw value is q << 24 | count, so the limits 255 and 0xFFFFFF fill all 32 bits.
    EXPECT_EQ(vw_frequency_to_raw(255, 0xFFFFFF), 0xFFFFFFFF);
}

TEST(VibratingWireConversion, FrequenciesWithoutARawFormRaise) {
    expect_error<ValueError>([] { vw_count_from_frequency(NaN, 10); }, "cannot convert float NaN to integer");
    expect_error<OverflowError>([] { vw_count_from_frequency(Inf, 10); }, "cannot convert float infinity to integer");
    // 2^100000 overflows to infinity, so a finite frequency with a huge Q number fails with the
    // same text as an infinite frequency.
    expect_error<OverflowError>([] { vw_count_from_frequency(1.0, 100000); }, "cannot convert float infinity to integer");
    EXPECT_THROW(vw_count_from_frequency(1e300, 10), OverflowError);
    // Both ranges keep the pair within the 8-bit head and 24-bit tail of the raw value. A count of
    // 2^100 shows that Int values past int64 are refused, not truncated.
    const char* q_range = "q_number must be between 1 and 255";
    const char* count_range = "q_frequency must be between 0 and 0xFFFFFF";
    expect_error<ValueError>([] { vw_frequency_to_raw(0, 5); }, q_range);
    expect_error<ValueError>([] { vw_frequency_to_raw(256, 5); }, q_range);
    expect_error<ValueError>([] { vw_frequency_to_raw(10, 0x1000000); }, count_range);
    expect_error<ValueError>([] { vw_frequency_to_raw(10, -1); }, count_range);
    expect_error<ValueError>([] { vw_frequency_to_raw(10, static_cast<Int>(1) << 100); }, count_range);
}

TEST(VibratingWireConversion, ThermistorTemperature) {
    // Decodable counts are 1..65535. Zero gives an empty optional with no error, while 65536,
    // larger counts and negatives raise math domain error.
    EXPECT_EQ(vw_temperature_from_raw(31104), 22.69);
    EXPECT_EQ(vw_temperature_from_raw(32768), 24.99);
    EXPECT_EQ(vw_temperature_from_raw(65535), 1216.01);
    EXPECT_EQ(vw_temperature_from_raw(0), std::nullopt);  // divides by zero: no value, no error
    for (int64_t bad : {int64_t{65536}, int64_t{1} << 40, int64_t{-1}, std::numeric_limits<int64_t>::min()})
        expect_error<ValueError>([bad] { vw_temperature_from_raw(bad); }, "math domain error");

    // The round trip compares decoded temperatures, not counts. It holds whenever the re-encoded
    // count decodes to the same two-decimal value.
    EXPECT_EQ(vw_temperature_to_raw(22.69), 31104);
    for (int64_t raw : {1000, 20000, 31104, 50000})
        EXPECT_EQ(vw_temperature_from_raw(vw_temperature_to_raw(*vw_temperature_from_raw(raw))),
                  vw_temperature_from_raw(raw))
            << raw;
}

TEST(VibratingWireConversion, HostileTemperaturesRaiseOrStayInTheCount) {
    // -273.15 raises division by zero with its own error type. Other extremes may raise
    // ValueError, and any raw value they do return must lie within 0..65536.
    expect_error<ValueError>([] { vw_temperature_to_raw(NaN); }, "cannot convert float NaN to integer");
    expect_error<ZeroDivisionError>([] { vw_temperature_to_raw(-273.15); }, "float division by zero");
    for (double odd : {Inf, -Inf, 1e300, -1e300, -300.0, 1e-300}) {
        try {
            const int64_t raw = vw_temperature_to_raw(odd);
            EXPECT_GE(raw, 0) << odd;
            EXPECT_LE(raw, 65536) << odd;
        } catch (const ValueError&) {
        }
    }
}

}  // namespace
}  // namespace korrivan::krv3_datasamples
