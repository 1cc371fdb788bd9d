/*
 * Tests the DataSample event: its text form, the tail of its wire form, and its round trip through
 * a serialised envelope. The round_trip helper encodes the event, parses the bytes as an envelope,
 * receives them as the given class and decodes them. The tests also cover how any accepted data
 * value becomes the 64-bit short_data, which values are refused, and how hand-built received
 * envelopes decode. Further tests check that an early time is refused before the message is
 * touched, that every sample field is required, and that time is truncated in the text.
 */
#include <cmath>
#include <limits>

#include "event_test_tools.hpp"

namespace korrivan {
namespace {

using testing::bytes;
using testing::ends_with;
using testing::error_text;

// Its sixteen hex digits appear unchanged as the node field of the text form.
constexpr Int kNode = 0x0102030405060708;
// 2^63 is the first value above the signed 64-bit range. Int must hold it apart from -2^63,
// because the refusal test rejects one and accepts the other.
constexpr Int kTwo63 = Int(1) << 63;

// The arguments after the time are, in order, sample number, type, port, channel and data, as the
// text form shows them (sample_no=42 type=33 port=1 channel=0).
DataSample worked_example(const Value& data = Int(0x1234)) {
    return DataSample(kNode, 7, make_datetime(2021, 6, 1, 12, 0, 0, 123456), 42, 33, 1, 0, data);
}

TEST(DataSampleEvent, BuiltSampleEncodesPrintsAndComesBack) {
    DataSample built = worked_example();
    // 123456 microseconds are shown as .123. The value is printed as sixteen hex digits whatever
    // its size.
    EXPECT_EQ(built.str(),
              "7 2021-06-01T12:00:00.123 0102030405060708 data_sample sample_no=42 type=33 port=1 channel=0 "
              "value=0x0000000000001234");
    const Bytes wire = built.message_to_binary();
    // Only the tail is checked, and it must be the data_sample sub-message, because that kind
    // field closes the envelope.
    EXPECT_TRUE(ends_with(wire, bytes({0x42, 0x0B, 0x08, 0x2A, 0x10, 0x21, 0x18, 0x01, 0x20, 0x00, 0x28, 0xB4, 0x24})))
        << hex_bytes(wire);
    EXPECT_TRUE(built.data_sample() == Value(Int(0x1234)));

    auto received = testing::round_trip<DataSample>(built);
    EXPECT_EQ(received->str(), built.str());
    // The received side keeps only the raw 64-bit value, not the built engineering value.
    EXPECT_EQ(received->raw_data_sample(), 0x1234);
    EXPECT_TRUE(received->data_sample().is_none());  // a received sample has no engineering value
    received->sample_number = 99;  // never re-encoded
    // A received object writes back the bytes it came from, so the sample_number change above does
    // not show.
    EXPECT_EQ(received->message_to_binary(), wire);
}

// Each accepted data form becomes the two's-complement 64 bits of its integer value. -1 becomes
// all ones. A string is read as hex, with or without 0x and with a sign, so "1A" is 26 and "-0x10"
// is -16. A double is truncated toward zero, so -3.9 becomes -3 and is written as ...FD.
TEST(DataSampleEvent, ShortDataIsAlwaysWrittenAsSixtyFourBits) {
    struct Row { Value data; uint64_t short_data; const char* value_text; };
    const Row rows[] = {
        {Int(0), 0, "value=0x0000000000000000"},
        {Int(-1), std::numeric_limits<uint64_t>::max(), "value=0xFFFFFFFFFFFFFFFF"},
        {kTwo63 - 1, 0x7FFFFFFFFFFFFFFF, "value=0x7FFFFFFFFFFFFFFF"},
        {-kTwo63, 0x8000000000000000, "value=0x8000000000000000"},
        {"1A", 26, "value=0x000000000000001A"},
        {"-0x10", static_cast<uint64_t>(-16), "value=0xFFFFFFFFFFFFFFF0"},
        {3.9, 3, "value=0x0000000000000003"},
        {-3.9, static_cast<uint64_t>(-3), "value=0xFFFFFFFFFFFFFFFD"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(py_str(r.data));
        DataSample s = worked_example(r.data);
        s.encode_message();
        // short_data is present even when it is zero, so a zero value is written explicitly.
        EXPECT_TRUE(s.message().event().data_sample().has_short_data());
        EXPECT_EQ(s.message().event().data_sample().short_data(), r.short_data);
        const std::string text = s.str();
        // The value field is the last space-separated token of the text.
        EXPECT_EQ(text.substr(text.rfind(' ') + 1), r.value_text);
        // What the library writes it reads back: a negative value returns as itself.
        auto received = testing::round_trip<DataSample>(s);
        // The received raw value is compared with the signed built value, so -1 must come back as
        // -1, not as 2^64 - 1.
        EXPECT_EQ(received->raw_data_sample(), s.raw_data_sample());
        EXPECT_EQ(received->str(), text);
    }
}

TEST(DataSampleEvent, RawValueOutsideSixtyFourBitsIsRefused) {
    // Each value lies outside [-2^63, 2^63 - 1] or is no finite number. 0x1p63 is exactly 2^63 as
    // a double, and the last two strings need more than 64 bits.
    const Value refused[] = {kTwo63, -kTwo63 - 1, std::nan(""), HUGE_VAL, -HUGE_VAL, 0x1p63, 1e300,
                             "0x10000000000000000", "1" + std::string(60, '0')};
    for (const Value& v : refused) {
        SCOPED_TRACE(py_str(v));
        DataSample s = worked_example();
        EXPECT_EQ(error_text<KvxException>([&] { s.set_raw_data_sample(v); }), "Data Sample cannot be greater than 64 bits");
        // A refused set leaves the earlier value in place.
        EXPECT_EQ(s.raw_data_sample(), 0x1234);  // kept
        EXPECT_THROW(worked_example(v), KvxException);  // and the constructor fails
    }
    // -2^63 as a double is exactly the lower bound, so it is accepted.
    EXPECT_NO_THROW(worked_example(-0x1p63));
    DataSample s = worked_example();
    // A string that is not a valid number is a ValueError. A bool or a byte string is refused by
    // type, even though a bool could convert to an integer.
    EXPECT_THROW(s.set_raw_data_sample("12G"), ValueError);
    EXPECT_THROW(s.set_raw_data_sample(Value(true)), TypeError);
    EXPECT_THROW(s.set_raw_data_sample(Bytes{1}), TypeError);
    // Setting None changes nothing on either setter, as the two checks below show.
    s.set_raw_data_sample(None);
    s.set_data_sample(None);
    EXPECT_EQ(s.raw_data_sample(), 0x1234);
    EXPECT_TRUE(s.data_sample() == Value(Int(0x1234)));
}

TEST(DataSampleEvent, ReceivedSamples) {
    // event 1, time 0, node 1, then a data_sample with the given tail.
    auto envelope = [](Bytes sample) {
        // Both length bytes are single bytes, so the sample tail must stay short enough for a
        // one-byte length.
        Bytes event = {0x08, 0x01, 0x10, 0x00, 0x19, 1, 0, 0, 0, 0, 0, 0, 0, 0x42, static_cast<uint8_t>(sample.size())};
        event.insert(event.end(), sample.begin(), sample.end());
        Bytes wire = {0x0A, static_cast<uint8_t>(event.size())};
        wire.insert(wire.end(), event.begin(), event.end());
        return parse_envelope<RawProtoBuffGatewayMessage>(wire);
    };
    auto without_short_data = from_message<DataSample>(envelope({0x08, 0x05, 0x10, 0x21, 0x18, 0xFF, 0x01, 0x20, 0x02}));
    without_short_data->decode_message();
    // A missing short_data field decodes as 0. A received time of 0 is printed as 2013-01-01,
    // which is where received times count from.
    EXPECT_EQ(without_short_data->raw_data_sample(), 0);
    EXPECT_EQ(without_short_data->str(),
              "1 2013-01-01T00:00:00.000 0000000000000001 data_sample sample_no=5 type=33 port=255 channel=2 "
              "value=0x0000000000000000");

    // 2^63 and 2^64 - 1 in short_data are the 64 bits of -2^63 and -1, as encoding writes
    // them; the text shows the 64 bits as sent.
    struct Big { Bytes varint; Int raw; const char* value_text; };
    for (const Big& big : {Big{bytes({0x28, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}), -kTwo63,
                               "value=0x8000000000000000"},
                           Big{bytes({0x28, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}), Int(-1),
                               "value=0xFFFFFFFFFFFFFFFF"}}) {
        Bytes sample = {0x08, 0x05, 0x10, 0x21, 0x18, 0x01, 0x20, 0x00};
        sample.insert(sample.end(), big.varint.begin(), big.varint.end());
        auto s = from_message<DataSample>(envelope(sample));
        s->decode_message();
        // The 64 bits are read back as a signed value, so the largest unsigned patterns come back
        // negative.
        EXPECT_EQ(s->raw_data_sample(), big.raw);
        EXPECT_TRUE(s->sample_number == Int(5));
        const std::string text = s->str();
        EXPECT_EQ(text.substr(text.rfind(' ') + 1), big.value_text);
    }
}

// Every check of an encoding, the Event part's included, runs before its first write: an
// event refused for its time leaves its envelope as it was.
TEST(EventEncoding, ATimeBefore2013IsRefusedBeforeAnythingIsWritten) {
    // Any time before 2013-01-01 is refused. The check belongs to the shared Event part, so all
    // four kinds below run it.
    const Value early("2012-06-01T12:00:00");
    DataSample sample(kNode, 7, early, 42, 33, 1, 0, Int(5));
    ReportingRate rate(kNode, 7, early, 900, 30);
    NodeParents parents(kNode, 7, early, Int(2));
    NeighbourLink link(kNode, 7, early, Value(Int(9)), -60, 90, 3);
    for (Event* event : std::initializer_list<Event*>{&sample, &rate, &parents, &link}) {
        SCOPED_TRACE(event->class_name());
        // A snapshot of the envelope before the failing encode, compared afterwards to show that
        // nothing was written.
        const std::string before = event->message().SerializePartialAsString();
        // rfind with position 0 tests for a prefix, so the message may carry more text after it.
        EXPECT_EQ(error_text<KorrivanTimeException>([&] { event->encode_message(); }).rfind("Time cannot be before 2013-01-01", 0), 0u);
        EXPECT_EQ(event->message().SerializePartialAsString(), before);
    }
}

TEST(DataSampleEvent, EncodingNeedsEverySampleField) {
    // The port is left empty. Encoding, the text form and serialising all fail with TypeError, and
    // the checks run before the Event fields are written.
    DataSample missing(kNode, 7, "2021-06-01T12:00:00", 42, 33, std::nullopt, 0, Int(1));
    EXPECT_THROW(missing.encode_message(), TypeError);
    EXPECT_THROW(missing.str(), TypeError);
    EXPECT_THROW(missing.message_to_binary(), TypeError);
    EXPECT_FALSE(missing.message().event().has_event_id());  // nothing of the Event part written
    EXPECT_FALSE(missing.message().event().data_sample().has_sample_number());

    // A sample number of 2^32 and a channel of -1 are out of range for their fields, and encoding
    // reports ValueError rather than TypeError.
    DataSample too_big(kNode, 7, "2021-06-01T12:00:00", Int(1) << 32, 33, 1, 0, Int(1));
    EXPECT_THROW(too_big.encode_message(), ValueError);
    DataSample negative(kNode, 7, "2021-06-01T12:00:00", 1, 33, 1, -1, Int(1));
    EXPECT_THROW(negative.encode_message(), ValueError);
}

TEST(DataSampleEvent, TextTruncatesToTheMillisecond) {
    // 999999 microseconds show as .999. Truncation rather than rounding keeps the second from
    // carrying over to 12:00:01.000.
    DataSample s(kNode, 7, make_datetime(2021, 6, 1, 12, 0, 0, 999999), 1, 2, 3, 4, Int(5));
    EXPECT_EQ(s.str().substr(0, 30), "7 2021-06-01T12:00:00.999 0102");
}

TEST(DataSampleEvent, BuiltEmptyCarriesItsSubMessage) {
    RawDataSample raw;
    // A built object starts with its kind sub-message already present, even before any field is
    // set.
    EXPECT_TRUE(raw.message().event().has_data_sample());
    EXPECT_EQ(raw.class_name(), "RawDataSample");
    EXPECT_EQ(DataSample().class_name(), "DataSample");
    EXPECT_EQ(raw.type_desc(), MessageTypeDesc(EventRequestTypes::DATA_SAMPLE));
    // An empty envelope received this way gets no event part added.
    auto received = from_message<RawDataSample>(std::make_shared<RawProtoBuffGatewayMessage>());
    EXPECT_FALSE(received->message().has_event());  // a received envelope is left as it came
}

// The sample download's KVX output: named values, then the data value as raw sample.
TEST(DataSampleEvent, DownloadedSampleAsKvxWritesIt) {
    // The node id lies above 2^63 and comes back as the same positive value. The data value lies
    // just under 2^63, so it passes the 64-bit check.
    DataSample s(Int(0xA0B0C0D0E0F01020), 1, make_datetime(2024, 2, 29, 23, 59, 59), 7, 33, 1, 0,
                 Int(0x7FEEDDCCBBAA9988));
    // Copies the engineering value into the raw field, because only the raw value reaches a
    // received object.
    s.set_raw_data_sample(s.data_sample());
    auto received = testing::round_trip<DataSample>(s);
    EXPECT_EQ(received->raw_data_sample(), Int(0x7FEEDDCCBBAA9988));
    EXPECT_TRUE(received->node_id() == Int(0xA0B0C0D0E0F01020));
}

}  // namespace
}  // namespace korrivan
