// Host commands and parameter requests on the wire: what each builder serialises to,
// and how it prints. Expected bytes were produced with protoc --encode from the text form.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>

#include "korrivan/krv3_commands.hpp"
#include "korrivan/krv3_parameters/krv3_parameters.hpp"

namespace korrivan {
namespace {

using namespace krv3_parameters;

// Turns space-separated hex pairs into bytes, one byte per token, so that rows can mix upper and
// lower case ("0A" and "0a" both give 10). Empty text gives empty Bytes. A token that is not hex
// makes std::stoi throw. A token longer than two digits is cut to its low byte by the cast, so
// "1ff" gives 0xFF.
Bytes hex(std::string_view text) {
    Bytes out;
    // std::istringstream takes a std::string, so the view is copied once here. Reading with >>
    // then splits the copy on any whitespace.
    std::istringstream in{std::string(text)};
    std::string pair;
    while (in >> pair) out.push_back(static_cast<uint8_t>(std::stoi(pair, nullptr, 16)));
    return out;
}

// Arguments go in the order year, month, day, hour, minute, second. For example, at(2017, 5, 25,
// 12, 30, 3) is what the first row prints as 2017-05-25T12:30:03.
DateTime at(int y, int mo, int d, int h, int mi, int s) {
    return make_datetime(y, mo, d, h, mi, s);
}

// Wraps the listed Values in a List and then in a Value, for the builder arguments that take a
// list, such as the backup ids or the reference pair of SetNetworkReporting.
Value list(std::initializer_list<Value> items) {
    return Value(List(items));
}

// Builds the SetNetworkReporting field table in insertion order: rows a to g, each with a value, a
// rate and a severity entry, then the three reference entries, 7*3+3 = 24 entries in all. The
// expected bytes of that row follow this order and these numbers, so changing either changes the
// wire.
SetNetworkReporting::FieldTable full_table() {
    SetNetworkReporting::FieldTable table;
    const char* rows = "abcdefg";
    // Each row of values is {value, rate, severity} for the letter at the same index. For example,
    // index 0 gives nrtbl_rowa_value=-90, nrtbl_rowa_rate=17000 and nrtbl_rowa_severity=90.
    const int values[7][3] = {{-90, 17000, 90}, {-30, 3500, 50}, {-3, 800, 20}, {0, 30, 0},
                              {2, 90, 25},      {29, 3600, 55},  {89, 18000, 95}};
    for (int i = 0; i < 7; ++i) {
        table.emplace_back(fmt::format("nrtbl_row{}_value", rows[i]), Int(values[i][0]));
        table.emplace_back(fmt::format("nrtbl_row{}_rate", rows[i]), Int(values[i][1]));
        table.emplace_back(fmt::format("nrtbl_row{}_severity", rows[i]), Int(values[i][2]));
    }
    table.emplace_back("reference_port", Int(2));
    table.emplace_back("reference_channel", Int(0));
    table.emplace_back("report_offset_sec", Int(0));
    return table;
}

// A table case. what labels failures through SCOPED_TRACE, build makes a fresh message on each
// call, wire is hex text read by hex(), and text is the exact one-line form expected from str().
struct Row {
    const char* what;
    std::function<std::unique_ptr<HostMessage>()> build;
    const char* wire;
    const char* text;
};

// The lambda captures the arguments by value, so each Row keeps its own copies and the message is
// only constructed when build() runs inside the loop. The conversion to unique_ptr<HostMessage>
// compiles only for a T derived from HostMessage.
template <class T, class... A>
std::function<std::unique_ptr<HostMessage>()> make(A... args) {
    return [=] { return std::unique_ptr<HostMessage>(std::make_unique<T>(args...)); };
}

// Used both as the customer key of SetNetworkConfiguration and as the join key of WriteJoinKey. In
// the printed form of SetNetworkConfiguration it appears only as ***, while the wire carries it.
const std::string KEY = "00112233445566778899aabbccddeeff";

// Each row checks three things: the serialised bytes, the printed text, and that the bytes are
// unchanged after printing.
TEST(HostCommandsOnTheWire, BuildersSerialiseAndPrint) {
    // The rows pass the same argument in several forms, such as Int, decimal text, "0x" text and
    // bare hex text, and expect the numeric value in print. For example, "0x384" prints as
    // reporting_rate=900 and "0x10" as set_group_mask=16. Printed targets also differ by type:
    // gateway and broadcast print no address, unicast prints 16 upper-case hex digits (Int(5)
    // gives 0000000000000005, and lower-case MAC text comes out upper-case), and groups prints the
    // number in decimal.
    const Row rows[] = {
        // commands
        {"SetTime", make<SetTime>(gateway, Value(""), Value(at(2017, 5, 25, 12, 30, 3))),
         "0a 0b 08 01 42 07 08 f8 f9 b5 e1 84 04", "SetTime target_type=gateway set_time=2017-05-25T12:30:03"},
        {"SetTime, a second after the epoch", make<SetTime>(gateway, Value(""), Value(at(2013, 1, 1, 0, 0, 1))),
         "0a 07 08 01 42 03 08 e8 07", "SetTime target_type=gateway set_time=2013-01-01T00:00:01"},
        {"GetStatus", make<GetStatus>(groups, Value(Int(3))), "0a 06 08 04 10 03 4a 00",
         "GetStatus target_type=groups target_addr=3"},
        {"GetSample", make<GetSample>(groups, Value(Int(3))), "0a 06 08 04 10 03 52 00",
         "GetSample target_type=groups target_addr=3"},
        {"GetReportingRate", make<GetReportingRate>(groups, Value(Int(3))), "0a 06 08 04 10 03 5a 00",
         "GetReportingRate target_type=groups target_addr=3"},
        {"GetNetworkReporting", make<GetNetworkReporting>(groups, Value(Int(3))), "0a 06 08 04 10 03 72 00",
         "GetNetworkReporting target_type=groups target_addr=3"},
        {"GetNetworkConfiguration", make<GetNetworkConfiguration>(groups, Value(Int(3))),
         "0a 07 08 04 10 03 8a 01 00", "GetNetworkConfiguration target_type=groups target_addr=3"},
        {"PerformHostConnection", make<PerformHostConnection>(gateway, Value("")), "0a 05 08 01 82 01 00",
         "PerformHostConnection target_type=gateway"},
        {"GetStatus to a node given as lower-case MAC text", make<GetStatus>(unicast, Value("00:11:22:33:44:55:66:aa")),
         "0a 0d 08 02 10 aa cd d5 a2 b4 c6 c8 08 4a 00", "GetStatus target_type=unicast target_addr=00112233445566AA"},
        {"SetGroupMask", make<SetGroupMask>(unicast, Value(Int(5)), Value("0x10")), "0a 08 08 02 10 05 6a 02 08 10",
         "SetGroupMask target_type=unicast target_addr=0000000000000005 set_group_mask=16"},
        {"SetReportingRate", make<SetReportingRate>(groups, Value(Int(3)), Value("0x384"), Value("0x20")),
         "0a 0b 08 04 10 03 62 05 40 84 07 48 20",
         "SetReportingRate target_type=groups target_addr=3 reporting_rate=900 offset=32"},
        {"SetReportingRate with the floors", make<SetReportingRate>(broadcast, Value(""), Value(Int(-60)), Value(Int(-5))),
         "0a 08 08 03 62 04 40 01 48 00", "SetReportingRate target_type=broadcast reporting_rate=-60 offset=-5"},
        {"SetReportingRate without offset", make<SetReportingRate>(broadcast, Value(""), Value("1800")),
         "0a 07 08 03 62 03 40 88 0e", "SetReportingRate target_type=broadcast reporting_rate=1800"},
        {"SetNetworkReporting",
         make<SetNetworkReporting>(unicast, Value(Int(5)), Value(None), list({Int(2), Int(0)}), Value(None), full_table()),
         "0a 61 08 02 10 05 7a 5b 08 a6 ff ff ff ff ff ff ff ff 01 10 e8 84 01 18 5a 20 e2 ff ff ff ff ff ff ff ff 01 "
         "28 ac 1b 30 32 38 fd ff ff ff ff ff ff ff ff 01 40 a0 06 48 14 50 00 58 1e 60 00 68 02 70 5a 78 19 80 01 1d "
         "88 01 90 1c 90 01 37 98 01 59 a0 01 d0 8c 01 a8 01 5f b0 01 02 b8 01 00 c0 01 00",
         "SetNetworkReporting target_type=unicast target_addr=0000000000000005"},
        {"SetNetworkConfiguration without values", make<SetNetworkConfiguration>(broadcast, Value("")),
         "0a 05 08 03 92 01 00", "SetNetworkConfiguration target_type=broadcast set_network_configuration"},
        {"SetNetworkConfiguration with backup ids",
         make<SetNetworkConfiguration>(broadcast, Value(""), Value(None), Value(None), list({"45A3", Int(0x45C6)})),
         "0a 0d 08 03 92 01 08 18 a3 8b 01 20 c6 8b 01",
         "SetNetworkConfiguration target_type=broadcast set_network_configuration backup_network_ids=[45A3, 45C6]"},
        {"SetNetworkConfiguration with key, id and backups",
         make<SetNetworkConfiguration>(groups, Value(Int(4)), Value(KEY), Value("0x45D9"), list({"45a3", "45C6"})),
         "0a 35 08 04 10 04 92 01 2e 0a 20 30 30 31 31 32 32 33 33 34 34 35 35 36 36 37 37 38 38 39 39 41 41 42 42 "
         "43 43 44 44 45 45 46 46 10 d9 8b 01 18 a3 8b 01 20 c6 8b 01",
         "SetNetworkConfiguration target_type=groups target_addr=4 set_network_configuration customer_key=*** "
         "network_id=45D9 backup_network_ids=[45A3, 45C6]"},
        {"DiagnosticRequest",
         make<DiagnosticRequest>(unicast, Value("00:11:22:33:44:55:66:77"), korrivan::detail::RequestTypeValue(Int(0x10)), Value("21")),
         "0a 13 08 02 10 f7 cc d5 a2 b4 c6 c8 08 82 04 05 08 10 42 01 21",
         "DiagnosticRequest target_type=unicast target_addr=0011223344556677 request_type=16 request_body=21"},
        {"DiagnosticRequest with a blank in its body",
         make<DiagnosticRequest>(gateway, Value(None), korrivan::detail::RequestTypeValue(DiagnosticRequestTypes::READ_MEMORY),
                                 Value("21 05")),
         "0a 0b 08 01 82 04 06 08 20 42 02 21 05",
         "DiagnosticRequest target_type=gateway request_type=32 request_body=2105"},
        // read requests
        {"ReadMaxNumberNodes", make<ReadMaxNumberNodes>(gateway), "0a 0a 08 01 82 04 05 08 10 42 01 24",
         "ReadMaxNumberNodes target_type=gateway"},
        {"ReadFirmwareVersion", make<ReadFirmwareVersion>(gateway), "0a 0a 08 01 82 04 05 08 10 42 01 00",
         "ReadFirmwareVersion target_type=gateway"},
        {"ReadNetworkID", make<ReadNetworkID>(gateway, Value(None), Value(Int(3))),
         "0a 0a 08 01 82 04 05 08 10 42 01 13", "ReadNetworkID target_type=gateway"},
        {"ReadPortSensorConfig", make<ReadPortSensorConfig>(gateway, Value(None), Value(Int(2))),
         "0a 0a 08 01 82 04 05 08 10 42 01 c1", "ReadPortSensorConfig target_type=gateway"},
        {"ReadPortChannelEnabled", make<ReadPortChannelEnabled>(gateway, Value(None), Value(Int(0))),
         "0a 0a 08 01 82 04 05 08 10 42 01 60", "ReadPortChannelEnabled target_type=gateway"},
        {"ReadDiagnosticRequest with a body", make<ReadDiagnosticRequest>(gateway, Value(None), korrivan::detail::RequestTypeValue(Int(0x11)), Value("1 3")),
         "0a 0a 08 01 82 04 05 08 10 42 01 13", "ReadDiagnosticRequest target_type=gateway"},
        // write requests
        {"WriteGPRSHostPort", make<WriteGPRSHostPort>(gateway, Value(None), Value(Int(10000))),
         "0A 10 08 01 82 04 0B 08 11 42 07 32 31 30 30 30 30 00", "WriteGPRSHostPort target_type=gateway"},
        {"WriteNetworkID", make<WriteNetworkID>(unicast, Value(Int(5)), Value(Int(3)), Value("1234")),
         "0a 0e 08 02 10 05 82 04 07 08 11 42 03 13 12 34", "WriteNetworkID target_type=unicast target_addr=0000000000000005"},
        {"WriteNetworkID, a small key", make<WriteNetworkID>(gateway, Value(None), Value(Int(0)), Value(Int(0x7F))),
         "0a 0c 08 01 82 04 07 08 11 42 03 10 00 7f", "WriteNetworkID target_type=gateway"},
        {"WriteNetworkConnectionPeriod",
         make<WriteNetworkConnectionPeriod>(gateway, Value(None), Value(Int(60)), Value("0x78"), Value("12c")),
         "0a 10 08 01 82 04 0b 08 11 42 07 18 00 3c 00 78 01 2c", "WriteNetworkConnectionPeriod target_type=gateway"},
        {"WriteJoinKey", make<WriteJoinKey>(gateway, Value(None), Value(KEY)),
         "0a 1a 08 01 82 04 15 08 11 42 11 21 00 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff",
         "WriteJoinKey target_type=gateway"},
        {"WriteMACAddress", make<WriteMACAddress>(unicast, Value(Int(5)), Value("11:22:33:44:55:66:77:88")),
         "0a 14 08 02 10 05 82 04 0d 08 11 42 09 20 11 22 33 44 55 66 77 88",
         "WriteMACAddress target_type=unicast target_addr=0000000000000005"},
    };
    // The rows are checked in table order, and each one builds its own message, so no state passes
    // from one row to the next.
    for (const auto& r : rows) {
        // Names the row in any failure message, since all rows share the same three expectations.
        SCOPED_TRACE(r.what);
        std::unique_ptr<HostMessage> m = r.build();
        EXPECT_EQ(m->message_to_binary(), hex(r.wire));
        // The text is compared exactly, including the order of the key=value parts and which of
        // them are left out.
        EXPECT_EQ(m->str(), r.text);
        // Coming after str(), this shows that neither printing nor a first encoding leaves state
        // that changes a later encoding.
        EXPECT_EQ(m->message_to_binary(), hex(r.wire));  // encoding again changes nothing
    }
}

}  // namespace
}  // namespace korrivan
