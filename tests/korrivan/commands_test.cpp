// Host command classes: values and their checks, decoding, the protobuf guards and what
// never reaches the wire or a text.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <typeinfo>

#include "korrivan/krv3_commands.hpp"
#include "korrivan/protobuf_tools.hpp"
#include "test_helpers.hpp"

namespace korrivan {
namespace {

using NotSet = krv3_commands::CommandParameterNotSet;

using korrivan::testing::bytes;

// Decodes wire bytes into a host envelope; tests hand the result to from_message or to a
// from_envelope constructor so the command acts as a received one.
std::shared_ptr<RawProtoBuffHostMessage> parse_host(const Bytes& wire) {
    return parse_envelope<RawProtoBuffHostMessage>(wire);
}

using korrivan::testing::error_text;

using korrivan::testing::error;
using korrivan::testing::Raised;
using korrivan::testing::raised;

// Wraps a braced list as a Value, so one list can mix Int, text and real items, as the checks on
// wrong item types need.
Value list(std::initializer_list<Value> items) {
    return Value(List(items));
}

// ================================================================ errors

TEST(CommandErrors, TypesAndTexts) {
    // Each row pairs a label with an action expected to throw, and the exception type and text it
    // must raise.
    struct Row { const char* what; std::function<void()> action; Raised expected; };
    // Some checks fire as the constructor assigns a value, others only when encode_message, str,
    // message_to_string or message_to_binary writes it: a real group mask is refused at once,
    // while a mask of 2^32 passes construction and fails at encoding. Texts follow Python's
    // wording, such as <class 'float'>.
    const Row rows[] = {
        {"group mask missing", [] { SetGroupMask(gateway).encode_message(); }, error<NotSet>("Group mask")},
        {"group mask missing, printing", [] { SetGroupMask(gateway).str(); }, error<NotSet>("Group mask")},
        {"group mask missing, serialising", [] { SetGroupMask(gateway).message_to_binary(); }, error<NotSet>("Group mask")},
        {"group mask as a real", [] { SetGroupMask(gateway, "", 1.5); },
         error<TypeError>("Type should be hex string or integer not <class 'float'>")},
        {"group mask as a Boolean", [] { SetGroupMask(gateway, "", true); },
         error<TypeError>("Type should be hex string or integer not <class 'bool'>")},
        {"group mask text with a capital X", [] { SetGroupMask(gateway, "", "0X10"); },
         error<ValueError>("invalid literal for int() with base 10: '0X10'")},
        {"group mask above 32 bits", [] { SetGroupMask(gateway, "", Int(1) << 32).encode_message(); },
         error<ValueError>("Value out of range: 4294967296")},
        {"negative group mask", [] { SetGroupMask(gateway, "", Int(-1)).encode_message(); },
         error<ValueError>("Value out of range: -1")},
        {"reporting rate missing", [] { SetReportingRate(gateway, "", None, Int(5)).message_to_string(); },
         error<NotSet>("reporting_rate")},
        {"reporting rate above 32 bits", [] { SetReportingRate(gateway, "", Int(1) << 32).encode_message(); },
         error<ValueError>("Value out of range: 4294967296")},
        {"reporting offset above 32 bits", [] { SetReportingRate(gateway, "", Int(5), Int(1) << 32).encode_message(); },
         error<ValueError>("Value out of range: 4294967296")},
        {"network reporting table missing",
         [] { SetNetworkReporting(gateway, "", None, list({Int(2), Int(0)}), Int(45)).encode_message(); },
         error<NotSet>("set_network_reporting")},
        {"network reporting table missing, printing", [] { SetNetworkReporting(gateway).str(); },
         error<NotSet>("set_network_reporting")},
        {"nptbl set", [] { SetNetworkReporting(gateway, "", bytes({1}), None, None, SetNetworkReporting::FieldTable{}).encode_message(); },
         error<NotImplementedError>("Currently do not support parameter `nptbl`")},
        {"negative network reporting offset, before the table",
         [] { SetNetworkReporting(gateway, "", None, None, Int(-1), SetNetworkReporting::FieldTable{{"report_offset_sec", Int(0)}}).encode_message(); },
         error<ValueError>("Value out of range: -1")},
        {"reference with one element", [] { SetNetworkReporting(gateway, "", None, list({Int(2)}), None, SetNetworkReporting::FieldTable{}).encode_message(); },
         error<IndexError>("list index out of range")},
        {"reference element as text", [] { SetNetworkReporting(gateway, "", None, list({"2", Int(0)}), None, SetNetworkReporting::FieldTable{}).encode_message(); },
         error<TypeError>("2 has type <class 'str'>, but expected one of: int")},
        {"table key naming no field",
         [] { SetNetworkReporting(gateway, "", None, None, None, SetNetworkReporting::FieldTable{{"nrtbl_rowh_value", Int(1)}}).encode_message(); },
         error<AttributeError>("CommandSetNetworkReporting has no integer field 'nrtbl_rowh_value'")},
        {"table key naming a field of another message",
         [] { SetNetworkReporting(gateway, "", None, None, None, SetNetworkReporting::FieldTable{{"target_type", Int(1)}}).encode_message(); },
         error<AttributeError>("CommandSetNetworkReporting has no integer field 'target_type'")},
        {"table value beyond signed 32 bits",
         [] { SetNetworkReporting(gateway, "", None, None, None, SetNetworkReporting::FieldTable{{"nrtbl_rowa_value", Int(1) << 31}}).encode_message(); },
         error<ValueError>("Value out of range: 2147483648")},
        {"negative table rate",
         [] { SetNetworkReporting(gateway, "", None, None, None, SetNetworkReporting::FieldTable{{"nrtbl_rowa_rate", Int(-1)}}).encode_message(); },
         error<ValueError>("Value out of range: -1")},
        {"customer key as a real", [] { SetNetworkConfiguration(gateway, "", 1.5); },
         error<TypeError>("customer key must be either string or integer")},
        {"network id as a real", [] { SetNetworkConfiguration(gateway, "", None, 1.5); },
         error<TypeError>("network id must be either string or integer")},
        {"network id that is no hexadecimal number", [] { SetNetworkConfiguration(gateway, "", None, "45G9"); },
         error<ValueError>("invalid literal for int() with base 16: '45g9'")},
        {"network id beyond 32 bits", [] { SetNetworkConfiguration(gateway, "", None, Int(4294967296)).str(); },
         error<ValueError>("Value out of range: 4294967296")},
        {"eight backup ids",
         [] { SetNetworkConfiguration(gateway, "", None, None, list({1, 2, 3, 4, 5, 6, 7, 8})); },
         error<AttributeError>("The maximum number of backup network ids is 7")},
        {"a backup id as a real", [] { SetNetworkConfiguration(gateway, "", None, None, list({1, 2, 2.5})); },
         error<TypeError>("backup network id 2 must be either string or integer")},
        {"a single backup id", [] { SetNetworkConfiguration(gateway, "", None, None, Int(5)); },
         error<AttributeError>("backup_network_ids must be of type list")},
        {"a negative backup id", [] { SetNetworkConfiguration(gateway, "", None, None, list({Int(-1)})).encode_message(); },
         error<ValueError>("Value out of range: -1")},
        {"time before 2013", [] { SetTime(gateway, "", make_datetime(2012, 12, 31, 23, 59, 59, 999999)).message_to_binary(); },
         error<KorrivanTimeException>("Time cannot be before 2013-01-01, received: 2012-12-31T23:59:59.999999")},
        {"time as text", [] { SetTime(gateway, "", "2017-05-25T12:30:03").str(); },
         error<KorrivanTimeException>("Time must be of type datetime, received: <class 'str'>")},
        {"target type missing", [] { GetStatus().encode_message(); }, error<TypeError>("Invalid target_type: None")},
        {"group address out of range", [] { GetSample(groups, "0x10000").str(); },
         error<ValueError>("Group mask must be between 0x0001 and 0xFFFF")},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // raised runs the action and records what it threw; comparing with the expected Raised
        // checks type and text together, and SCOPED_TRACE names the row in any failure.
        EXPECT_EQ(raised(r.action), r.expected);
    }
}

// The module's own error, apart from the error module's class of the same name.
TEST(CommandErrors, CommandParameterNotSetIsTheModulesOwn) {
    // NotSet is a class apart from CommandParameterNotSet in this namespace; it derives from
    // Exception but not from KorrivanException, so a handler for KorrivanException does not catch
    // a missing parameter.
    static_assert(!std::is_same_v<NotSet, CommandParameterNotSet>);
    static_assert(std::is_base_of_v<Exception, NotSet>);
    static_assert(!std::is_base_of_v<KorrivanException, NotSet> && !std::is_base_of_v<CommandParameterNotSet, NotSet>);
    EXPECT_THROW(SetGroupMask(gateway).encode_message(), NotSet);
}

// ================================================================ protobuf guards

// Values the schema fields cannot hold are refused before anything reaches the envelope
// (release builds of libprotobuf would wrap them silently).
TEST(CommandGuards, RefusedValuesLeaveTheEnvelopeUntouched) {
    // build makes a fresh command for each row, since each row throws on its own object and then
    // inspects that object's message.
    struct Row { const char* what; std::function<std::unique_ptr<Command>()> build; };
    // Each value fits in Int but is too big or negative for its field: 2^32, -5, 2^40, -2^40, -1
    // as a unicast address, and a time before 2013.
    const Row rows[] = {
        {"group mask", [] { return std::make_unique<SetGroupMask>(unicast, Int(5), Int(1) << 32); }},
        {"reporting rate", [] { return std::make_unique<SetReportingRate>(unicast, Int(5), Int(1) << 32); }},
        {"network id", [] { return std::make_unique<SetNetworkConfiguration>(unicast, Int(5), "KEY", Int(-5)); }},
        {"last backup id",
         [] { return std::make_unique<SetNetworkConfiguration>(unicast, Int(5), None, Int(1), list({1, Int(1) << 40})); }},
        {"table value", [] {
             // Row a's rate is valid and comes first, so the unchanged envelope also shows that it
             // is not written when row b's value is refused afterwards.
             return std::make_unique<SetNetworkReporting>(unicast, Int(5), None, list({Int(1), Int(2)}), Int(3),
                                                          SetNetworkReporting::FieldTable{{"nrtbl_rowa_rate", Int(1)},
                                                                                          {"nrtbl_rowb_value", Int(-1) << 40}});
         }},
        {"unicast address", [] { return std::make_unique<SetGroupMask>(unicast, Int(-1), Int(3)); }},
        {"time", [] { return std::make_unique<SetTime>(unicast, Int(5), make_datetime(2000, 1, 1)); }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        std::unique_ptr<Command> c = r.build();
        // SerializePartialAsString takes the snapshot because the envelope may lack required
        // fields, which a non-partial call checks for.
        const std::string envelope = c->message().SerializePartialAsString();
        EXPECT_THROW(c->message_to_binary(), Exception);
        EXPECT_THROW(c->str(), Exception);
        // Both refusals leave the bytes equal to the snapshot and the target type unset, so a
        // refused value stops encoding before even the target is written.
        EXPECT_EQ(c->message().SerializePartialAsString(), envelope);
        EXPECT_FALSE(c->message().command().has_target_type());
    }
}

TEST(CommandGuards, MissingRequiredFieldsAreRefusedWhenSerialising) {
    // A table without rows b to g: every field it names is written, the rest stay missing.
    SetNetworkReporting partial(groups, Int(2), None, None, None,
                                SetNetworkReporting::FieldTable{{"nrtbl_rowa_value", Int(1)},
                                                                {"nrtbl_rowa_rate", Int(2)},
                                                                {"nrtbl_rowa_severity", Int(3)}});
    // encode_message accepts the half-filled table; only message_to_binary checks required fields,
    // and its text lists the missing ones separated by commas, starting at row b.
    partial.encode_message();
    const std::string text = error_text<EncodeError>([&] { partial.message_to_binary(); });
    EXPECT_TRUE(text.starts_with("Message HostMessage is missing required fields: "
                                 "command.set_network_reporting_vars.nrtbl_rowb_value,"))
        << text;

    // A received command without its target type serialises only as it came, and not at all here.
    SetGroupMask received(from_envelope, parse_host(bytes({0x0A, 0x04, 0x6A, 0x02, 0x08, 0x03})));
    // This command came from bytes without a target type and encoding adds none, so the serialiser
    // names command.target_type as the only missing field.
    EXPECT_EQ(error_text<EncodeError>([&] { received.message_to_binary(); }),
              "Message HostMessage is missing required fields: command.target_type");
}

// ================================================================ SetTime

TEST(SetTimeCommand, TimeIsKeptAndChecked) {
    // The 999999 microseconds separate the truncated text from the rounded wire value.
    const DateTime t = make_datetime(2017, 5, 25, 12, 30, 3, 999999);
    SetTime c(gateway, "", t);
    EXPECT_TRUE(c.time == Value(t));
    // str truncates to seconds, but the wire holds milliseconds since 2013-01-01, rounded:
    // 3.999999 s becomes 4000 ms, hence 138717004000 rather than 138717003999.
    EXPECT_EQ(c.str(), "SetTime target_type=gateway set_time=2017-05-25T12:30:03");  // seconds, not rounded
    EXPECT_EQ(c.message().command().set_time().time(), 138717004000u);  // milliseconds, rounded
    SetTime epoch(gateway, "", make_datetime(2013, 1, 1));
    epoch.encode_message();
    EXPECT_EQ(epoch.message().command().set_time().time(), 0u);
    // A zero time is still marked present, so the epoch itself is sent rather than left out.
    EXPECT_TRUE(epoch.message().command().set_time().has_time());

    // Without a time the command takes the current UTC time at construction, checked between two
    // readings of the clock.
    const DateTime before = utc_now();
    SetTime now(gateway);
    ASSERT_TRUE(now.time.is_datetime());
    EXPECT_GE(now.time.get<DateTime>(), before);
    EXPECT_LE(now.time.get<DateTime>(), utc_now());
}

TEST(SetTimeCommand, ReceivedCommandsDecode) {
    // command { target_type: GATEWAY set_time { time: 138717003000 } }
    const Bytes wire = bytes({0x0A, 0x0B, 0x08, 0x01, 0x42, 0x07, 0x08, 0xF8, 0xF9, 0xB5, 0xE1, 0x84, 0x04});
    // decode_message turns 138717003000 ms after 2013-01-01 back into 2017-05-25 12:30:03.
    auto c = from_message<SetTime>(parse_host(wire));
    c->decode_message();
    EXPECT_TRUE(c->time == Value(make_datetime(2017, 5, 25, 12, 30, 3)));
    EXPECT_EQ(c->target_type(), gateway);
    EXPECT_TRUE(c->target_address().is_none());
    EXPECT_EQ(c->message_to_string(), "command { target_type: GATEWAY set_time { time: 138717003000 } }");
    // Decoding leaves the envelope as it was, so serialising gives back the received bytes
    // exactly.
    EXPECT_EQ(c->message_to_binary(), wire);

    SetTime without(from_envelope, parse_host(bytes({0x0A, 0x02, 0x08, 0x01})));
    without.decode_message();
    // A missing set_time decodes as the 2013 epoch, that is 0 ms, yet the sub-message is not
    // created in the envelope.
    EXPECT_TRUE(without.time == Value(make_datetime(2013, 1, 1)));
    EXPECT_FALSE(without.message().command().has_set_time());

    // A network time past the last date a date-time holds is reported, not wrapped.
    SetTime far(from_envelope, parse_host(bytes({0x0A, 0x0F, 0x08, 0x01, 0x42, 0x0B, 0x08, 0xFF, 0xFF, 0xFF, 0xFF,
                                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})));
    // The check runs in decode_message; building the command from the envelope did not throw.
    EXPECT_THROW(far.decode_message(), OverflowError);
}

// ================================================================ commands without a body

TEST(EmptyBodyCommands, ReceivedOnesDecodeTheTargetAndAddNothing) {
    // command { target_type: BROADCAST get_status { } }
    auto status = from_message<GetStatus>(parse_host(bytes({0x0A, 0x04, 0x08, 0x03, 0x4A, 0x00})));
    status->decode_message();
    // str names the target type in lower case while message_to_string prints the enum in upper
    // case; an empty body shows as braces.
    EXPECT_EQ(status->str(), "GetStatus target_type=broadcast");
    EXPECT_EQ(status->message_to_string(), "command { target_type: BROADCAST get_status { } }");

    // A command without the class's sub-message stays without it.
    GetSample sample(from_envelope, parse_host(bytes({0x0A, 0x02, 0x08, 0x01})));
    sample.decode_message();
    sample.encode_message();
    EXPECT_FALSE(sample.message().command().has_get_sample());

    GetStatus node(unicast, "00:11:22:33:44:55:66:77");
    node.str();
    // The colon-separated address text reads back as the integer of its sixteen hex digits.
    EXPECT_TRUE(node.target_address() == Value(Int(0x0011223344556677)));
    // type_desc carries a numeric value and an upper-case name for the command kind.
    EXPECT_EQ(node.type_desc()->value, 9);
    EXPECT_EQ(PerformHostConnection(gateway).type_desc()->name, "PERFORM_HOST_CONNECTION");
}

// ================================================================ group mask and reporting

TEST(GroupMaskAndReporting, NumberInput) {
    struct Row { Value given; Int stored; };
    // Text with 0x is read as hexadecimal and other text as decimal, so "10" stores 10; a negative
    // value such as -60 is accepted here and refused only at encoding, as the negative group mask
    // row shows.
    const Row rows[] = {{Int(3), 3}, {"0x3", 3}, {"0x10", 16}, {"10", 10}, {"-60", -60}};
    for (const auto& r : rows) {
        SCOPED_TRACE(py_str(r.given));
        EXPECT_EQ(SetGroupMask(gateway, "", r.given).group_mask(), r.stored);
        // The reporting offset goes through the same conversion as the group mask.
        EXPECT_EQ(SetReportingRate(gateway, "", r.given, r.given).reporting_offset(), r.stored);
    }
    SetGroupMask mask(gateway, "", Int(3));
    mask.set_group_mask(None);  // keeps the mask
    EXPECT_EQ(mask.group_mask(), 3);
    // The refused real throws before the held 3 is replaced.
    EXPECT_THROW(mask.set_group_mask(1.5), TypeError);
    EXPECT_EQ(mask.group_mask(), 3);

    SetGroupMask later(gateway);
    // A mask assigned after construction is written: before it, serialising fails with NotSet;
    // after it, the bytes carry 16 and str prints it in decimal.
    EXPECT_THROW(later.message_to_binary(), NotSet);
    later.set_group_mask("0x10");
    EXPECT_EQ(later.message_to_binary(), bytes({0x0A, 0x06, 0x08, 0x01, 0x6A, 0x02, 0x08, 0x10}));
    EXPECT_EQ(later.str(), "SetGroupMask target_type=gateway set_group_mask=16");
}

TEST(GroupMaskAndReporting, ReceivedCommandsPrintWhatTheyHold) {
    auto mask = from_message<SetGroupMask>(parse_host(bytes({0x0A, 0x06, 0x08, 0x01, 0x6A, 0x02, 0x08, 0x10})));
    mask->decode_message();  // the target only
    // decode_message fills only the target, so str shows None even though the envelope holds a
    // mask.
    EXPECT_EQ(mask->str(), "SetGroupMask target_type=gateway set_group_mask=None");
    auto rate = from_message<SetReportingRate>(parse_host(bytes({0x0A, 0x07, 0x08, 0x03, 0x62, 0x03, 0x40, 0x88, 0x0E})));
    rate->decode_message();
    // The same holds for the reporting rate of a broadcast command.
    EXPECT_EQ(rate->str(), "SetReportingRate target_type=broadcast reporting_rate=None");
}

TEST(NetworkReporting, OffsetReferenceAndTableOrder) {
    // The table is written last: its report offset replaces the command's own.
    SetNetworkReporting c(groups, Int(3), None, list({Int(2), Int(0)}), Int(45),
                          SetNetworkReporting::FieldTable{{"report_offset_sec", Int(0)}, {"reference_port", Int(7)}});
    // The reference list and offset argument give port 2 and offset 45, then the table's
    // report_offset_sec 0 and reference_port 7 overwrite them; the reference's second element, 0,
    // stays as the channel and is marked present.
    c.encode_message();
    const pb::CommandSetNetworkReporting& raw = c.message().command().set_network_reporting_vars();
    EXPECT_TRUE(raw.has_report_offset_sec());
    EXPECT_EQ(raw.report_offset_sec(), 0u);
    EXPECT_EQ(raw.reference_port(), 7u);
    EXPECT_EQ(raw.reference_channel(), 0u);
    EXPECT_TRUE(raw.has_reference_channel());
}

TEST(NetworkReporting, EncodingAgainLeavesNothingStale) {
    SetNetworkReporting c(groups, Int(3), None, list({Int(2), Int(1)}), Int(45),
                          SetNetworkReporting::FieldTable{{"nrtbl_rowa_value", Int(-5)}});
    c.encode_message();
    // reference_tuple, offset and vardict are public members, read again at each encode_message
    // call.
    c.reference_tuple = None;
    c.offset = None;
    c.vardict = SetNetworkReporting::FieldTable{{"nrtbl_rowb_rate", Int(9)}};
    // A second encode rewrites the sub-message from the current values: reference, offset and row
    // a from the first encode are gone, not merged with row b.
    c.encode_message();
    const pb::CommandSetNetworkReporting& raw = c.message().command().set_network_reporting_vars();
    EXPECT_FALSE(raw.has_reference_port() || raw.has_reference_channel() || raw.has_report_offset_sec());
    EXPECT_FALSE(raw.has_nrtbl_rowa_value());
    EXPECT_EQ(raw.nrtbl_rowb_rate(), 9u);
}

TEST(NetworkReporting, ReceivedCommandsHoldNoValues) {
    // An empty FieldTable counts as a given table, so no NotSet is raised even though it has no
    // rows.
    SetNetworkReporting c(unicast, Int(5), None, list({Int(2), Int(0)}), None, SetNetworkReporting::FieldTable{});
    c.encode_message();
    // A copy of a built command's message acts as a received one; decode_message does not recover
    // the reference, offset or table, and str prints the unicast address as sixteen zero-padded
    // hex digits.
    auto received = from_message<SetNetworkReporting>(
        std::make_shared<RawProtoBuffHostMessage>(c.message()));
    received->decode_message();
    EXPECT_TRUE(received->nptbl.is_none() && received->reference_tuple.is_none() && received->offset.is_none());
    EXPECT_FALSE(received->vardict.has_value());
    EXPECT_EQ(received->str(), "SetNetworkReporting target_type=unicast target_addr=0000000000000005");
}

// ================================================================ network configuration

TEST(NetworkConfiguration, ValuesAreConvertedWhenAssigned) {
    // Key text is stored upper-cased, the network id "0x45D9" as 17881 and the backup text "1" as
    // 1; str hides the key as *** and prints ids as four hex digits.
    SetNetworkConfiguration c(gateway, "", "00112233445566778899aabbccddeeff", "0x45D9", list({"1"}));
    EXPECT_EQ(c.customer_key(), "00112233445566778899AABBCCDDEEFF");
    EXPECT_EQ(c.network_id(), 17881);
    EXPECT_EQ(c.backup_network_ids(), std::vector<Int>{1});
    EXPECT_EQ(c.str(), "SetNetworkConfiguration target_type=gateway set_network_configuration customer_key=*** "
                       "network_id=45D9 backup_network_ids=[0001]");
    // The wire carries the 32-character key text itself, not 16 decoded bytes.
    EXPECT_EQ(c.message().command().set_network_configuration().customer_key().size(), 32u);

    // Unlike the group mask, network id text is read as hexadecimal with or without 0x, so "45D9"
    // is 17881 too.
    for (const Value& id : {Value("45D9"), Value("0x45D9"), Value(Int(17881))})
        EXPECT_EQ(SetNetworkConfiguration(gateway, "", None, id).network_id(), 17881);
    // Ids print with at least four hex digits, and with more when the value needs them.
    EXPECT_EQ(SetNetworkConfiguration(gateway, "", None, Int(0x12)).str(),
              "SetNetworkConfiguration target_type=gateway set_network_configuration network_id=0012");
    EXPECT_EQ(SetNetworkConfiguration(gateway, "", None, Int(0x12345)).str(),
              "SetNetworkConfiguration target_type=gateway set_network_configuration network_id=12345");

    EXPECT_EQ(SetNetworkConfiguration(gateway, "", Int(0xABC)).customer_key(), "000000000000000000ABC");
    const Int wide = (static_cast<Int>(0x1234567890ABCDEF) << 64) | 0x1234567890ABCDEF;
    // A 128-bit integer key prints as all 32 upper-case hex digits.
    EXPECT_EQ(SetNetworkConfiguration(gateway, "", wide).customer_key(), "1234567890ABCDEF1234567890ABCDEF");

    // None keeps what is held.
    c.set_customer_key(None);
    c.set_network_id(None);
    c.set_backup_network_ids(None);
    EXPECT_TRUE(c.customer_key() && c.network_id() && c.backup_network_ids());
    // A refused list keeps the held one.
    EXPECT_THROW(c.set_backup_network_ids(list({1, 2, 3, 4, 5, 6, 7, 8})), AttributeError);
    EXPECT_EQ(c.backup_network_ids(), std::vector<Int>{1});
    // Seven ids is the longest list accepted.
    c.set_backup_network_ids(list({1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(c.backup_network_ids()->size(), 7u);
}

TEST(NetworkConfiguration, EmptyValuesArePresent) {
    // An empty key, a zero id and an empty list are all written, not dropped as unset; str shows
    // them as ***, 0000 and [].
    SetNetworkConfiguration c(broadcast, "", "", Int(0), List{});
    EXPECT_EQ(c.message_to_binary(), bytes({0x0A, 0x09, 0x08, 0x03, 0x92, 0x01, 0x04, 0x0A, 0x00, 0x10, 0x00}));
    EXPECT_EQ(c.str(), "SetNetworkConfiguration target_type=broadcast set_network_configuration customer_key=*** "
                       "network_id=0000 backup_network_ids=[]");
}

TEST(NetworkConfiguration, BackupIdsDroppedFromTheListLeaveTheWire) {
    SetNetworkConfiguration c(broadcast, "", None, None, list({1, 2, 3}));
    c.encode_message();
    ASSERT_TRUE(c.message().command().set_network_configuration().has_network_id_backup_3());
    // Setting a shorter list and encoding again clears backup 3 and puts 4 and 5 into slots 1 and
    // 2.
    c.set_backup_network_ids(list({4, 5}));
    c.encode_message();
    const pb::CommandSetNetworkConfiguration& raw = c.message().command().set_network_configuration();
    EXPECT_FALSE(raw.has_network_id_backup_3());
    EXPECT_EQ(raw.network_id_backup_1(), 4u);
    EXPECT_EQ(raw.network_id_backup_2(), 5u);
    c.set_backup_network_ids(List{});
    EXPECT_EQ(c.message_to_binary(), bytes({0x0A, 0x05, 0x08, 0x03, 0x92, 0x01, 0x00}));
}

TEST(NetworkConfiguration, TheKeyNeverShowsInText) {
    const std::string key = "00112233445566778899AABBCCDDEEFF";
    SetNetworkConfiguration c(groups, Int(4), key, Int(0x45D9));
    // Neither str nor message_to_string contains any part of the key; the text form puts "***" in
    // its place, and the error for a refused id quotes only that id.
    EXPECT_EQ(c.str().find("0011223344"), std::string::npos);
    const std::string line = c.message_to_string();
    EXPECT_EQ(line.find("0011223344"), std::string::npos);
    EXPECT_NE(line.find("customer_key: \"***\""), std::string::npos) << line;
    // A refused id names itself only.
    EXPECT_EQ(error_text<ValueError>([&] { c.set_network_id("zz"); }), "invalid literal for int() with base 16: 'zz'");
}

TEST(NetworkConfiguration, ReceivedCommandsPrintOnlyTheTarget) {
    SetNetworkConfiguration built(groups, Int(4), "AB", Int(0x45D9), list({1}));
    built.encode_message();
    auto received = from_message<SetNetworkConfiguration>(std::make_shared<RawProtoBuffHostMessage>(built.message()));
    received->decode_message();
    // A received command prints its target and the kind's name only, since decoding does not fill
    // key, id or backups.
    EXPECT_EQ(received->str(), "SetNetworkConfiguration target_type=groups target_addr=4 set_network_configuration");
}

// Encoding a received command writes what the object holds and keeps what it carries:
// nothing is cleared, and no sub-message is added where there was none.
TEST(ReceivedCommands, ReEncodingKeepsWhatWasReceived) {
    SetNetworkConfiguration built(groups, Int(4), "00112233445566778899AABBCCDDEEFF", Int(0x45D9), list({1, 2}));
    // The wire from a built command is the baseline that a decode-then-encode round trip must
    // reproduce byte for byte.
    const Bytes wire = built.message_to_binary();
    auto received = from_message<SetNetworkConfiguration>(parse_host(wire));
    received->decode_message();
    received->encode_message();
    EXPECT_EQ(serialize_checked(received->message()), wire);
    // A value assigned after receipt is written; the rest stays as received.
    received->set_network_id(Int(0x1234));
    // Only network_id is rewritten; the key and the second backup id keep the values from the
    // wire, though the decoded object did not hold them.
    received->encode_message();
    const pb::CommandSetNetworkConfiguration& raw = received->message().command().set_network_configuration();
    EXPECT_EQ(raw.network_id(), 0x1234u);
    EXPECT_EQ(raw.customer_key(), "00112233445566778899AABBCCDDEEFF");
    EXPECT_EQ(raw.network_id_backup_2(), 2u);

    const Bytes bare = bytes({0x0A, 0x04, 0x08, 0x04, 0x10, 0x04});  // a command to group 4, no kind
    // A group 4 command with no kind: decoding and encoding add no network configuration
    // sub-message, and the bytes stay as received.
    auto nothing = from_message<SetNetworkConfiguration>(parse_host(bare));
    nothing->decode_message();
    nothing->encode_message();
    EXPECT_FALSE(nothing->message().command().has_set_network_configuration());
    EXPECT_EQ(serialize_checked(nothing->message()), bare);

    // "0x384" is 900 s and "0x20" is 32 s; after receipt only the rate is assigned (600), and the
    // offset 32 stays from the wire.
    SetReportingRate rate(groups, Int(3), "0x384", "0x20");
    auto got = from_message<SetReportingRate>(parse_host(rate.message_to_binary()));
    got->decode_message();
    got->set_reporting_rate(Int(600));
    got->encode_message();
    const pb::CommandSetReportingRate& sent = got->message().command().set_reporting_rate();
    EXPECT_EQ(sent.report_interval_sec(), 600u);
    EXPECT_TRUE(sent.has_report_offset_sec());
    EXPECT_EQ(sent.report_offset_sec(), 32u);
}

// A received command's target goes out as it came, whatever the sender put there: an
// address on a gateway or broadcast command stays, a unicast command without one gets none.
// A target changed after receipt is written as any other.
TEST(ReceivedCommands, ReEncodingKeepsTheReceivedTarget) {
    // Each case builds an envelope by hand, including targets a built command would not send, such
    // as an address on a gateway or broadcast command.
    struct Case { const char* name; pb::Command_TargetType type; std::optional<uint64_t> address; };
    const Case cases[] = {
        {"gateway with an address", pb::Command_TargetType_GATEWAY, 0x1122},
        {"broadcast with an address", pb::Command_TargetType_BROADCAST, 7},
        {"unicast without an address", pb::Command_TargetType_UNICAST, std::nullopt},
        {"unicast with address 0", pb::Command_TargetType_UNICAST, 0},
        {"groups", pb::Command_TargetType_GROUPS, 0x0003},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pb::HostMessage m;
        pb::Command& command = *m.mutable_command();
        command.set_target_type(c.type);
        if (c.address) command.set_target_address(*c.address);
        // The same target is serialised once with a network configuration body and once, after
        // clearing it, with an empty get_status body, so both command classes see it.
        command.mutable_set_network_configuration()->set_network_id(0x45D9);
        const Bytes config_wire = serialize_checked(m);
        command.clear_set_network_configuration();
        command.mutable_get_status();
        const Bytes status_wire = serialize_checked(m);

        auto config = from_message<SetNetworkConfiguration>(parse_host(config_wire));
        config->decode_message();
        config->encode_message();
        // Decoding and encoding unchanged must give the exact received bytes for both classes,
        // with the address or without it.
        EXPECT_EQ(serialize_checked(config->message()), config_wire);
        auto status = from_message<GetStatus>(parse_host(status_wire));
        status->decode_message();
        status->encode_message();
        EXPECT_EQ(serialize_checked(status->message()), status_wire);

        // Once the target is assigned after receipt, the new type and address are written as they
        // are for a built command.
        status->set_target_type(TargetType::groups);
        status->set_target_address(Value(Int(5)));
        status->encode_message();
        EXPECT_EQ(status->message().command().target_type(), pb::Command_TargetType_GROUPS);
        EXPECT_EQ(status->message().command().target_address(), 5u);
    }
}

// Encoding sends the target the command holds now: one received for a node, sent on to
// another node (or to all) and then back to the first, goes to the first again, and a relay
// that sends one command to several nodes in turn reaches each. The target as received
// (an address on a broadcast kept) returns with the received target.
TEST(ReceivedCommands, ATargetChangedAndSetBackIsSentAsItIsNow) {
    // then_type and then_address are the target switched to before switching back to what was
    // received.
    struct Case {
        const char* name;
        pb::Command_TargetType type;
        std::optional<uint64_t> address;
        TargetType then_type;
        Int then_address;
    };
    const Case cases[] = {
        {"node, another node, back", pb::Command_TargetType_UNICAST, 0x102, TargetType::unicast, 0x999},
        {"node, broadcast, back", pb::Command_TargetType_UNICAST, 0x102, TargetType::broadcast, 0},
        {"broadcast with an address, a node, back", pb::Command_TargetType_BROADCAST, 7, TargetType::unicast, 0x999},
        {"groups, other groups, back", pb::Command_TargetType_GROUPS, 3, TargetType::groups, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pb::HostMessage m;
        m.mutable_command()->set_target_type(c.type);
        if (c.address) m.mutable_command()->set_target_address(*c.address);
        m.mutable_command()->mutable_get_status();
        const Bytes received_wire = serialize_checked(m);
        auto status = from_message<GetStatus>(parse_host(received_wire));
        status->decode_message();
        // The received target is read after decoding so it can be assigned back later, address
        // value included.
        const std::optional<TargetType> received_type = status->target_type();
        const Value received_address = status->target_address();

        // Two rounds show that switching away and back can repeat without the first round's target
        // lingering.
        for (int round = 0; round < 2; ++round) {
            status->set_target_type(c.then_type);
            status->set_target_address(Value(c.then_address));
            status->encode_message();
            const pb::Command& sent = status->message().command();
            EXPECT_EQ(sent.target_type(), to_int(c.then_type));
            // A broadcast target is sent without an address, whatever address was assigned; other
            // targets carry theirs.
            EXPECT_EQ(sent.has_target_address(), c.then_type != TargetType::broadcast);
            if (c.then_type != TargetType::broadcast) EXPECT_EQ(sent.target_address(), static_cast<uint64_t>(c.then_address));

            status->set_target_type(received_type);
            status->set_target_address(received_address);
            status->encode_message();
            // Assigning back the received type and address restores the exact received bytes,
            // including an address on a broadcast command.
            EXPECT_EQ(serialize_checked(status->message()), received_wire);
        }
        // The received node given as MAC text is the same node.
        if (c.type == pb::Command_TargetType_UNICAST) {
            // The text 00:00:00:00:00:00:01:02 is the colon form of 0x102, the address received in
            // the unicast cases, so the bytes match again.
            status->set_target_address(Value(std::string("00:00:00:00:00:00:01:02")));
            status->encode_message();
            EXPECT_EQ(serialize_checked(status->message()), received_wire);
        }
    }
}

// A built command writes only what it holds now.
TEST(BuiltCommands, AbsentValuesAreClearedAtEncoding) {
    SetNetworkConfiguration c(broadcast, "", "AB", Int(7), list({1}));
    c.encode_message();
    // mutable_command writes straight into the envelope, outside the command's own values.
    auto& raw = *c.message().mutable_command()->mutable_set_network_configuration();
    raw.set_network_id_backup_5(9);  // left by someone else
    c.encode_message();
    // A built command clears the fields it does not hold at each encode, unlike a received one,
    // which keeps what it carried.
    EXPECT_FALSE(c.message().command().set_network_configuration().has_network_id_backup_5());
}

}  // namespace
}  // namespace korrivan
