// The sample decoders as events: the lookup and its list, every decoder's vectors through a
// received envelope, built decoders encoding to the same raw values, and hostile values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <spdlog/spdlog.h>

#include "korrivan/krv3_binary.hpp"
#include "korrivan/krv3_datasamples/krv3_datasamples.hpp"
#include "korrivan/krv3_datasamples/raw_values.hpp"
#include "korrivan/protobuf_tools.hpp"
#include "test_helpers.hpp"

namespace korrivan::krv3_datasamples {
namespace {

// Runs the data-sample decoders on real protobuf envelopes. Helpers build a gateway message with a
// fixed event id, time and node, serialise it and parse it back, so each test decodes exactly the
// bytes a gateway would send. The tests cover the DataSampleClasses registry and its lookup, every
// decoder's text and engineering values, and decoders built from engineering values, which must
// encode to the same short_data a gateway sends. They also cover setter rounding, and undecodable
// or hostile values that must raise the library's errors with exact texts. kPrefix matches the
// fields the envelope helper writes, so each str() is compared whole.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
// kNode is the node id that kPrefix shows as sixteen hex digits.
constexpr Int kNode = 0x0102030405060708;
const std::string kPrefix = "1234 2020-01-02T03:04:05.678 0102030405060708 data_sample";

// The fraction 678000 shows as .678 in kPrefix's timestamp.
DateTime event_time() {
    return make_datetime(2020, 1, 2, 3, 4, 5, 678000);
}

using korrivan::testing::error_text;

// A received envelope carrying one data sample, as a gateway sends it.
std::shared_ptr<RawProtoBuffGatewayMessage> envelope(uint32_t sensor_type, uint32_t port, uint32_t channel,
                                                      uint32_t sample_no, std::optional<uint64_t> short_data) {
    // Fills the event with the id, time and node kPrefix expects. short_data is set only when
    // given, so a nullopt leaves it unset on the wire. The message goes through serialize_checked
    // and parse_envelope, so decoders see a parsed envelope, not this object.
    pb::GatewayMessage message;
    pb::Event& event = *message.mutable_event();
    event.set_event_id(1234);
    event.set_time(convert_to_korrivan_time(event_time()));
    event.set_node_id(static_cast<uint64_t>(kNode));
    pb::EventDataSample& sample = *event.mutable_data_sample();
    sample.set_sample_number(sample_no);
    sample.set_sensor_type(sensor_type);
    sample.set_port_id(port);
    sample.set_channel_id(channel);
    if (short_data) sample.set_short_data(*short_data);
    return parse_envelope<RawProtoBuffGatewayMessage>(serialize_checked(message));
}

// Serialises a built decoder and decodes the wire form as a gateway stream would.
std::unique_ptr<RawDataSample> received_copy(RawDataSample& built) {
    // Parses the built decoder's own message_to_binary output and dispatches it by sensor type,
    // giving the class a receiver would pick.
    return decode_data_sample(parse_envelope<RawProtoBuffGatewayMessage>(built.message_to_binary()));
}

uint64_t short_data_of(const RawDataSample& sample) {
    return sample.message().event().data_sample().short_data();
}

// ---------------------------------------------------------------- the list and the lookup

// The decoder folder's own header gives the sensor types and the package's name list.
TEST(DataSampleDecoders, SensorTypesAndTheTopLevelNamesFromTheFolderHeader) {
    // static_assert checks the enum value at compile time. The name list must contain the enum's
    // name and these class names.
    static_assert(to_int(krv3_datasamples::SensorType::VibratingWire_Freq) == 32);
    EXPECT_NE(std::find(krv3_datasamples::TOP_LEVEL_NAMES.begin(), krv3_datasamples::TOP_LEVEL_NAMES.end(), "SensorType"),
              krv3_datasamples::TOP_LEVEL_NAMES.end());
    for (std::string_view name : {"OnboardTemp", "Displacement_0mm1", "SensorBoard"})
        EXPECT_NE(std::find(TOP_LEVEL_NAMES.begin(), TOP_LEVEL_NAMES.end(), name), TOP_LEVEL_NAMES.end()) << name;
}

TEST(DataSampleClasses, TwentyOneDecodersInTheirOrder) {
    const char* names[] = {"OnboardTemp", "OnboardBattVolt", "ReferenceSensorSeverity", "ErrorChannel",
                           "VibratingWireFreq", "VibratingWireTemp", "InclinometerCheckSensorX",
                           "InclinometerCheckSensorY", "InclinometerCheckSensorZ", "InclinometerMX", "InclinometerMY",
                           "InclinometerHighResX", "InclinometerHighResY", "InclinometerHighResZ", "MiliVoltPerVolt",
                           "RTDCounts", "CrackSensor_SLS095_10", "CrackSensor_SLS190_25", "CrackSensor_SLS190_125",
                           "CrackSensor_WDS150_P60", "Displacement_0mm1"};
    // Pairs each class with its sensor type number. The registry is ordered as listed, not by
    // number, and export_list must give the same names in the same order.
    const int types[] = {1, 0, 254, 255, 32, 33, 4, 5, 6, 2, 3, 18, 19, 20, 21, 22, 15, 7, 9, 17, 49};
    // ASSERT ends the test before the loop can index past a shorter registry or export list.
    ASSERT_EQ(DataSampleClasses.size(), 21u);
    const DynamicClassExporter exports = export_list();
    ASSERT_EQ(exports.export_data_samples.size(), 21u);
    for (std::size_t i = 0; i < 21; ++i) {
        SCOPED_TRACE(names[i]);
        const DataSampleClass& c = DataSampleClasses[i];
        EXPECT_EQ(c.name, names[i]);
        EXPECT_EQ(to_int(c.sensor_type), types[i]);
        EXPECT_EQ(exports.export_data_samples[i], names[i]);
        // Each builder makes its own class, a data sample event around the given envelope.
        auto message = envelope(types[i], 1, 0, 0, std::nullopt);
        // from_message wraps the given envelope: the decoder's message() is that very object, not
        // a copy, and created_msg stays false.
        auto decoder = c.from_message(message);
        EXPECT_EQ(decoder->class_name(), names[i]);
        ASSERT_TRUE(decoder->type_desc());
        EXPECT_EQ(decoder->type_desc()->name, "DATA_SAMPLE");
        EXPECT_FALSE(decoder->created_msg());
        EXPECT_EQ(&decoder->message(), message.get());
    }
}

TEST(DataSampleClasses, LookupByNumberOrMember) {
    struct Row { std::optional<Int> type; const char* name; };
    // Lookup takes an optional integer. None, negatives, 2^40 and unregistered numbers such as 8,
    // 16, 34 and 50 give an empty result, not an error.
    const Row rows[] = {{1, "OnboardTemp"}, {0, "OnboardBattVolt"}, {255, "ErrorChannel"}, {49, "Displacement_0mm1"},
                        {21, "MiliVoltPerVolt"}, {8, nullptr}, {16, nullptr}, {34, nullptr}, {50, nullptr},
                        {10, nullptr}, {std::nullopt, nullptr}, {-1, nullptr}, {Int(1) << 40, nullptr}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.type ? fmt::format("{}", *r.type) : "None");
        const auto found = GetDataSampleClass(r.type);
        if (r.name) {
            ASSERT_TRUE(found);
            EXPECT_EQ(found->name, r.name);
        } else {
            EXPECT_FALSE(found);
        }
    }
    // The enum overload finds the same class as its number.
    EXPECT_EQ(GetDataSampleClass(SensorType::Displacement_0mm1)->name, GetDataSampleClass(49)->name);
}

TEST(DataSampleClasses, AClassAddedLaterIsFound) {
    EXPECT_FALSE(GetDataSampleClass(8));
    DataSampleClasses.push_back(data_sample_class<UnknowCrackSensor>());
    const auto found = GetDataSampleClass(8);
    // pop_back runs before the ASSERT, so the shared registry is restored even if the assertion
    // returns early. The lookup scans the registry at call time, so the added class is found and
    // then gone.
    DataSampleClasses.pop_back();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "UnknowCrackSensor");
    EXPECT_FALSE(GetDataSampleClass(8));
}

TEST(DataSampleClasses, ReceivedSamplesGetTheirDecoderUnlessOnPort255) {
    struct Row { uint32_t type, port; const char* name; };
    // Port 255 gives a plain DataSample for any type, and unknown types give DataSample on any
    // port. Port 254 still gets its decoder, and sensor_type is kept in every case.
    const Row rows[] = {{1, 0, "OnboardTemp"}, {1, 255, "DataSample"}, {49, 255, "DataSample"},
                        {8, 3, "DataSample"}, {16, 1, "DataSample"}, {32, 2, "VibratingWireFreq"},
                        {7, 254, "CrackSensor_SLS190_25"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.type << " on port " << r.port);
        auto sample = decode_data_sample(envelope(r.type, r.port, 0, 1, 0x0A000000));
        EXPECT_EQ(sample->class_name(), r.name);
        EXPECT_EQ(sample->sensor_type, Int(r.type));
    }
    // A null envelope raises ValueError.
    EXPECT_THROW(decode_data_sample(nullptr), ValueError);
}

// ---------------------------------------------------------------- every decoder's vectors

TEST(DataSampleDecoders, ReceivedSamplesPrintTheirEngineeringValues) {
    // Vibrating-wire rows print sample_no= where the others print repno=, and tilt and crack rows
    // print the type number instead of a name. Severity 0x1FE shows its low byte as 254%, error
    // words print as sixteen hex digits, and a thermistor count of 0 prints NaN.
    struct Row { uint32_t type, port, channel, sample_no; uint64_t raw; const char* tail; };
    // The bridge voltage is five times the ratio already rounded to four places, so -0.0001 prints
    // -0.0005 rather than the -0.0006 from five times -0.000119. RTD resistance prints with three
    // places and temperature with two, so 23.2756 prints 23.28.
    const Row rows[] = {
        {1, 0, 1, 257, 2131, " repno=257 type=onboard_temp port=0 channel=1 temperature=21.31\u00B0C"},
        {1, 0, 1, 257, 65535, " repno=257 type=onboard_temp port=0 channel=1 temperature=655.35\u00B0C"},
        {0, 0, 0, 3, 3622, " repno=3 type=onboard_batt port=0 channel=0 value=3.62V"},
        {254, 1, 2, 4, 0, " repno=4 type=severity port=1 channel=2 value=0%"},
        {254, 1, 2, 4, 0x1FE, " repno=4 type=severity port=1 channel=2 value=254%"},
        {255, 1, 15, 88, 0x013F193C2D00008A,
         " repno=88 type=error_data port=1 channel=15 error_data=0x013F193C2D00008A"},
        {255, 1, 15, 88, 0x51, " repno=88 type=error_data port=1 channel=15 error_data=0x0000000000000051"},
        {32, 2, 2, 23, 0x0A232F9B, " sample_no=23 type=vw_freq port=2 channel=2 raw_data=0A232F9B frequency=2251.901Hz"},
        {32, 2, 2, 23, 0x0A000000, " sample_no=23 type=vw_freq port=2 channel=2 raw_data=0A000000 frequency=0.000Hz"},
        {33, 2, 1, 22, 31104, " sample_no=22 type=vw_temp port=2 channel=1 temperature=22.69\u00B0C"},
        {33, 2, 1, 22, 0, " sample_no=22 type=vw_temp port=2 channel=1 temperature=NaN"},
        {4, 2, 2, 38, 0xA0, " repno=38 type=4 port=2 channel=2 raw_value=0x0000A0 checkX-tilt=0.010 g-force"},
        {5, 2, 3, 39, 0x1D0, " repno=39 type=5 port=2 channel=3 raw_value=0x0001D0 checkY-tilt=0.028 g-force"},
        {6, 2, 4, 40, 0x3F60, " repno=40 type=6 port=2 channel=4 raw_value=0x003F60 checkZ-tilt=0.990 g-force"},
        {2, 2, 0, 39, 0x3CD, " repno=39 type=2 port=2 channel=0 raw_value=0x0003CD incMX-tilt=0.97 Degs"},
        {3, 2, 1, 40, 0x162, " repno=40 type=3 port=2 channel=1 raw_value=0x000162 incMY-tilt=0.35 Degs"},
        {18, 2, 0, 10, 0xFFD8C0, " repno=10 type=18 port=2 channel=0 raw_value=0xFFD8C0 highResX-tilt=-1.005 Degs"},
        {19, 2, 1, 11, 0xFFF42A, " repno=11 type=19 port=2 channel=1 raw_value=0xFFF42A highResY-tilt=-0.303 Degs"},
        {20, 2, 2, 12, 0x0D92A1, " repno=12 type=20 port=2 channel=2 raw_value=0x0D92A1 highResZ-tilt=88.951 Degs"},
        {4, 2, 2, 38, 0x01FFFF, " repno=38 type=4 port=2 channel=2 raw_value=0x01FFFF checkX-tilt=4.000 g-force"},
        {2, 2, 0, 39, 0xFFFC, " repno=39 type=2 port=2 channel=0 raw_value=0x00FFFC incMX-tilt=-0.00 Degs"},
        {21, 2, 1, 5, 0x010000E4,
         " repno=5 type=milivolts_per_volt port=2 channel=1 raw_value=0x010000E4 voltage=0.1360mV "
         "voltage_ratio=0.0272mV/V"},
        {21, 2, 1, 5, 0x000000E4,
         " repno=5 type=milivolts_per_volt port=2 channel=1 raw_value=0x000000E4 voltage=0.1360mV "
         "voltage_ratio=0.0272mV/V"},
        {21, 2, 1, 5, 0x01FFFFFF,
         " repno=5 type=milivolts_per_volt port=2 channel=1 raw_value=0x01FFFFFF voltage=-0.0005mV "
         "voltage_ratio=-0.0001mV/V"},
        {21, 2, 1, 5, 0x01800000,
         " repno=5 type=milivolts_per_volt port=2 channel=1 raw_value=0x01800000 voltage=-5000.0000mV "
         "voltage_ratio=-1000.0000mV/V"},
        {22, 2, 0, 167, 68220884,
         " repno=167 type=rtd_temperature port=2 channel=0 adc_counts=1112020 resistance=109.365Ohm "
         "temperature=23.28\u00B0C"},
        {22, 2, 0, 167, 0x20400000,
         " repno=167 type=rtd_temperature port=2 channel=0 adc_counts=4194304 resistance=51.562Ohm "
         "temperature=-120.98\u00B0C"},
        {22, 2, 0, 167, 0x01FFFFFF,
         " repno=167 type=rtd_temperature port=2 channel=0 adc_counts=-1 resistance=-0.000Ohm "
         "temperature=-242.90\u00B0C"},
        {7, 2, 0, 21, 12673, " repno=21 type=7 port=2 channel=0 displacement=4.834mm"},
        {9, 2, 0, 21, 12673, " repno=21 type=9 port=2 channel=0 displacement=24.172mm"},
        {15, 2, 0, 21, 12673, " repno=21 type=15 port=2 channel=0 displacement=1.934mm"},
        {17, 2, 0, 21, 12673, " repno=21 type=17 port=2 channel=0 displacement=29.007mm"},
        {49, 2, 0, 21, 1234, " repno=21 type=49 port=2 channel=0 displacement=123.400mm"},
        {49, 2, 0, 21, 12345, " repno=21 type=49 port=2 channel=0 displacement=1234.500mm"},
        {49, 2, 0, 21, 1, " repno=21 type=49 port=2 channel=0 displacement=0.100mm"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << "type " << r.type << " raw " << r.raw);
        auto sample = decode_data_sample(envelope(r.type, r.port, r.channel, r.sample_no, r.raw));
        EXPECT_EQ(sample->str(), kPrefix + r.tail);
        EXPECT_EQ(sample->raw_data_sample(), Int(r.raw));  // decoding keeps the raw value
    }
}

TEST(DataSampleDecoders, DecodedEngineeringValues) {
    auto temp = decode_data_sample(envelope(1, 0, 1, 1, 2131));
    // The frequency and bridge ratio come back rounded as printed (2251.901, not 2251.9013671875),
    // while RTD resistance and temperature are unrounded. data_sample() returns the same value,
    // and severity and error words have none.
    EXPECT_EQ(dynamic_cast<OnboardTemp&>(*temp).temperature(), 21.31);
    EXPECT_TRUE(temp->data_sample() == Value(21.31));

    auto volt = decode_data_sample(envelope(0, 0, 0, 1, 3622));
    EXPECT_EQ(dynamic_cast<OnboardBattVolt&>(*volt).voltage(), 3.622);

    auto severity = decode_data_sample(envelope(254, 0, 0, 1, 510));
    EXPECT_EQ(dynamic_cast<ReferenceSensorSeverity&>(*severity).severity, 254);
    EXPECT_TRUE(severity->data_sample().is_none());

    auto error = decode_data_sample(envelope(255, 0, 0, 1, 0x013F193C2D00008A));
    EXPECT_EQ(dynamic_cast<ErrorChannel&>(*error).error_data, 0x013F193C2D00008A);
    EXPECT_TRUE(error->data_sample().is_none());

    auto freq = decode_data_sample(envelope(32, 2, 2, 23, 0x0A232F9B));
    auto& f = dynamic_cast<VibratingWireFreq&>(*freq);
    EXPECT_EQ(f.q_number, 10);
    EXPECT_EQ(f.q_frequency(), 2305947);
    EXPECT_EQ(f.frequency(), 2251.901);
    EXPECT_TRUE(freq->data_sample() == Value(2251.901));

    auto bridge = decode_data_sample(envelope(21, 2, 1, 5, 0x0A0000E4));
    auto& b = dynamic_cast<MiliVoltPerVolt&>(*bridge);
    EXPECT_EQ(b.pga_gain, 10);
    EXPECT_EQ(b.mv_per_volt(), 0.0027);
    EXPECT_TRUE(bridge->data_sample() == Value(0.0027));

    auto rtd = decode_data_sample(envelope(22, 2, 0, 167, 68220884));
    auto& r = dynamic_cast<RTDCounts&>(*rtd);
    // Raw 68220884 is 0x0410F7D4: head 4 is the gain, and tail 0x10F7D4 = 1112020 is the count.
    EXPECT_EQ(r.pga_gain, 4);
    EXPECT_EQ(r.adc_count, 1112020);
    EXPECT_EQ(r.resistance, 109.3645691871643);
    EXPECT_EQ(r.temperature, 23.275587802557396);
    EXPECT_TRUE(rtd->data_sample() == Value(23.275587802557396));

    auto tilt = decode_data_sample(envelope(18, 2, 0, 10, 0xFFD8C0));
    EXPECT_EQ(dynamic_cast<InclinometerHighResX&>(*tilt).tilt_angle, -1.0048);
    auto check = decode_data_sample(envelope(4, 2, 0, 10, 0xA0));
    EXPECT_EQ(dynamic_cast<InclinometerCheckSensorX&>(*check).acceleration, 0.009765625);

    auto disp = decode_data_sample(envelope(49, 2, 0, 10, 1234));
    EXPECT_TRUE(disp->data_sample() == Value(123.4));
}

TEST(DataSampleDecoders, MissingValuesShowAsNaN) {
    // from_message alone fills no engineering values; they stay empty until decode_message runs.
    // pga_gain already reads 10, though the raw head holds 1, so that value does not come from the
    // raw data.
    auto undecoded = from_message<MiliVoltPerVolt>(envelope(21, 2, 1, 5, 0x010000E4));
    EXPECT_FALSE(undecoded->mv());
    EXPECT_FALSE(undecoded->mv_per_volt());
    EXPECT_EQ(undecoded->pga_gain, 10);
    auto tilt = from_message<InclinometerMX>(envelope(2, 2, 0, 1, 5));
    EXPECT_FALSE(tilt->tilt_angle);

    // An RTD sample built for sending has no resistance or temperature to show.
    RTDCounts rtd(kNode, 1234, event_time(), 1, 22, 2, 0, Value(5));
    // A sample built from a raw Value has no count, resistance or temperature, so its text shows
    // None and NaN.
    EXPECT_EQ(rtd.str(), kPrefix + " repno=1 type=rtd_temperature port=2 channel=0 adc_counts=None resistance=NaN value=NaN");
}

// ---------------------------------------------------------------- built decoders

TEST(DataSampleDecoders, BuiltFrequencyEncodesToTheReceivedRawValueAndText) {
    // Built from 2251.901 Hz, the sample takes Q number 10 and count 2305947, the same as the
    // received raw value 0x0A232F9B.
    VibratingWireFreq built(kNode, 1234, event_time(), 23, 2, 2, 2251.901);
    EXPECT_EQ(built.q_frequency(), 2305947);
    EXPECT_TRUE(built.data_sample() == Value(2251.901));
    // str() encodes the message, so short_data is read after it. The same text must come from the
    // received envelope and from decoding the built sample's own bytes.
    const std::string text = built.str();
    EXPECT_EQ(short_data_of(built), 0x0A232F9Bu);
    auto received = decode_data_sample(envelope(32, 2, 2, 23, 0x0A232F9B));
    EXPECT_EQ(text, received->str());
    EXPECT_EQ(received_copy(built)->str(), text);

    // The pair form sets the Q number and the count only.
    VibratingWireFreq pair(kNode, 1234, event_time(), 23, 2, 2, List{Value(10), Value(2305947)});
    // The [q_number, count] form leaves frequency empty, so the text shows NaN while the raw value
    // still encodes whole.
    EXPECT_FALSE(pair.frequency());
    EXPECT_TRUE(pair.str().ends_with(" raw_data=0A232F9B frequency=NaN"));
    EXPECT_EQ(short_data_of(pair), 0x0A232F9Bu);
}

TEST(DataSampleDecoders, BuiltValuesEncodeToTheirRawValues) {
    struct Row { std::function<std::unique_ptr<RawDataSample>()> build; uint32_t sensor_type; uint64_t raw; };
    // Each row encodes a built decoder and checks the wire sensor type and short_data. Truncation
    // gives 28 for 0.29 and 12671 for 4.834, and the bridge encodes at gain 10 (0x0A0008EA). -1.0
    // mm becomes -2621, carried as its 64-bit two's complement, 2^64 - 2621.
    const Row rows[] = {
        {[] { return std::make_unique<OnboardTemp>(kNode, 1, event_time(), 257, 0, 1, 0.29); }, 1, 28},
        {[] { return std::make_unique<OnboardTemp>(kNode, 1, event_time(), 257, 0, 1, 21.31); }, 1, 2131},
        {[] { return std::make_unique<OnboardTemp>(kNode, 1, event_time(), 257, 0, 1, -5.0); }, 1,
         static_cast<uint64_t>(-500)},
        {[] { return std::make_unique<OnboardBattVolt>(kNode, 1, event_time(), 257, 0, 1, 4.35); }, 0, 4350},
        {[] { return std::make_unique<ReferenceSensorSeverity>(kNode, 1, event_time(), 257, 0, 1, 300); }, 254, 300},
        {[] { return std::make_unique<ErrorChannel>(kNode, 1, event_time(), 88, 1, 15, 0x51); }, 255, 0x51},
        {[] { return std::make_unique<CrackSensor_SLS190_25>(kNode, 1, event_time(), 21, 2, 0, 4.834); }, 7, 12671},
        {[] { return std::make_unique<CrackSensor_SLS190_25>(kNode, 1, event_time(), 21, 2, 0, -1.0); }, 7,
         18446744073709548995u},
        {[] { return std::make_unique<CrackSensor_SLS190_125>(kNode, 1, event_time(), 21, 2, 0, 24.172); }, 9, 12672},
        {[] { return std::make_unique<CrackSensor_SLS095_10>(kNode, 1, event_time(), 21, 2, 0, 1.934); }, 15, 12674},
        {[] { return std::make_unique<CrackSensor_WDS150_P60>(kNode, 1, event_time(), 21, 2, 0, 29.007); }, 17, 12673},
        {[] { return std::make_unique<VibratingWireTemp>(kNode, 1, event_time(), 22, 2, 1, 22.69); }, 33, 31104},
        {[] { return std::make_unique<MiliVoltPerVolt>(kNode, 1, event_time(), 5, 2, 1, 0.0272); }, 21, 0x0A0008EA},
        {[] {
             // Tilt samples take the sensor type as a constructor argument; the value is a field
             // set afterwards.
             auto s = std::make_unique<InclinometerCheckSensorX>(kNode, 1, event_time(), 5, 4, 2, 1);
             s->acceleration = -0.5;
             return s;
         },
         4, 0xE000},
        {[] {
             auto s = std::make_unique<InclinometerHighResZ>(kNode, 1, event_time(), 5, 20, 2, 1);
             s->tilt_angle = 88.9505;
             return s;
         },
         20, 0x0D92A1},
        {[] {
             auto s = std::make_unique<Displacement_0mm1>(kNode, 1, event_time(), 5, 49, 2, 1);
             s->set_raw_data_sample(Int(1234));
             s->set_data_sample(Value(12.3));  // not converted back
             return s;
         },
         49, 1234},
        {[] { return std::make_unique<RTDCounts>(kNode, 1, event_time(), 5, 22, 2, 1, Value(0x0410F7D4)); }, 22,
         0x0410F7D4},
    };
    for (const auto& r : rows) {
        auto built = r.build();
        SCOPED_TRACE(built->class_name());
        built->encode_message();
        const pb::EventDataSample& wire = built->message().event().data_sample();
        EXPECT_EQ(wire.sensor_type(), r.sensor_type);
        EXPECT_EQ(wire.short_data(), r.raw);
        // The wire form decodes to the same class and raw value.
        if (static_cast<int64_t>(r.raw) >= 0) {
            auto received = received_copy(*built);
            EXPECT_EQ(received->class_name(), built->class_name());
            EXPECT_EQ(received->raw_data_sample(), built->raw_data_sample());
        }
    }
}

TEST(DataSampleDecoders, BuiltModelsRoundTheirValuesAndPrintThem) {
    CrackSensor_SLS190_25 tie(kNode, 1234, event_time(), 21, 2, 0, 0.0625);
    // Built values are rounded half to even on entry: 0.0625 gives 0.062. The double stored for
    // 0.0055 lies below the tie, so it prints 0.005.
    EXPECT_EQ(tie.displacement(), 0.062);
    EXPECT_TRUE(tie.str().ends_with(" repno=21 type=7 port=2 channel=0 displacement=0.062mm"));
    CrackSensor_SLS190_25 below(kNode, 1234, event_time(), 21, 2, 0, 0.0055);
    EXPECT_TRUE(below.str().ends_with("displacement=0.005mm"));
    CrackSensor_SLS190_125 typed(kNode, 1234, event_time(), 21, 2, 0, 1.0);
    EXPECT_TRUE(typed.str().find(" type=9 ") != std::string::npos);

    // Setters round; none keeps the value; data_sample is the engineering value.
    tie.set_data_sample(Value(1.23456));
    EXPECT_EQ(tie.displacement(), 1.235);
    // An empty optional, or None through set_data_sample, leaves the stored value as it was.
    tie.set_displacement(std::nullopt);
    tie.set_data_sample(None);
    EXPECT_TRUE(tie.data_sample() == Value(1.235));
    EXPECT_EQ(tie.raw_data_sample(), 162);  // encoded from 0.062 by str(), not changed by the setters

    // Temperature setters round to two places, so the exact tie 0.125 goes to the even 0.12. An
    // empty optional keeps 20.0.
    OnboardTemp temp(kNode, 1, event_time(), 257, 0, 1, 20.0);
    temp.set_temperature(std::nullopt);
    EXPECT_EQ(temp.temperature(), 20.0);
    temp.set_data_sample(Value(0.125));
    EXPECT_EQ(temp.temperature(), 0.12);
    temp.set_temperature(21.315);
    EXPECT_EQ(temp.temperature(), 21.32);

    MiliVoltPerVolt bridge;
    // The bridge setters are tied by a factor of five: mv 0.136 gives a ratio of 0.0272, and a
    // ratio of 0.5 gives mv 2.5. The ratio rounds to four places.
    bridge.set_mv_per_volt(0.12345);
    EXPECT_EQ(bridge.mv_per_volt(), 0.1235);
    bridge.set_mv(0.136);
    EXPECT_EQ(bridge.mv_per_volt(), 0.0272);
    bridge.set_data_sample(Value(0.5));
    EXPECT_EQ(bridge.mv(), 2.5);

    VibratingWireTemp vw_temp;
    vw_temp.set_temperature(22.694);
    EXPECT_EQ(vw_temp.temperature(), 22.69);
    // A non-number raises TypeError, whose text names the Python-style class of the value.
    EXPECT_EQ(error_text<TypeError>([&] { vw_temp.set_data_sample(Value("hot")); }),
              "temperature must be a number, not <class 'str'>");
}

TEST(DataSampleDecoders, MissingValuesFailEncodingAndTheBuiltText) {
    struct Row { std::function<std::unique_ptr<RawDataSample>()> build; const char* error; };
    // Each built sample lacks a value its encoding needs. encode_message, str() and
    // message_to_binary all raise the same ValueError, and the raw value set beforehand survives
    // each failure.
    const Row rows[] = {
        {[] { return std::make_unique<InclinometerCheckSensorY>(kNode, 1, event_time(), 1, 5, 2, 1); },
         "Acceleration is not set"},
        {[] { return std::make_unique<InclinometerMY>(kNode, 1, event_time(), 1, 3, 2, 1); }, "Tilt angle not set"},
        {[] { return std::make_unique<MiliVoltPerVolt>(kNode, 1, event_time(), 1, 2, 1); },
         "mv_per_volt or pga_gain not set"},
        {[] {
             auto s = std::make_unique<MiliVoltPerVolt>(kNode, 1, event_time(), 1, 2, 1, 0.1);
             s->pga_gain = std::nullopt;
             return s;
         },
         "mv_per_volt or pga_gain not set"},
        {[] { return std::make_unique<VibratingWireFreq>(kNode, 1, event_time(), 1, 2, 1); },
         "Check Q number and Q frequency are set"},
        {[] { return std::make_unique<VibratingWireTemp>(kNode, 1, event_time(), 1, 2, 1); }, "Temperature not set"},
    };
    for (const auto& r : rows) {
        auto built = r.build();
        SCOPED_TRACE(built->class_name());
        built->set_raw_data_sample(Int(77));
        EXPECT_EQ(error_text<ValueError>([&] { built->encode_message(); }), r.error);
        EXPECT_EQ(error_text<ValueError>([&] { built->str(); }), r.error);
        EXPECT_EQ(error_text<ValueError>([&] { built->message_to_binary(); }), r.error);
        EXPECT_EQ(built->raw_data_sample(), 77);
    }
    // A crack sample without a displacement reads raw 0 and raises TypeError, not ValueError, from
    // both paths. The battery and error samples do the same from str().
    CrackSensor_SLS190_25 crack(kNode, 1, event_time(), 1, 2, 0);
    EXPECT_EQ(crack.raw_data_sample(), 0);
    EXPECT_THROW(crack.encode_message(), TypeError);
    EXPECT_THROW(crack.str(), TypeError);
    OnboardBattVolt volt(kNode, 1, event_time(), 1, 0, 0);
    EXPECT_THROW(volt.str(), TypeError);
    ErrorChannel error(kNode, 1, event_time(), 1, 0, 0);
    EXPECT_THROW(error.str(), TypeError);
    // A tilt sample built without its sensor type fails in the sample fields.
    InclinometerMX untyped(kNode, 1, event_time(), 1);
    // The angle is set, so the failure comes from the missing sensor type alone.
    untyped.tilt_angle = 1.0;
    EXPECT_THROW(untyped.encode_message(), TypeError);
}

TEST(DataSampleDecoders, FrequencySetterForms) {
    VibratingWireFreq f;
    // The accepted forms are a two-element [q_number, count] list and a nonzero number. Lists of
    // other sizes, strings and booleans are refused with their own texts.
    EXPECT_EQ(error_text<ValueError>([&] { f.set_frequency(Value(List{Value(1), Value(2), Value(3)})); }),
              "Array size should be [q_number, qno_freq]");
    EXPECT_EQ(error_text<ValueError>([&] { f.set_frequency(Value("2251")); }), "Un-supported frequency values");
    EXPECT_EQ(error_text<ValueError>([&] { f.set_frequency(Value(true)); }), "Un-supported frequency values");
    EXPECT_EQ(error_text<ValueError>([&] { f.set_frequency(Value(0)); }), "frequency cannot be a zero value");
    // A zero count is accepted and gives frequency 0.0; only a zero frequency value is refused.
    f.set_q_frequency(0);
    EXPECT_EQ(f.frequency(), 0.0);
    // With q_number 0 both setters refuse before changing anything, so q_frequency keeps 0.
    f.q_number = 0;
    EXPECT_EQ(error_text<ValueError>([&] { f.set_frequency(Value(5.0)); }), "q_number cannot be a zero value");
    EXPECT_EQ(error_text<ValueError>([&] { f.set_q_frequency(5); }), "q_number cannot be a zero value");
    EXPECT_EQ(f.q_frequency(), 0);  // failed setters change nothing
}

TEST(DataSampleDecoders, UndecodableRawValuesRaise) {
    // Both 0 and 0x232F9B pad to a head of "00", so decoding refuses a Q number of 0 and leaves
    // q_number at 0 and the count empty.
    for (uint64_t raw : {uint64_t{0}, uint64_t{0x232F9B}}) {
        auto freq = from_message<VibratingWireFreq>(envelope(32, 2, 2, 1, raw));
        EXPECT_EQ(error_text<ValueError>([&] { freq->decode_message(); }), "q_number cannot be a zero value");
        EXPECT_EQ(freq->q_number, 0);
        EXPECT_FALSE(freq->q_frequency());
    }
    // 65536 is past the thermistor scale, and the failed decode leaves temperature empty.
    auto temp = from_message<VibratingWireTemp>(envelope(33, 2, 1, 1, 65536));
    EXPECT_EQ(error_text<ValueError>([&] { temp->decode_message(); }), "math domain error");
    EXPECT_FALSE(temp->temperature());
}

// short_data of 2^63 or more holds the 64 bits of a negative raw value, as the library
// writes one: every decoder reads it back as that value, never as the range error, and
// either decodes it, printing the 64 bits as sent, or refuses it with its own error.
TEST(DataSampleDecoders, ShortDataOfTwoToTheSixtyThreeOrMoreIsANegativeRawValue) {
    // shown: how the text gives the raw value, for the decoders that print it.
    struct Case { uint32_t type; uint64_t short_data; const char* shown; const char* refusal; };
    // refusal, when set, is the ValueError text the decoder raises instead of decoding. All-ones
    // splits like -1, into head 0, which the frequency decoder refuses, and negatives lie outside
    // the thermistor scale.
    const Case cases[] = {
        {1, 0xFFFFFFFFFFFFFFFF, nullptr, nullptr},
        {4, 0xFFFFFFFFFFFFFFFF, "value=0xFFFFFFFFFFFFFFFF", nullptr},
        {21, 0xFFFFFFFFFFFFFFFF, "raw_value=0xFFFFFFFFFFFFFFFF", nullptr},
        {22, 0xFFFFFFFFFFFFFFFF, nullptr, nullptr},
        {32, 0xFFFFFFFFFFFFFFFF, nullptr, "q_number cannot be a zero value"},
        {32, 0xF000000000000000, "raw_data=F000000000000000", nullptr},
        {33, 0xFFFFFFFFFFFFFFFF, nullptr, "math domain error"},
        {33, 0x8000000000000000, nullptr, "math domain error"},
        {49, 0xFFFFFFFFFFFFFFFF, nullptr, nullptr},
        {255, 0x8000000000000000, "error_data=0x8000000000000000", nullptr},
        {7, 0xFFFFFFFFFFFFFFFF, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " short_data " << c.short_data);
        // A plain DataSample is the baseline: it reads short_data as the signed 64-bit value.
        auto plain = from_message<DataSample>(envelope(c.type, 1, 0, 1, c.short_data));
        plain->decode_message();
        EXPECT_EQ(plain->raw_data_sample(), Int(static_cast<int64_t>(c.short_data)));
        auto decoder = GetDataSampleClass(Int(c.type))->from_message(envelope(c.type, 1, 0, 1, c.short_data));
        if (c.refusal) {
            EXPECT_EQ(error_text<ValueError>([&] { decoder->decode_message(); }), c.refusal);
            continue;
        }
        decoder->decode_message();
        EXPECT_EQ(decoder->raw_data_sample(), Int(static_cast<int64_t>(c.short_data)));
        const std::string text = decoder->str();
        if (c.shown) {
            EXPECT_NE(text.find(c.shown), std::string::npos) << text;
        }
        // Hex fields must print the unsigned 64 bits, with no minus sign after 0x or in raw_data.
        EXPECT_EQ(text.find("x-"), std::string::npos) << text;
        EXPECT_EQ(text.find("raw_data=-"), std::string::npos) << text;
    }
}

// An error word of a channel of 128 or more is written and read back whole.
TEST(DataSampleDecoders, ErrorWordsOfHighChannelsRoundTrip) {
    // The last two words have a channel byte of 128 or more, so as Int they are at least 2^63 and
    // must travel in short_data as their 64 bits.
    for (Int word : {Int(0x031F37B3B9000051), Int(0x801F37B3B9000051), Int(0xFFFFFFFFFFFFFFFF)}) {
        SCOPED_TRACE(py_str(Value(word)));
        ErrorChannel built(kNode, 1, event_time(), 1, 0, 0, word);
        // from_message does not decode, so decode_message fills error_data before the comparison.
        auto received = from_message<ErrorChannel>(parse_envelope<RawProtoBuffGatewayMessage>(built.message_to_binary()));
        received->decode_message();
        EXPECT_EQ(received->error_data, word);
        EXPECT_EQ(received->str(), built.str());
    }
}

// ---------------------------------------------------------------- hostile values

TEST(DataSampleDecoders, HostileEngineeringValuesRaiseTheLibraryErrors) {
    struct Row { std::function<void()> encode; std::string error; };
    const std::string range(DATA_SAMPLE_RANGE_ERROR);
    // Rows reach the conversion through different entry points (constructor, encode_message, str()
    // or message_to_binary) and expect the library's exact text. Catching the common Exception
    // base lets one loop check several error types. With Q number 10, 20000 Hz gives 20480000,
    // past 0xFFFFFF.
    const Row rows[] = {
        {[] { OnboardTemp(kNode, 1, event_time(), 1, 0, 0, NaN).encode_message(); }, "cannot convert float NaN to integer"},
        {[] { OnboardTemp(kNode, 1, event_time(), 1, 0, 0, 1e300).encode_message(); }, range},
        {[] { OnboardBattVolt(kNode, 1, event_time(), 1, 0, 0, -Inf).message_to_binary(); },
         "cannot convert float infinity to integer"},
        {[] { CrackSensor_WDS150_P60(kNode, 1, event_time(), 1, 0, 0, 1e300).str(); }, range},
        {[] { CrackSensor_SLS095_10(kNode, 1, event_time(), 1, 0, 0, NaN).encode_message(); },
         "cannot convert float NaN to integer"},
        {[] {
             InclinometerHighResY s(kNode, 1, event_time(), 1, 19, 0, 0);
             s.tilt_angle = NaN;
             s.encode_message();
         },
         range},
        {[] {
             InclinometerCheckSensorZ s(kNode, 1, event_time(), 1, 6, 0, 0);
             s.acceleration = 1e300;
             s.encode_message();
         },
         range},
        {[] { MiliVoltPerVolt(kNode, 1, event_time(), 1, 0, 0, NaN).encode_message(); },
         "mv_per_volt does not fit the converter's range at this pga_gain"},
        {[] { MiliVoltPerVolt(kNode, 1, event_time(), 1, 0, 0, 1e300).encode_message(); },
         "mv_per_volt does not fit the converter's range at this pga_gain"},
        {[] {
             MiliVoltPerVolt s(kNode, 1, event_time(), 1, 0, 0, 0.1);
             // A gain of 2^100 is refused by the gain check with its own text.
             s.pga_gain = Int(1) << 100;
             s.encode_message();
         },
         "pga_gain must be between 1 and 255"},
        {[] { VibratingWireFreq(kNode, 1, event_time(), 1, 0, 0, NaN); }, "cannot convert float NaN to integer"},
        {[] { VibratingWireFreq(kNode, 1, event_time(), 1, 0, 0, 20000.0).encode_message(); },
         "q_frequency must be between 0 and 0xFFFFFF"},
        {[] { VibratingWireFreq(kNode, 1, event_time(), 1, 0, 0, -5.0).encode_message(); },
         "q_frequency must be between 0 and 0xFFFFFF"},
        {[] { VibratingWireFreq(kNode, 1, event_time(), 1, 0, 0, None, 5, 300).encode_message(); },
         "q_number must be between 1 and 255"},
        {[] { VibratingWireTemp(kNode, 1, event_time(), 1, 0, 0, NaN).encode_message(); },
         "cannot convert float NaN to integer"},
        {[] { ErrorChannel(kNode, 1, event_time(), 1, 0, 0, Int(1) << 64).encode_message(); }, range},
        {[] { ErrorChannel(kNode, 1, event_time(), 1, 0, 0, Int(-1)).encode_message(); }, range},
        {[] { ReferenceSensorSeverity(kNode, 1, event_time(), 1, 0, 0, -(Int(1) << 64)).encode_message(); }, range},
    };
    for (const auto& r : rows) {
        try {
            r.encode();
            ADD_FAILURE() << "no error, expected: " << r.error;
        } catch (const Exception& e) {
            EXPECT_EQ(e.what(), r.error);
        }
    }
}

// Whatever a gateway sends, the gateway stream gives a decoder that prints, the raw value
// as the 64 bits sent, or DecodeMessageFailure: no crash, no other error and, under the
// sanitizers, no undefined behaviour.
TEST(DataSampleDecoders, EveryRawValueDecodesOrRaisesTheLibraryError) {
    // The values probe every field edge: the 16- and 24-bit sign bits, the 32-bit limit, a ninth
    // hex digit, a count past 2^53, and 64-bit values with the top bit set.
    const uint64_t raws[] = {0, 1, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x7FFFFF, 0x800000, 0xFFFFFF,
                             0x1000000, 0x80000000, 0xFFFFFFFF, 0x100000000, (uint64_t{1} << 53) + 1,
                             0x7FFFFFFFFFFFFFFF, 0x8000000000000000, 0xF000000000000000, 0xFFFFFFFFFFFFFFFF};
    KRv3GatewayStream stream;
    int decoded = 0;
    for (const DataSampleClass& c : DataSampleClasses) {
        for (uint64_t raw : raws) {
            SCOPED_TRACE(::testing::Message() << c.name << " raw " << raw);
            // The envelope is serialised again so the stream's own decoding path runs on the
            // bytes.
            const Bytes payload = serialize_checked(*envelope(static_cast<uint32_t>(to_int(c.sensor_type)), 1, 0, 1, raw));
            try {
                // Any error other than DecodeMessageFailure escapes the try and fails the test.
                auto sample = stream._decode_object(payload);
                EXPECT_EQ(sample->class_name(), c.name);
                const std::string text = sample->str();
                EXPECT_EQ(text.find("x-"), std::string::npos) << text;  // hexadecimal shows the bits
                EXPECT_EQ(text.find("raw_data=-"), std::string::npos) << text;
                ++decoded;
            } catch (const DecodeMessageFailure&) {
            }
        }
    }
    // 21 classes × 19 values gives 399 attempts, of which 24 are refused. The thermistor decoder
    // refuses the 13 values outside 0..65535. The frequency decoder refuses the 11 whose Q number
    // is 0: the ten below 0x1000000, and all-ones.
    EXPECT_EQ(decoded, 375);  // all but zero Q numbers and counts past the thermistor scale
}

TEST(DataSampleDecoders, AFailedEncodingKeepsTheRawValueAndWritesNothing) {
    CrackSensor_SLS190_25 crack(kNode, 1, event_time(), 1, 2, 0, 4.834);
    const Bytes before = crack.message_to_binary();
    // 1e300 fails the range check. The raw value and the serialised message stay as they were,
    // including the sample number changed just before, so a failed encode writes no field at all.
    crack.set_displacement(1e300);
    crack.sample_number = 2;
    EXPECT_THROW(crack.encode_message(), KvxException);
    EXPECT_EQ(crack.raw_data_sample(), 12671);
    EXPECT_EQ(serialize_checked(crack.message()), before);
}

TEST(DataSampleDecoders, ErrorChannelSplitsAWordWithoutTheObject) {
    // convert_error_data is called on the class, with no object.
    EXPECT_EQ(ErrorChannel::convert_error_data(0x031F37B3B9000051),
              " channel=3 reason=snr_error noise_freq=3564.9306640625 snr=5.0625");
    ErrorChannel built(kNode, 1, event_time(), 88, 1, 15, 0x51);
    EXPECT_EQ(built.raw_data_sample(), 0);  // until encoded
    EXPECT_TRUE(built.data_sample() == Value(0x51));
    // Encoding copies the word and the sample number, sensor type, port and channel into the wire
    // message.
    built.encode_message();
    const pb::EventDataSample& wire = built.message().event().data_sample();
    EXPECT_EQ(wire.sample_number(), 88u);
    EXPECT_EQ(wire.sensor_type(), 255u);
    EXPECT_EQ(wire.port_id(), 1u);
    EXPECT_EQ(wire.channel_id(), 15u);
    EXPECT_EQ(wire.short_data(), 0x51u);
}

TEST(DataSampleModules, TheirLoggersAreRegisteredAndStayQuiet) {
    struct Row { spdlog::logger& (*logger)(); const char* name; };
    // Each module's logger has its dotted module name, is the same object spdlog's registry
    // returns for that name, and does not log at debug level.
    const Row rows[] = {
        {&node_info::SYSTEM_LOGGER, "korrivan.node_info"},
        {&crack_sensors::SYSTEM_LOGGER, "korrivan.krv3_datasamples.crack_sensors"},
        {&displacement_sensors::SYSTEM_LOGGER, "korrivan.krv3_datasamples.displacement_sensors"},
        {&internal_sensors::SYSTEM_LOGGER, "korrivan.krv3_datasamples.internal_sensors"},
        {&small_signal_sensors::SYSTEM_LOGGER, "korrivan.krv3_datasamples.small_signal_sensors"},
        {&tilt_sensors::SYSTEM_LOGGER, "korrivan.krv3_datasamples.tilt_sensors"},
        {&vw_sensors::SYSTEM_LOGGER, "korrivan.krv3_datasamples.vw_sensors"},
    };
    for (const auto& r : rows) {
        spdlog::logger& logger = r.logger();
        EXPECT_EQ(logger.name(), r.name);
        EXPECT_EQ(spdlog::get(r.name).get(), &logger);
        EXPECT_FALSE(logger.should_log(spdlog::level::debug));
    }
}

}  // namespace
}  // namespace korrivan::krv3_datasamples
