// The event classes: one table of built events with their sub-message bytes and texts,
// each also received back; then each class's own rules.
#include <cmath>
#include <functional>
#include <limits>

#include <spdlog/spdlog.h>

#include "event_test_tools.hpp"

namespace korrivan {
namespace {

using testing::bytes;
using testing::ends_with;
using testing::error_text;

// Checks that the event classes build, encode, print and decode consistently, and pins down each
// class's own field rules. A table of built events is checked against expected tail bytes and
// text. Each row's wire form is then parsed back through the gateway envelope as that row's class,
// and must print the same text. Later tests feed hand-assembled received bytes through `received`,
// or set fields directly, to show which values encoding refuses and how each error type is chosen.
// Others cover how cleared optional fields leave the wire, version text and ordering, half-to-even
// rounding of volts and temperature, and splitting of cellular error codes.
constexpr Int kNode = 0x0102030405060708;
// Microseconds are shown only to the millisecond in printed text: 250000 µs appears as `.250` in
// `kJoinPrefix`, and 123456 µs in the data-sample row appears as `.123`.
const DateTime kJoinTime = make_datetime(2021, 6, 1, 8, 30, 0, 250000);
const DateTime kStatusTime = make_datetime(2020, 6, 1, 12, 0, 0, 250000);

// `build` makes a fresh object on each call. `sub_message` is checked only as a suffix of the
// encoded bytes, so a row may list just the last bytes of its sub-message.
struct Row {
    const char* what;
    std::function<std::unique_ptr<GatewayMessage>()> build;
    Bytes sub_message;
    std::string text;
    // Receives the built bytes as the row's class and gives its text.
    std::function<std::string(const Bytes&)> received_text;
};

// The build result is converted to `std::unique_ptr<GatewayMessage>`, so `T` must derive from
// `GatewayMessage`. Decoding uses `T` itself, so each row tests the receive path of its own class,
// not a generic one.
template <class T, class F>
Row row(const char* what, F build, Bytes sub_message, std::string text) {
    return Row{what, [build] { return std::unique_ptr<GatewayMessage>(build()); }, std::move(sub_message),
               std::move(text), [](const Bytes& wire) {
                   // The bytes are parsed as a raw gateway envelope first, and only then turned
                   // into `T`. `decode_message` must run before `str()`, or the fields would not
                   // be filled from the wire.
                   auto received = from_message<T>(parse_envelope<RawProtoBuffGatewayMessage>(wire));
                   received->decode_message();
                   return received->str();
               }};
}

// Arguments are captured by value, so the same row can be built again without sharing state
// between objects.
template <class T, class... A>
auto make(A... args) {
    return [=] { return std::make_unique<T>(args...); };
}

// Header text printed by every built row: event id, time, then the node id as 16 hex digits.
const std::string kJoinPrefix = "1001 2021-06-01T08:30:00.250 0102030405060708 ";
const std::string kStatusPrefix = "42 2020-06-01T12:00:00.250 0102030405060708 ";

// For each row, printing is checked before encoding, so `str()` on a freshly built object must
// work without an earlier `encode_message` call.
TEST(EventClasses, BuiltEventsEncodePrintAndComeBack) {
    const Value neighbour = "11:12:13:14:15:16:17:18";
    // An empty optional stands for a field that is not given; the matching rows expect that field
    // to be missing from both the text and the bytes.
    const std::optional<Int> none;
    // The 'offset zero' and 'link TX zero' rows show that a zero value is still encoded and
    // printed. Only an absent value is left out.
    const Row rows[] = {
        row<NodeJoin>("join", make<NodeJoin>(Value(kNode), Int(1001), Value(kJoinTime)), bytes({0x6A, 0x00}),
                      kJoinPrefix + "network_join"),
        row<NodeLost>("lost", make<NodeLost>(Value(kNode), Int(1001), Value(kJoinTime)), bytes({0x72, 0x00}),
                      kJoinPrefix + "node_lost"),
        row<ReportingRate>("rate and offset",
                           make<ReportingRate>(Value(kNode), Int(1001), Value(kJoinTime), Int(300), Int(60)),
                           bytes({0x3A, 0x05, 0x40, 0xAC, 0x02, 0x48, 0x3C}),
                           kJoinPrefix + "reporting_rate rate=300 offset=60"),
        row<ReportingRate>("rate alone", make<ReportingRate>(Value(kNode), Int(1001), Value(kJoinTime), Int(300), none),
                           bytes({0x3A, 0x03, 0x40, 0xAC, 0x02}), kJoinPrefix + "reporting_rate rate=300"),
        row<ReportingRate>("offset zero",
                           make<ReportingRate>(Value(kNode), Int(1001), Value(kJoinTime), Int(300), Int(0)),
                           bytes({0x3A, 0x05, 0x40, 0xAC, 0x02, 0x48, 0x00}),
                           kJoinPrefix + "reporting_rate rate=300 offset=0"),
        row<NeighbourLink>(
            "link", make<NeighbourLink>(Value(kNode), Int(1001), Value(kJoinTime), neighbour, Int(-71), Int(97), Int(9)),
            bytes({0x62, 0x10, 0x09, 0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11, 0x10, 0x8D, 0x01, 0x18, 0x61, 0x20,
                   0x09}),
            kJoinPrefix + "neighbour_link neighbour=1112131415161718 rssi=-71dBm TXsuccess=97% RXcount=9"),
        row<NeighbourLink>(
            "link without TX", make<NeighbourLink>(Value(kNode), Int(1001), Value(kJoinTime), Value(Int(0x1112131415161718)),
                                                   Int(-71), none, Int(9)),
            bytes({0x62, 0x0E, 0x09, 0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11, 0x10, 0x8D, 0x01, 0x20, 0x09}),
            kJoinPrefix + "neighbour_link neighbour=1112131415161718 rssi=-71dBm RXcount=9"),
        row<NeighbourLink>("link TX zero",
                           make<NeighbourLink>(Value(kNode), Int(1001), Value(kJoinTime), Value("1112131415161718"),
                                               Int(-71), Int(0), Int(9)),
                           bytes({0x18, 0x00, 0x20, 0x09}),
                           kJoinPrefix + "neighbour_link neighbour=1112131415161718 rssi=-71dBm TXsuccess=0% RXcount=9"),
        row<DiscoveredNeighbour>(
            "discovered",
            make<DiscoveredNeighbour>(Value(kNode), Int(1001), Value(kJoinTime), neighbour, Int(-20), Int(3)),
            bytes({0x5A, 0x0D, 0x09, 0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11, 0x10, 0x27, 0x18, 0x03}),
            kJoinPrefix + "discovered_neighbour neighbour=1112131415161718 rssi=-20dBm RXcount=3"),
        row<NodeParents>("parents", make<NodeParents>(Value(kNode), Int(1001), Value(kJoinTime), Value(Int(3))),
                         bytes({0x52, 0x02, 0x08, 0x03}), kJoinPrefix + "node_parents count=3"),
        row<NodeStatus>("status, versions and mask",
                        [] {
                            // A plain node id, event id and time convert the same way as the
                            // wrapped `Value`s in other rows. With counters `None`, the text omits
                            // them, while a mask of `Int(0)` still prints as `group_mask=0x00`.
                            return std::make_unique<NodeStatus>(kNode, 42, kStatusTime, "00.05", "01.00", std::nullopt,
                                                                std::nullopt, None, Int(0));
                        },
                        bytes({0x7A, 0x12, 0x0A, 0x06, 0x08, 0x00, 0x10, 0x05, 0x18, 0x00, 0x12, 0x06, 0x08, 0x01, 0x10,
                               0x00, 0x18, 0x00, 0x38, 0x00}),
                        kStatusPrefix + "node_status app_ver=00.05 boot_ver=01.00 group_mask=0x00"),
        row<NodeStatus>(
            "status, every field",
            [] {
                // Volts are given as a double: 3.6 prints as `main=3.60V`. The radio version
                // prints in hex and the counters print in hours.
                return std::make_unique<NodeStatus>(kNode, 42, kStatusTime, SoftwareVersion(0, 5), SoftwareVersion(1, 0),
                                                    3.6, Int(0x2A), NodeCounters(43, 3, 86), Int(5));
            },
            bytes({0x7A, 0x1F, 0x0A, 0x06, 0x08, 0x00, 0x10, 0x05, 0x18, 0x00, 0x12, 0x06, 0x08, 0x01, 0x10, 0x00,
                   0x18, 0x00, 0x20, 0x90, 0x1C, 0x28, 0x2A, 0x32, 0x06, 0x08, 0x2B, 0x10, 0x03, 0x18, 0x56, 0x38, 0x05}),
            kStatusPrefix +
                "node_status app_ver=00.05 boot_ver=01.00 main=3.60V radio_ver=0x2A "
                "node_counters=on:43hrs,off:3hrs,samples:86 group_mask=0x05"),
        row<GatewayStartup>("startup",
                            [] {
                                // Versions given as text and as a `SoftwareVersion` are both
                                // accepted. `SoftwareVersion(1, 0, 0)` prints as `01.00` because
                                // its patch is zero.
                                return std::make_unique<GatewayStartup>(kNode, 7, kStatusTime, "01.03",
                                                                        SoftwareVersion(1, 0, 0), Int(2));
                            },
                            bytes({0x82, 0x02, 0x12, 0x0A, 0x06, 0x08, 0x01, 0x10, 0x03, 0x18, 0x00, 0x12, 0x06, 0x08,
                                   0x01, 0x10, 0x00, 0x18, 0x00, 0x18, 0x02}),
                            "7 2020-06-01T12:00:00.250 0102030405060708 gateway_startup app_ver=01.03 boot_ver=01.00 "
                            "reboot_cause=2"),
        row<GatewayStatus>(
            "gateway status",
            [] {
                // Volts print with two decimals (12.346 as 12.35V, 3.152 as 3.15V), and
                // temperature prints with three (23.45 as 23.450). The state Int 4 prints as
                // `Running`.
                return std::make_unique<GatewayStatus>(kNode, 42, kStatusTime, Int(4), Int(12), "1.3.0", "1.0.0", 12.346,
                                                       3.152, Int(687), StorageInformation(true, 1024, 4096), 23.45);
            },
            bytes({0x4A, 0x2A, 0x08, 0x04, 0x10, 0x0C, 0x1A, 0x06, 0x08, 0x01, 0x10, 0x03, 0x18, 0x00, 0x22, 0x06,
                   0x08, 0x01, 0x10, 0x00, 0x18, 0x00, 0x30, 0xBA, 0x60, 0x38, 0xD0, 0x18, 0x40, 0xAF, 0x05, 0x4A,
                   0x08, 0x08, 0x01, 0x10, 0x80, 0x08, 0x18, 0x80, 0x20, 0x50, 0xD2, 0x24}),
            kStatusPrefix +
                "gateway_status gateway_state=Running active_nodes=12 app_ver=01.03 boot_ver=01.00 main=12.35V "
                "backup=3.15V radio_ver=0x2AF storage_info= present=True free_space=1024kB capacity=4096kB "
                "temperature=23.450"),
        row<VistorConnectionReport>(
            "connection report",
            [] {
                // The time is given as text without fractions and prints with `.000`. The error
                // code is an int here and prints in decimal, while iccid and part number print
                // quoted.
                return std::make_unique<VistorConnectionReport>(kNode, 5, "2021-06-01T12:00:00", 120, 65536, "1234",
                                                                "PN1", "1.0", "2.0");
            },
            bytes({0xF2, 0x01, 0x1B, 0x08, 0x78, 0x10, 0x80, 0x80, 0x04, 0x1A, 0x04, 0x31, 0x32, 0x33, 0x34, 0x22,
                   0x03, 0x50, 0x4E, 0x31, 0x2A, 0x03, 0x31, 0x2E, 0x30, 0x32, 0x03, 0x32, 0x2E, 0x30}),
            "5 2021-06-01T12:00:00.000 0102030405060708 vistor_connection_report connection_duration_sec=120 "
            "error_code=65536 iccid='1234' module_part_number='PN1' module_revision=1.0 module_revision_2=2.0"),
        row<DataSample>("data sample",
                        make<DataSample>(Value(kNode), Int(7), Value(make_datetime(2021, 6, 1, 12, 0, 0, 123456)),
                                         Int(42), Int(33), Int(1), Int(0), Value(Int(0x1234))),
                        bytes({0x42, 0x0B, 0x08, 0x2A, 0x10, 0x21, 0x18, 0x01, 0x20, 0x00, 0x28, 0xB4, 0x24}),
                        "7 2021-06-01T12:00:00.123 0102030405060708 data_sample sample_no=42 type=33 port=1 "
                        "channel=0 value=0x0000000000001234"),
    };
    // `SCOPED_TRACE` names the row in any failure message, because every row runs the same four
    // checks.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        auto built = r.build();
        EXPECT_EQ(built->str(), r.text);
        // `message_to_binary` encodes the current fields before serialising, as later tests show:
        // a field cleared after an earlier encode no longer appears.
        const Bytes wire = built->message_to_binary();
        EXPECT_TRUE(ends_with(wire, r.sub_message)) << hex_bytes(wire);
        // Encoding twice must give the same bytes, so encoding must replace fields rather than add
        // to them.
        EXPECT_EQ(built->message_to_binary(), wire);  // encoding again changes nothing
        // Decoding the bytes and printing again must give the built text, which ties encoder and
        // decoder to the same field layout.
        EXPECT_EQ(r.received_text(wire), r.text);
    }
}

// ================================================================ membership and topology

TEST(EventClasses, NeighbourIdsTakeMacTextOrNumbers) {
    // A neighbour id is accepted as plain hex text; the next line uses colon-separated text, and
    // both give the same number.
    NeighbourLink link(kNode, 1, kJoinTime, "1112131415161718", -1, std::nullopt, 1);
    DiscoveredNeighbour found(kNode, 1, kJoinTime, "11:12:13:14:15:16:17:18", -1, 1);
    // A float and a bool are ignored by both setters: the ids checked next are unchanged from the
    // constructors.
    for (const Value& ignored : {Value(1.5), Value(true)}) {
        link.set_neighbour_id(ignored);
        found.set_neighbour_id(ignored);
    }
    EXPECT_EQ(link.neighbour_id(), Int(0x1112131415161718));
    EXPECT_EQ(found.neighbour_id(), Int(0x1112131415161718));
    // `None` differs between the classes: `NeighbourLink` keeps its id, while
    // `DiscoveredNeighbour` clears it.
    link.set_neighbour_id(None);  // kept
    found.set_neighbour_id(None);  // cleared
    EXPECT_EQ(link.neighbour_id(), Int(0x1112131415161718));
    EXPECT_FALSE(found.neighbour_id().has_value());

    struct Bad { const char* text; const char* error; };
    // Fifteen digits, or a non-hex digit, is a format error. Too many digits, too many colon
    // groups, or a dash separator is a length error.
    const Bad bad[] = {
        {"111213141516171", "Invalid MAC address format"},
        {"11121314151617G8", "Invalid MAC address format"},
        {"11121314151617181", "Invalid MAC address length"},
        {"11:12:13:14:15:16:17:18:19", "Invalid MAC address length"},
        {"11-12-13-14-15-16-17-18", "Invalid MAC address length"},
    };
    for (const auto& b : bad) {
        // The same text is checked through the setter and through the `DiscoveredNeighbour`
        // constructor, so both paths share one parser and one set of messages.
        EXPECT_EQ(error_text<KorrivanNodeIdException>([&] { link.set_neighbour_id(b.text); }), b.error) << b.text;
        EXPECT_EQ(error_text<KorrivanNodeIdException>([&] { DiscoveredNeighbour(kNode, 1, kJoinTime, b.text); }), b.error);
    }
    // A refused text leaves the id as it was, so the setter parses before it assigns.
    EXPECT_EQ(link.neighbour_id(), Int(0x1112131415161718));
}

TEST(EventClasses, ValuesTheSchemaFieldsCannotHoldAreRefused) {
    // A `ReportingRate` built with no rate fails with `TypeError` on both encode and `str()`, so
    // printing needs the rate as well.
    ReportingRate no_rate(kNode, 1, kJoinTime);
    EXPECT_THROW(no_rate.encode_message(), TypeError);
    EXPECT_THROW(no_rate.str(), TypeError);
    // An rssi of 2147483648 is one past the largest 32-bit signed int, so the schema field cannot
    // hold it; the check gives `ValueError`, not a wrap-around.
    NeighbourLink loud(kNode, 1, kJoinTime, "1112131415161718", Int(2147483648), std::nullopt, 1);
    EXPECT_THROW(loud.encode_message(), ValueError);
    EXPECT_THROW(loud.str(), ValueError);
    NeighbourLink negative_rx(kNode, 1, kJoinTime, "1112131415161718", -1, std::nullopt, -1);
    EXPECT_THROW(negative_rx.message_to_binary(), ValueError);
    // The RX count fails validation, yet the neighbour id, which comes earlier, was not written
    // either. Every field is checked before any is written to the message.
    EXPECT_FALSE(negative_rx.message().event().neighbour_link().has_neighbour_id());  // nothing written
    DiscoveredNeighbour no_neighbour(kNode, 1, kJoinTime, None, -1, 1);
    EXPECT_THROW(no_neighbour.encode_message(), TypeError);
}

TEST(EventClasses, ParentCountsInThreeForms) {
    struct Row { Value count; std::string text; };
    // Int 3, float 3.9 and text "3" all encode as 3, so the float is truncated on the wire. The
    // text keeps the value as given, so 3.9 prints as `count=3.9`.
    const Row rows[] = {{Int(3), "count=3"}, {3.9, "count=3.9"}, {Value("3"), "count=3"}};
    for (const auto& r : rows) {
        NodeParents p(kNode, 1, kJoinTime, r.count);
        EXPECT_TRUE(ends_with(p.message_to_binary(), bytes({0x52, 0x02, 0x08, 0x03})));
        EXPECT_TRUE(p.str().ends_with(r.text)) << p.str();
    }
    // Refusals split by kind: unparsable text, negative or NaN gives `ValueError`, `None` gives
    // `TypeError`, infinity gives `OverflowError`, and for 1e300 the test only requires some
    // `Exception`.
    EXPECT_THROW(NodeParents(kNode, 1, kJoinTime, Value("three")).encode_message(), ValueError);
    EXPECT_THROW(NodeParents(kNode, 1, kJoinTime, None).encode_message(), TypeError);
    EXPECT_THROW(NodeParents(kNode, 1, kJoinTime, Value(-1)).encode_message(), ValueError);
    EXPECT_THROW(NodeParents(kNode, 1, kJoinTime, std::nan("")).encode_message(), ValueError);
    EXPECT_THROW(NodeParents(kNode, 1, kJoinTime, HUGE_VAL).encode_message(), OverflowError);
    EXPECT_THROW(NodeParents(kNode, 1, kJoinTime, 1e300).encode_message(), Exception);
}

// A received event around one kind sub-message: event 1, time 0, node 1.
template <class T>
std::unique_ptr<T> received(int field, Bytes sub) {
    // Fixed event header ahead of the kind field. Its printed form is `kReceivedPrefix`.
    Bytes event = {0x08, 0x01, 0x10, 0x00, 0x19, 1, 0, 0, 0, 0, 0, 0, 0};
    // Key for a length-delimited field: field 7 gives 7<<3|2 = 58, one byte. Field 32 gives 258,
    // which is at least 0x80, so it is written as the two varint bytes 0x82 0x02.
    const int key = field << 3 | 2;
    if (key < 0x80) event.push_back(static_cast<uint8_t>(key));
    else event.insert(event.end(), {static_cast<uint8_t>(key | 0x80), static_cast<uint8_t>(key >> 7)});
    // Lengths are written as a single byte, so `sub` and the whole event must each stay under 128
    // bytes for this helper to build valid input.
    event.push_back(static_cast<uint8_t>(sub.size()));
    event.insert(event.end(), sub.begin(), sub.end());
    // The event is wrapped as field 1 of the envelope, so the bytes match what `parse_envelope`
    // expects from a gateway.
    Bytes wire = {0x0A, static_cast<uint8_t>(event.size())};
    wire.insert(wire.end(), event.begin(), event.end());
    auto t = from_message<T>(parse_envelope<RawProtoBuffGatewayMessage>(wire));
    t->decode_message();
    return t;
}
// Header text that any event assembled by `received` prints.
const std::string kReceivedPrefix = "1 2013-01-01T00:00:00.000 0000000000000001 ";

TEST(EventClasses, OptionalFieldsNotCarriedStayUnset) {
    // Only the rate is sent, so the offset stays empty rather than taking a default zero, and the
    // text omits it.
    auto rate = received<ReportingRate>(7, {0x40, 0x3C});
    EXPECT_FALSE(rate->reporting_offset.has_value());
    EXPECT_EQ(rate->str(), kReceivedPrefix + "reporting_rate rate=60");
    auto link = received<NeighbourLink>(12, {0x09, 1, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x01, 0x20, 0x02});
    EXPECT_FALSE(link->tx_success_per.has_value());
    EXPECT_EQ(link->str(), kReceivedPrefix + "neighbour_link neighbour=0000000000000001 rssi=-1dBm RXcount=2");
    // An empty node-status sub-message still decodes. Absent versions print as `00.00`, while the
    // optional parts stay unset.
    auto status = received<NodeStatus>(15, {});
    EXPECT_EQ(status->str(), kReceivedPrefix + "node_status app_ver=00.00 boot_ver=00.00");
    EXPECT_FALSE(status->main_battery || status->radio_version || status->node_counters || status->group_mask);
}

TEST(EventClasses, AClearedValueIsRemovedFromTheWire) {
    ReportingRate rate(kNode, 1, kJoinTime, 300, 60);
    // The first encode writes the offset; clearing the member afterwards must remove it from the
    // next encode rather than leave the old value in the message.
    rate.encode_message();
    rate.reporting_offset = std::nullopt;
    EXPECT_TRUE(ends_with(rate.message_to_binary(), bytes({0x3A, 0x03, 0x40, 0xAC, 0x02})));
    NodeStatus status(kNode, 1, kJoinTime, "01.00", "01.00", 3.0, Int(1), NodeCounters(1, 2, 3), Int(4));
    status.encode_message();
    // All four optional parts are cleared after a full encode, and the raw message is checked for
    // presence, not for zero values.
    status.main_battery = status.radio_version = std::nullopt;
    status.node_counters = std::nullopt;
    status.group_mask = std::nullopt;
    status.encode_message();
    const auto& raw = status.message().event().node_status();
    EXPECT_FALSE(raw.has_main_battery_mv() || raw.has_radio_version() || raw.has_node_counters() || raw.has_group_mask());
}

// ================================================================ software version

TEST(SoftwareVersionValue, TextsAndOrder) {
    const SoftwareVersion v153(1, 5, 3);
    // Major and minor are padded to two digits, and the patch follows after a dash.
    EXPECT_EQ(v153.str(), "01.05-3");
    EXPECT_TRUE(v153 == SoftwareVersion::import_string("01.05-3"));
    EXPECT_TRUE(v153 == "01.05-3");
    EXPECT_TRUE(v153 >= SoftwareVersion(1, 0));
    EXPECT_FALSE(v153 < "01.00");
    // Dot, dash and comma are all accepted as separators, with or without leading zeros.
    for (const char* same : {"1.5.3", "1-5-3", "1,5,3", "01.05-3"}) EXPECT_TRUE(SoftwareVersion::import_string(same) == v153) << same;
    EXPECT_EQ(SoftwareVersion::import_string("01.05").str(), "01.05");
    // Spaces around segments are ignored, and a two-segment text gets patch 0.
    EXPECT_TRUE(SoftwareVersion::import_string(" 1. 2") == SoftwareVersion(1, 2, 0));
    // Comparison against text parses the text first, and the patch takes part in the order: 00.05
    // is below 00.07-1, and 01.05 is below 01.05-1.
    EXPECT_FALSE(SoftwareVersion(0, 5) > "00.07-1");
    EXPECT_TRUE("00.05" == SoftwareVersion(0, 5));
    EXPECT_TRUE("00.07-1" > SoftwareVersion(0, 5));
    EXPECT_TRUE(SoftwareVersion::import_string("01.10") > SoftwareVersion::import_string("01.09-7"));
    EXPECT_TRUE(SoftwareVersion::import_string("02.00") > SoftwareVersion::import_string("01.99-99"));
    EXPECT_TRUE(SoftwareVersion::import_string("01.05") < SoftwareVersion::import_string("01.05-1"));
    // Float parts are truncated, not rounded: 1.9 becomes 1 and 2.2 becomes 2.
    EXPECT_TRUE(SoftwareVersion(1.9, 2.2) == SoftwareVersion(1, 2));
    EXPECT_TRUE(SoftwareVersion("01", "05", "3") == v153);
    // Two-digit padding is a minimum, so 100 prints in full. The tests show a patch of 0 or -3
    // left out and 3 or 10 written.
    EXPECT_EQ(SoftwareVersion(100, 2).str(), "100.02");
    EXPECT_EQ(SoftwareVersion(12, 34, 10).str(), "12.34-10");
    EXPECT_EQ(SoftwareVersion(-1, 2, -3).str(), "-1.02");
}

TEST(SoftwareVersionValue, Refusals) {
    struct Bad { const char* text; const char* error; };
    // The segment count is reported in the message, and an empty string counts as one segment.
    const Bad segments[] = {{"1", "Input string not correctly formed, made up of 1 segments"},
                            {"", "Input string not correctly formed, made up of 1 segments"},
                            {"1.2.3.4", "Input string not correctly formed, made up of 4 segments"}};
    for (const auto& b : segments)
        EXPECT_EQ(error_text<ValueError>([&] { SoftwareVersion::import_string(b.text); }), b.error);
    // An empty middle segment or a non-digit segment gives `ValueError` without a segment-count
    // check failing first.
    EXPECT_THROW(SoftwareVersion::import_string("1..2"), ValueError);
    EXPECT_THROW(SoftwareVersion::import_string("1.x"), ValueError);
    // Comparing with unparsable text raises the parser's own error instead of returning false.
    EXPECT_EQ(error_text<ValueError>([] { (void)(SoftwareVersion(1, 2) == "garbage"); }),
              "Input string not correctly formed, made up of 1 segments");
    EXPECT_THROW(SoftwareVersion(1, None), TypeError);
    EXPECT_THROW(SoftwareVersion(std::nan(""), 1), ValueError);

    // A blank version cannot be printed or ordered. It equals only another blank, not 00.00, and
    // the setters can fill it in afterwards, trimming spaces such as " 05 ".
    SoftwareVersion blank(None);
    EXPECT_TRUE(blank.blank());
    EXPECT_THROW(blank.str(), TypeError);
    EXPECT_THROW((void)(blank < SoftwareVersion(1, 0)), TypeError);
    EXPECT_FALSE(blank == SoftwareVersion(0, 0));
    EXPECT_TRUE(blank == SoftwareVersion(None));
    blank.set_major(2);
    blank.set_minor(" 05 ");
    blank.set_patch(0);
    EXPECT_EQ(blank.str(), "02.05");
}

// ================================================================ node status

TEST(NodeStatusEvent, BatteryRoundsHalfToEvenBothWays) {
    struct Row { double volts; uint32_t mv; const char* text; };
    // Volts are turned into millivolts with half-to-even rounding: 3.0025 and 3.0015 both land on
    // the even 3002. Printing also rounds to even: 3.125 prints as 3.12V, and 4.095 prints as
    // 4.09V.
    const Row rows[] = {{3.0025, 3002, "main=3.00V"}, {3.0015, 3002, "main=3.00V"}, {1.001, 1001, "main=1.00V"},
                        {4.095, 4095, "main=4.09V"},  {3.125, 3125, "main=3.12V"},  {3.6, 3600, "main=3.60V"}};
    for (const auto& r : rows) {
        NodeStatus s(kNode, 1, kJoinTime, "00.05", "01.00", r.volts);
        s.encode_message();
        EXPECT_EQ(s.message().event().node_status().main_battery_mv(), r.mv) << r.volts;
        EXPECT_NE(s.str().find(r.text), std::string::npos) << s.str();
    }
    // Every decoded voltage encodes back to its millivolts.
    for (uint32_t mv : {0u, 1u, 999u, 1001u, 3125u, 4095u, 65535u, 4294967295u}) {
        NodeStatus s(kNode, 1, kJoinTime, "00.05", "01.00", mv / 1000.0);
        s.encode_message();
        EXPECT_EQ(s.message().event().node_status().main_battery_mv(), mv);
    }
    // A received millivolt value comes back as a double of 4.095 V, and it prints with the same
    // two-decimal rounding as a built one.
    auto received_status = received<NodeStatus>(15, {0x20, 0xFF, 0x1F});
    EXPECT_EQ(received_status->main_battery, 4.095);
    EXPECT_NE(received_status->str().find(" main=4.09V"), std::string::npos);
}

TEST(NodeStatusEvent, VersionsAndCounters) {
    NodeStatus from_text(kNode, 1, kJoinTime, "00.05", "01.00");
    NodeStatus from_values(kNode, 1, kJoinTime, SoftwareVersion(0, 5), SoftwareVersion(1, 0));
    // Versions built from text and from `SoftwareVersion` compare equal, and the members compare
    // directly with text.
    EXPECT_TRUE(*from_text.app_version == *from_values.app_version);
    EXPECT_FALSE(*from_text.app_version > "00.07-1");
    EXPECT_TRUE(*from_text.boot_version >= SoftwareVersion(1, 0));

    // All-zero counters are still written as a sub-message, yet `str()` leaves them out: the text
    // ends at the boot version.
    NodeStatus zeros(kNode, 1, kJoinTime, "00.05", "01.00", std::nullopt, std::nullopt, NodeCounters(0, 0, 0));
    EXPECT_TRUE(zeros.message_to_binary().size() > 0);
    EXPECT_TRUE(zeros.str().ends_with("boot_ver=01.00"));
    EXPECT_TRUE(zeros.message().event().node_status().has_node_counters());

    // A single int becomes `NodeCounters(7)` with the other counts missing, and encoding then
    // fails with `TypeError` because every count is needed on the wire.
    NodeStatus single(kNode, 1, kJoinTime, "00.05", "01.00", std::nullopt, std::nullopt, 7);
    EXPECT_EQ(single.node_counters, NodeCounters(7));
    EXPECT_THROW(single.encode_message(), TypeError);

    // Missing counts are left out of the text, along with their comma.
    EXPECT_EQ(NodeCounters(std::nullopt, 12, 24).str(), "node_counters=off:12hrs,samples:24");
    EXPECT_EQ(NodeCounters(std::nullopt, std::nullopt, 1).str(), "node_counters=samples:1");
}

TEST(NodeStatusEvent, WithoutVersionsItCannotBeEncoded) {
    NodeStatus no_app(kNode, 1, kJoinTime, None, "01.00");
    EXPECT_THROW(no_app.encode_message(), TypeError);
    EXPECT_THROW(no_app.str(), TypeError);
    EXPECT_THROW(no_app.message_to_binary(), TypeError);
    // Version text is parsed in the constructor, so a malformed app version fails at construction,
    // not at encode.
    EXPECT_THROW(NodeStatus(kNode, 1, kJoinTime, "1.2.3.4"), ValueError);
    // 4294967.3 V would need more millivolts than an unsigned 32-bit field holds. NaN, infinity,
    // negatives and 1e300 are refused the same way, with `ValueError`.
    const double hostile[] = {std::nan(""), HUGE_VAL, -0.5, 4294967.3, 1e300};
    for (double volts : hostile) {
        NodeStatus s(kNode, 1, kJoinTime, "00.05", "01.00", volts);
        EXPECT_THROW(s.encode_message(), ValueError) << volts;
    }
    // A mask of 2^32 does not fit the 32-bit mask field.
    NodeStatus big_mask(kNode, 1, kJoinTime, "00.05", "01.00", std::nullopt, std::nullopt, None, Int(1) << 32);
    EXPECT_THROW(big_mask.encode_message(), ValueError);
}


// ================================================================ gateway events

TEST(GatewayEvents, StatusRoundsHalfToEvenWhenEncoding) {
    struct Row { double main, temperature; uint32_t mv; int32_t hundredths; };
    // Main and backup battery share the millivolt rule, and 3.1535 rounds up to the even 3154.
    // Temperature goes to hundredths: 0.125 gives 12, 0.375 gives 38, and -12.345 gives -1234.
    const Row rows[] = {{3.1525, 0.125, 3152, 12}, {3.1535, 0.375, 3154, 38}, {0.0, -12.345, 0, -1234},
                        {12.346, 21.5, 12346, 2150}};
    for (const auto& r : rows) {
        GatewayStatus s(kNode, 1, kStatusTime, 4, 0, "1.0", "1.0", r.main, r.main, std::nullopt, std::nullopt,
                        r.temperature);
        s.encode_message();
        const auto& raw = s.message().event().gateway_status();
        EXPECT_EQ(raw.main_battery_mv(), r.mv) << r.main;
        EXPECT_EQ(raw.rtc_battery_mv(), r.mv) << r.main;
        EXPECT_EQ(raw.temperature(), r.hundredths) << r.temperature;
    }
    // Each bad value is tried once as temperature and once as main battery, and both give
    // `ValueError`.
    for (double hostile : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e10, 1e300}) {
        GatewayStatus hot(kNode, 1, kStatusTime, 4, 0, "1.0", "1.0", std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, hostile);
        EXPECT_THROW(hot.encode_message(), ValueError) << hostile;
        GatewayStatus flat(kNode, 1, kStatusTime, 4, 0, "1.0", "1.0", hostile);
        EXPECT_THROW(flat.encode_message(), ValueError) << hostile;
        // The bad battery is caught before the state, which comes first in the message, is
        // written.
        EXPECT_FALSE(flat.message().event().gateway_status().has_gateway_state());  // nothing written
    }
    // Even a tiny negative voltage is refused rather than rounded to zero.
    GatewayStatus negative(kNode, 1, kStatusTime, 4, 0, "1.0", "1.0", -0.001);
    EXPECT_THROW(negative.encode_message(), ValueError);
}

TEST(GatewayEvents, StatusWithOnlyItsRequiredParts) {
    // State 4 is `RUNNING`; the state is kept as the enum whether it is given as an int or as a
    // member.
    GatewayStatus bare(kNode, 42, kStatusTime, 4, 12, "1.3", "1.0");
    EXPECT_EQ(bare.state, GatewayEventStates::RUNNING);
    EXPECT_EQ(GatewayStatus(kNode, 1, kStatusTime, GatewayEventStates::STARTING).state, GatewayEventStates::STARTING);
    EXPECT_EQ(bare.str(), kStatusPrefix + "gateway_status gateway_state=Running active_nodes=12 app_ver=01.03 boot_ver=01.00");
    const auto& raw = bare.message().event().gateway_status();
    // Optional parts not given are absent from the raw message, not written as zero.
    EXPECT_FALSE(raw.has_main_battery_mv() || raw.has_rtc_battery_mv() || raw.has_radio_version() || raw.has_sd_card() ||
                 raw.has_temperature());
    // An int outside the enum fails in the constructor, with the enum's name in the message.
    EXPECT_EQ(error_text<ValueError>([] { GatewayStatus(kNode, 1, kStatusTime, 9); }), "9 is not a valid GatewayEventStates");

    struct Named { int state; const char* text; };
    for (const Named n : {Named{1, "Not_ready"}, Named{2, "Radio_error"}, Named{3, "Starting"}}) {
        GatewayStatus s(kNode, 1, kStatusTime, n.state, 0, "1.0", "1.0");
        EXPECT_NE(s.str().find(std::string("gateway_state=") + n.text + " "), std::string::npos);
    }

    // What the gateway message factory builds: nothing set, an empty sub-message present.
    GatewayStatus empty;
    EXPECT_TRUE(empty.message().event().has_gateway_status());
    EXPECT_FALSE(empty.state || empty.active_nodes || empty.app_version || empty.storage_info);
    EXPECT_EQ(error_text<KvxException>([&] { empty.encode_message(); }), "Unknown Gateway State: no state is set");
    EXPECT_THROW(empty.str(), KvxException);
    GatewayStatus no_nodes(kNode, 1, kStatusTime, 4, std::nullopt, "1.0", "1.0");
    EXPECT_THROW(no_nodes.encode_message(), TypeError);
    GatewayStatus no_version(kNode, 1, kStatusTime, 4, 1, "1.0");
    EXPECT_THROW(no_version.encode_message(), TypeError);
    // A storage record with only `present` set lacks the sizes that encoding needs, so it fails
    // with `TypeError`.
    GatewayStatus half_card(kNode, 1, kStatusTime, 4, 1, "1.0", "1.0", std::nullopt, std::nullopt, std::nullopt,
                            StorageInformation(true));
    EXPECT_THROW(half_card.encode_message(), TypeError);
}

TEST(GatewayEvents, ReceivedStatusParts) {
    const Bytes head = {0x08, 0x04, 0x10, 0x00};
    // Each case prepends a fixed state and node count, so only the bytes under test differ between
    // cases.
    auto with = [&](Bytes extra) {
        Bytes sub = head;
        sub.insert(sub.end(), extra.begin(), extra.end());
        return received<GatewayStatus>(9, sub);
    };
    const std::string prefix = kReceivedPrefix + "gateway_status gateway_state=Running active_nodes=0 app_ver=00.00 boot_ver=00.00";
    EXPECT_EQ(with({})->str(), prefix);
    // A received zero is kept and printed as `main=0.00V`; printing checks presence, not whether
    // the value is non-zero.
    auto zero_mv = with({0x30, 0x00});
    EXPECT_EQ(zero_mv->main_battery, 0.0);
    EXPECT_EQ(zero_mv->str(), prefix + " main=0.00V");
    // A storage record carrying only `present` prints its missing sizes as 0kB.
    EXPECT_EQ(with({0x4A, 0x02, 0x08, 0x01})->str(), prefix + " storage_info= present=True free_space=0kB capacity=0kB");
    auto cold = with({0x50, 0xA3, 0x13});  // -1234 hundredths
    EXPECT_EQ(cold->temperature, -12.34);
    EXPECT_EQ(cold->str(), prefix + " temperature=-12.340");
    EXPECT_EQ(with({0x40, 0xFF, 0x01})->str(), prefix + " radio_ver=0xFF");
    EXPECT_EQ(with({0x38, 0xD0, 0x18})->str(), prefix + " backup=3.15V");
}

TEST(GatewayEvents, StorageInformationValue) {
    // Only a real bool is accepted for `present`; an `Int(1)` is refused with the message shown.
    EXPECT_EQ(error_text<TypeError>([] { StorageInformation(Int(1)); }), "Present must be of type bool");
    EXPECT_EQ(StorageInformation(false).str(), " present=False");
    EXPECT_EQ(StorageInformation().str(), "");
    StorageInformation card(true, 10, 20);
    // `None` leaves `present` as it was, and a refused text also leaves it unchanged.
    card.set_present(None);
    EXPECT_EQ(card.present(), true);
    EXPECT_THROW(card.set_present("yes"), TypeError);
    EXPECT_EQ(card.present(), true);
    EXPECT_EQ(card.available_kb(), Int(10));
    EXPECT_EQ(card.capacity_kb(), Int(20));
}

TEST(GatewayEvents, StartupRebootCause) {
    // Without a reboot cause on the wire, the member reads as 0, yet the text leaves
    // `reboot_cause` out. A cause that is sent (3) is printed.
    auto without = received<GatewayStartup>(32, {0x0A, 0x06, 0x08, 0x01, 0x10, 0x03, 0x18, 0x00});
    EXPECT_EQ(without->reboot_cause, Int(0));
    EXPECT_EQ(without->str(), kReceivedPrefix + "gateway_startup app_ver=01.03 boot_ver=00.00");
    auto with_cause = received<GatewayStartup>(32, {0x18, 0x03});
    EXPECT_TRUE(with_cause->str().ends_with(" reboot_cause=3"));

    GatewayStartup built(kNode, 1, kStatusTime, "01.03", SoftwareVersion(1, 0, 0), Int(3));
    built.encode_message();
    EXPECT_EQ(built.message().event().gateway_startup().reboot_cause(), 3u);
    // The app version given as text "01.03" is parsed to 1.3 with patch 0.
    EXPECT_TRUE(*built.app_version == SoftwareVersion(1, 3, 0));
    GatewayStartup no_cause(kNode, 1, kStatusTime, "01.03", "01.00");
    no_cause.encode_message();
    // With no cause given, nothing is written, so the field is absent rather than 0.
    EXPECT_FALSE(no_cause.message().event().gateway_startup().has_reboot_cause());
    EXPECT_THROW(GatewayStartup(kNode, 1, kStatusTime, "1"), ValueError);
}

// ================================================================ cellular connection report

TEST(ConnectionReport, ErrorCodesAsText) {
    struct Row { Value code; const char* text; };
    // Codes are eight hex digits: the high four give the state-machine step and the low four give
    // the modem error. Text may carry 0x or 0X and either letter case. Known modem errors print in
    // decimal and unknown ones in hex; an FFFF step means no errors at all.
    const Row rows[] = {
        {"00010000", "fsm_failed_after=POWERING_UP, modem_error=0"},
        {Int(65536), "fsm_failed_after=POWERING_UP, modem_error=0"},
        {"0x00010000", "fsm_failed_after=POWERING_UP, modem_error=0"},
        {"0X00010000", "fsm_failed_after=POWERING_UP, modem_error=0"},
        {"0016201F", "unknown_fsm_error=0016, unknown_modem_error=201F"},
        {"001F109F", "fsm_failed_after=REGISTERED, unknown_modem_error=109F"},
        {"0100001F", "unknown_fsm_error=0100, unknown_modem_error=001F"},
        {"FFFA0001", "unknown_fsm_error=FFFA, unknown_modem_error=0001"},
        {Int(2097146), "fsm_failed_after=REGISTERED, modem_error=65530"},
        {Int(4294639616), "unknown_fsm_error=FFFB, modem_error=0"},
        {"0xFFFF201F", "no_errors_found"},
        {"ffffffff", "no_errors_found"},
        {Int(0), "unknown_fsm_error=0000, modem_error=0"},
        {"0001FFFC", "fsm_failed_after=POWERING_UP, unknown_modem_error=FFFC"},
        {"0001FFF5", "fsm_failed_after=POWERING_UP, unknown_modem_error=FFF5"},
        {"0001FF9B", "fsm_failed_after=POWERING_UP, modem_error=65435"},
    };
    for (const auto& r : rows) EXPECT_EQ(VistorConnectionReport::process_error_code(r.code), r.text) << py_str(r.code);
    // Seven digits, nine digits, or an int of 2^32, which needs nine hex digits, all fail the
    // length check.
    for (const Value& wrong_length : {Value("1234567"), Value("0x123456789"), Value(Int(4294967296))})
        EXPECT_EQ(error_text<KvxException>([&] { VistorConnectionReport::process_error_code(wrong_length); }),
                  "Number of hexadecimal digits does not equal 8");
    for (const Value& wrong_kind : {Value(None), Value(1.5), Value(true)})
        EXPECT_EQ(error_text<KvxException>([&] { VistorConnectionReport::process_error_code(wrong_kind); }),
                  "Input value should be either string, integer or long");
    // Eight characters pass the length check, but non-hex letters then fail the parse with
    // `ValueError`.
    EXPECT_THROW(VistorConnectionReport::process_error_code("0001XYZW"), ValueError);

    EXPECT_EQ(name(from_int<GatewayCellularModemErrors>(65530)), "ERR_BATTERY");
    // Looking up `ERR_BOOTING` gives the same member as 65530, whose name reads as `ERR_BATTERY`.
    EXPECT_EQ(from_name<GatewayCellularModemErrors>("ERR_BOOTING"), GatewayCellularModemErrors::ERR_BATTERY);
    EXPECT_EQ(members<GatewayCellularModemErrors>().size(), 10u);
    EXPECT_THROW(from_int<GatewayCellularModemErrors>(65532), ValueError);
}

TEST(ConnectionReport, EveryFieldIsNeededToEncode) {
    // Fields not carried on the wire print as zero or as empty text, and the revisions print empty
    // without quotes.
    auto report = received<VistorConnectionReport>(30, {0x08, 0x05});
    EXPECT_EQ(report->str(), kReceivedPrefix +
                                 "vistor_connection_report connection_duration_sec=5 error_code=0 iccid='' "
                                 "module_part_number='' module_revision= module_revision_2=");
    // One revision is missing, so both encode and `str()` fail with `TypeError`.
    VistorConnectionReport missing(kNode, 5, "2021-06-01T12:00:00", 120, 0, "1234", "PN1", "1.0");
    EXPECT_THROW(missing.encode_message(), TypeError);
    EXPECT_THROW(missing.str(), TypeError);
    // A duration of 2^32 does not fit its field, and `message_to_binary` raises `ValueError` for
    // it.
    VistorConnectionReport too_long(kNode, 5, "2021-06-01T12:00:00", Int(1) << 32, 0, "", "", "", "");
    EXPECT_THROW(too_long.message_to_binary(), ValueError);
}

// ================================================================ hostile received times

TEST(EventClasses, TimesPastTheYear9999AreTheLibrarysError) {
    // The first time is one millisecond past the last one accepted below; it and the largest
    // unsigned 64-bit value both fail at decode with `OverflowError`.
    for (uint64_t ms : {uint64_t{252045302400000}, std::numeric_limits<uint64_t>::max()}) {
        pb::GatewayMessage raw;
        raw.mutable_event()->set_event_id(1);
        raw.mutable_event()->set_time(ms);
        raw.mutable_event()->set_node_id(1);
        raw.mutable_event()->mutable_network_join();
        auto join = from_message<NodeJoin>(parse_envelope<RawProtoBuffGatewayMessage>(serialize_checked(raw)));
        EXPECT_THROW(join->decode_message(), OverflowError) << ms;
    }
    // This message sets no join sub-message, yet it still decodes and prints as `network_join`.
    pb::GatewayMessage last;
    last.mutable_event()->set_event_id(1);
    last.mutable_event()->set_time(252045302399999);
    last.mutable_event()->set_node_id(1);
    auto join = from_message<NodeJoin>(parse_envelope<RawProtoBuffGatewayMessage>(serialize_checked(last)));
    join->decode_message();
    EXPECT_EQ(join->str(), "1 9999-12-31T23:59:59.999 0000000000000001 network_join");
}

}  // namespace
}  // namespace korrivan

namespace korrivan {
namespace {

TEST(EventsModule, ItsLoggerIsRegisteredAndStaysQuiet) {
    // The logger comes back by reference, and the same object must be held in the spdlog registry
    // under its name.
    spdlog::logger& logger = krv3_events::SYSTEM_LOGGER();
    EXPECT_EQ(logger.name(), "korrivan.krv3_events");
    EXPECT_EQ(spdlog::get("korrivan.krv3_events").get(), &logger);
    // Debug output is off by default, so decoding events does not log at debug level.
    EXPECT_FALSE(logger.should_log(spdlog::level::debug));
}

}  // namespace
}  // namespace korrivan
