/*
 * Tests the diagnostics request classes end to end. Each request is built in code and encoded to
 * host-message bytes. Those bytes are parsed back, the request class is looked up by its code in
 * the registry, and the request is decoded; the tests then compare wire bytes, printed text and
 * fields. The tests also check the value forms and error messages of each setter. Finally they
 * check that bodies which are short, long or outside the builder's ranges are decoded without the
 * builder's checks and are encoded again as they were received.
 */
#include <gtest/gtest.h>

#include <functional>

#include <spdlog/logger.h>

#include "korrivan/krv3_binary.hpp"
#include "korrivan/krv3_diagnostics/body_layouts.hpp"
#include "korrivan/krv3_diagnostics/krv3_diagnostics.hpp"
#include "korrivan/protobuf_tools.hpp"
#include "test_helpers.hpp"

namespace korrivan::krv3_diagnostics {
namespace {

using korrivan::testing::bytes;

using korrivan::testing::error_text;

// A host message's bytes: the command with the target, then the diagnostics request.
Bytes host_message(Bytes target, int code, const Bytes& body) {
    // The code goes in as a single byte. This matches the wire only for codes below 0x80, and
    // every request code used here is below that.
    Bytes request{0x08, static_cast<uint8_t>(code)};
    // An empty body leaves the body field out entirely. The hard-reset row expects exactly these
    // bytes from the library, so a bodiless request sends no empty body field.
    if (!body.empty()) {
        request.push_back(0x42);
        // Each length is written as one byte, which is a valid varint length only below 128.
        // Bodies built with this helper must therefore stay under that size, as every body in
        // these tests does.
        request.push_back(static_cast<uint8_t>(body.size()));
        request.insert(request.end(), body.begin(), body.end());
    }
    // The target bytes come first, then the two fixed bytes 0x82 0x04, then the request with its
    // one-byte length.
    Bytes command = std::move(target);
    command.push_back(0x82);
    command.push_back(0x04);
    command.push_back(static_cast<uint8_t>(request.size()));
    command.insert(command.end(), request.begin(), request.end());
    // The outer wrapper adds a one-byte length again, so the whole command must also stay under
    // 128 bytes.
    Bytes out{0x0A, static_cast<uint8_t>(command.size())};
    out.insert(out.end(), command.begin(), command.end());
    return out;
}
// Each target is the command's opening bytes. kGroup2 also carries the group address 2, which
// prints as target_addr=2 in the clear-faults row.
const Bytes kGateway = {0x08, 0x01};
const Bytes kBroadcast = {0x08, 0x03};
const Bytes kGroup2 = {0x08, 0x04, 0x10, 0x02};

// The received request: parsed from the wire, its class found by its code, decoded.
std::unique_ptr<RawDiagnosticRequest> receive(const Bytes& wire) {
    // build() takes the parsed envelope as a shared pointer, so it is allocated that way here.
    auto envelope = std::make_shared<RawProtoBuffHostMessage>();
    EXPECT_TRUE(envelope->ParseFromArray(wire.data(), static_cast<int>(wire.size())));
    // Returns null for a code no request class is registered under. The function then returns
    // null, which the callers' ASSERT_NE turns into a failure instead of a crash.
    const DiagRequestClass* cls = GetDiagRequestClass(Int(envelope->command().diagnostic_request().request_type()));
    EXPECT_NE(cls, nullptr);
    if (!cls) return nullptr;
    auto request = cls->build(envelope);
    // Decoding fills the request's fields from the parsed body. Several tests below expect it to
    // throw on bad bodies.
    request->decode_message();
    return request;
}

// ================================================================ round trips

// Built, encoded and serialised, then parsed, found by its code and decoded: the wire
// bytes are the expected ones, and the received request prints as the built one.
TEST(DiagnosticsRequests, RoundTripTable) {
    // Each row gives a request factory, its expected wire bytes and its printed text.
    // received_text exists because a decoded request can print differently from the built one. For
    // example, TransferChunk data "3C6" is sent as its ASCII bytes 0x33 0x43 0x36, and once
    // received it prints those bytes as 0x334336.
    struct Row {
        const char* what;
        std::function<std::unique_ptr<RawDiagnosticRequest>()> build;
        Bytes wire;
        const char* text;
        const char* received_text = nullptr;  // when it differs from `text`
    };
    // Worked encodings from the rows: ReadMemory start "0x1234" with count 4 gives the body 00 00
    // 12 34 04 (a four-byte address, then a one-byte count). PrepareForDownload 876 gives 03 6C,
    // since 876 = 0x036C. TransferChunk id "0x123" gives 01 23 ahead of its data.
    const Row rows[] = {
        {"hard reset", [] { return std::make_unique<HardReset>(gateway); }, host_message(kGateway, 0x00, {}),
         "HardReset target_type=gateway"},
        {"network reset", [] { return std::make_unique<NetworkReset>(gateway); }, host_message(kGateway, 0x01, {}),
         "NetworkReset target_type=gateway"},
        {"clear faults", [] { return std::make_unique<ClearFaults>(groups, Value("0x0002")); },
         host_message(kGroup2, 0x25, {}), "ClearFaults target_type=groups target_addr=2"},
        {"abort download", [] { return std::make_unique<AbortDownload>(gateway, Value(12)); },
         host_message(kGateway, 0x30, {}), "AbortDownload target_type=gateway"},
        {"run flash", [] { return std::make_unique<RunFlash>(broadcast); }, host_message(kBroadcast, 0x35, {}),
         "RunFlash target_type=broadcast"},
        {"read parameter", [] { return std::make_unique<ReadParameter>(gateway, None, Value("0x31")); },
         host_message(kGateway, 0x10, {0x31}), "ReadParameter target_type=gateway param_id=0x31"},
        {"write parameter", [] { return std::make_unique<WriteParameter>(gateway, None, Value("32 313030303000")); },
         host_message(kGateway, 0x11, {0x32, 0x31, 0x30, 0x30, 0x30, 0x30, 0x00}),
         "WriteParameter target_type=gateway write_parameter=0x32313030303000"},
        {"read faults", [] { return std::make_unique<ReadFaults>(gateway, None, Value(1)); },
         host_message(kGateway, 0x24, {0x01}), "ReadFaults target_type=gateway fault_no=0x01"},
        {"radio command", [] { return std::make_unique<RadioCommand>(gateway, None, Value(10)); },
         host_message(kGateway, 0x28, {0x0A}), "RadioCommand target_type=gateway raw_command=0x0A"},
        {"read memory", [] { return std::make_unique<ReadMemory>(gateway, None, Value("0x1234"), Value("4")); },
         host_message(kGateway, 0x20, {0x00, 0x00, 0x12, 0x34, 0x04}),
         "ReadMemory target_type=gateway start_addr=0x1234 no_bytes=4"},
        {"write memory", [] { return std::make_unique<WriteMemory>(gateway, None, Value(0x220040), Value(0xBEEF)); },
         host_message(kGateway, 0x21, {0x00, 0x22, 0x00, 0x40, 0xBE, 0xEF}),
         "WriteMemory target_type=gateway start_addr=0x00220040 write_data=0xBEEF"},
        {"prepare for download", [] { return std::make_unique<PrepareForDownload>(gateway, None, Value(876)); },
         host_message(kGateway, 0x31, {0x03, 0x6C}), "PrepareForDownload target_type=gateway no_chunks=876"},
        {"transfer chunk",
         [] { return std::make_unique<TransferChunk>(broadcast, None, Value("0x123"), Value("3C6")); },
         host_message(kBroadcast, 0x33, {0x01, 0x23, 0x33, 0x43, 0x36}),
         "TransferChunk target_type=broadcast chunk_id=123 chunk_data=0x3C6",
         "TransferChunk target_type=broadcast chunk_id=123 chunk_data=0x334336"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto built = row.build();
        // The built request must already match the hand-made wire bytes before anything is
        // received.
        EXPECT_EQ(built->message_to_binary(), row.wire);
        EXPECT_EQ(built->str(), row.text);
        auto received = receive(row.wire);
        ASSERT_NE(received, nullptr);
        // A matching class name shows that the registry resolved the wire code to the same class
        // that built the message.
        EXPECT_EQ(received->class_name(), built->class_name());
        EXPECT_EQ(received->str(), row.received_text ? row.received_text : row.text);
        // Received requests go out as they came in.
        EXPECT_EQ(received->message_to_binary(), row.wire);
    }
}

TEST(DiagnosticsRequests, ReceivedFieldsAreTheSentOnes) {
    // The WriteMemory body splits into the four-byte address 00 22 00 40 (0x220040) and the two
    // data bytes 00 01. The leading zero byte is kept in write_data.
    auto write = receive(host_message(kGateway, 0x21, {0x00, 0x22, 0x00, 0x40, 0x00, 0x01}));
    const auto& w = dynamic_cast<WriteMemory&>(*write);
    EXPECT_EQ(w.start_addr(), 0x220040);
    EXPECT_EQ(w.write_data(), bytes({0x00, 0x01}));
    auto chunk = receive(host_message(kBroadcast, 0x33, {0x01, 0x23, 0x33, 0x43, 0x36}));
    const auto& c = dynamic_cast<TransferChunk&>(*chunk);
    EXPECT_EQ(c.chunk_id(), 0x123);
    EXPECT_EQ(c.chunk_data(), Value(bytes({0x33, 0x43, 0x36})));
    // Here the address bytes are 0F E0 81 F0, read back as 0x0FE081F0, and the trailing 08 is the
    // count 8.
    auto read = receive(host_message(kGateway, 0x20, {0x0F, 0xE0, 0x81, 0xF0, 0x08}));
    const auto& r = dynamic_cast<ReadMemory&>(*read);
    EXPECT_EQ(r.start_addr(), 0x0FE081F0);
    EXPECT_EQ(r.no_bytes(), 8);
    // A bodiless request that carries a body keeps it uninterpreted.
    auto reset = receive(host_message(kGateway, 0x00, {0x01, 0x02}));
    // The stray body stays as raw bytes in request_body, and the request type remains 0.
    EXPECT_EQ(reset->request_body, Value(bytes({0x01, 0x02})));
    EXPECT_EQ(reset->request_type(), 0);
}

// ================================================================ targets and the common form

TEST(DiagnosticsRequests, TargetsOfTheCommonForm) {
    // Upper case, with colons and lower case: one address, printed in upper case.
    for (const char* mac : {"AABBCCDDEEFF0011", "aa:bb:cc:dd:ee:ff:00:11", "aabbccddeeff0011"}) {
        // All three spellings must give the same 64-bit target address, and the text form is
        // always upper case without colons.
        SCOPED_TRACE(mac);
        HardReset reset(unicast, Value(mac));
        EXPECT_EQ(reset.str(), "HardReset target_type=unicast target_addr=AABBCCDDEEFF0011");
        EXPECT_EQ(reset.message().command().target_address(), 0xAABBCCDDEEFF0011u);
    }
    // message_to_string gives the protobuf text form, which shows the group address and request
    // type as plain fields.
    ClearFaults clear(groups, Value(2));
    EXPECT_EQ(clear.message_to_string(),
              "command { target_type: GROUPS target_address: 2 diagnostic_request { request_type: CLEAR_FAULTS } }");
    // A default-constructed request has no target. Both printing and encoding raise TypeError and
    // do not send anything.
    HardReset untargeted;
    EXPECT_EQ(error_text<TypeError>([&] { untargeted.str(); }), "Invalid target_type: None");
    EXPECT_THROW(untargeted.message_to_binary(), TypeError);

    HardReset with_body(gateway);
    // A hex string set directly into request_body goes out as the bytes it spells, here 01 02,
    // even on a request type that normally has no body.
    with_body.request_body = Value("0102");
    EXPECT_EQ(with_body.message_to_binary(), host_message(kGateway, 0x00, {0x01, 0x02}));
    EXPECT_EQ(requests_logger().name(), "korrivan.krv3_diagnostics.diagnostics_requests");

    HardReset retyped(gateway);
    // Changing the request type changes only the code on the wire. This HardReset then encodes
    // exactly like a network reset (code 0x01).
    retyped.set_request_type(1);
    EXPECT_EQ(retyped.message_to_binary(), host_message(kGateway, 0x01, {}));
}

// ================================================================ setters

TEST(DiagnosticsRequests, ParameterRequests) {
    // ReadParameter reads a string as hex with or without "0x", but takes an integer as it stands.
    // So "20" gives 0x20 while 20 gives 0x14.
    EXPECT_EQ(ReadParameter(gateway, None, Value("20")).parameter(), 0x20);
    EXPECT_EQ(ReadParameter(gateway, None, Value("0x20")).parameter(), 0x20);
    EXPECT_EQ(ReadParameter(gateway, None, Value(20)).parameter(), 0x14);
    EXPECT_EQ(ReadParameter().parameter(), std::nullopt);
    EXPECT_EQ(ReadParameter(unicast, Value("1122334455667788"), Value(0x40)).str(),
              "ReadParameter target_type=unicast target_addr=1122334455667788 param_id=0x40");
    // A float is refused with TypeError. The message names the type in the library's own wording.
    EXPECT_EQ(error_text<TypeError>([] { ReadParameter(gateway, None, Value(1.5)); }),
              "Type should be hex string or integer not <class 'float'>");
    // A bool is refused with TypeError even though it could pass as an integer.
    EXPECT_THROW(ReadParameter(gateway, None, Value(true)), TypeError);
    // 0x100 does not fit the one-byte parameter id, so it is refused with ValueError.
    EXPECT_THROW(ReadParameter(gateway, None, Value(0x100)), ValueError);
    // A request built without a parameter id can still be constructed, but encoding it raises
    // TypeError.
    ReadParameter unset(gateway);
    EXPECT_THROW(unset.message_to_binary(), TypeError);

    // An integer parameter value is read as its decimal digits, which are then kept as hex digits.
    // 32313030303000 becomes the string "32313030303000" and is sent as the seven bytes 32 31 30
    // 30 30 30 00.
    WriteParameter by_number(groups, Value("2"), Value(Int(32313030303000)));
    EXPECT_EQ(by_number.parameter(), "32313030303000");
    EXPECT_EQ(by_number.message_to_binary(), host_message(kGroup2, 0x11, {0x32, 0x31, 0x30, 0x30, 0x30, 0x30, 0x00}));
    EXPECT_EQ(WriteParameter(gateway, None, Value(5)).parameter(), "0005");
    // A value that would be sent cut, or as a request without a body, is refused whole.
    struct Refused { Value given; std::string error; };
    // Each case below is an odd number of digits ("123", 12345), a non-hex digit ("0G") or nothing
    // but space. Each is refused only at encoding, and the request body field is left unset rather
    // than half written.
    const std::string pairs = "Parameter value must be whole pairs of hexadecimal digits";
    for (const Refused& r : {Refused{Value("123"), pairs}, Refused{Value(Int(12345)), pairs},
                             Refused{Value("21 0G"), pairs}, Refused{Value(""), "Parameter value is empty"},
                             Refused{Value("  "), "Parameter value is empty"}}) {
        SCOPED_TRACE(py_str(r.given));
        WriteParameter refused(gateway, None, r.given);
        EXPECT_EQ(error_text<ValueError>([&] { refused.message_to_binary(); }), r.error);
        EXPECT_FALSE(refused.message().command().diagnostic_request().has_request_body());
    }
    WriteParameter empty(gateway);
    // Printing a WriteParameter that has no value raises KvxException, unlike ReadParameter's
    // TypeError.
    EXPECT_EQ(error_text<KvxException>([&] { empty.str(); }), "Parameter value not set");
    empty.set_parameter(None);  // none changes nothing
    EXPECT_EQ(empty.parameter(), std::nullopt);
}

TEST(DiagnosticsRequests, FaultAndRadioRequests) {
    ReadFaults faults(gateway);
    // A new ReadFaults starts at fault number 0 rather than unset.
    EXPECT_EQ(faults.fault_number(), 0);
    faults.set_fault_number(Value(8));
    EXPECT_EQ(faults.message_to_binary(), host_message(kGateway, 0x24, {0x08}));
    // A refused value leaves the previous number in place, so 8 remains after 9 is rejected.
    EXPECT_EQ(error_text<KvxException>([&] { faults.set_fault_number(Value(9)); }),
              "System does not store more than 8 faults");
    EXPECT_EQ(faults.fault_number(), 8);
    // Setting None clears the fault number, and printing then raises TypeError.
    faults.set_fault_number(None);
    EXPECT_THROW(faults.str(), TypeError);
    EXPECT_EQ(ReadFaults(unicast, Value("1122334455667788"), Value(1)).str(),
              "ReadFaults target_type=unicast target_addr=1122334455667788 fault_no=0x01");

    // For RadioCommand, a string without "0x" is decimal. "49" and 0x31 both give 49, unlike
    // ReadParameter where "20" meant 0x20.
    for (const Value& v : {Value("0x31"), Value("49"), Value(49)}) {
        RadioCommand radio(gateway, None, v);
        EXPECT_EQ(radio.raw_command(), 49);
        EXPECT_EQ(radio.message_to_binary(), host_message(kGateway, 0x28, {0x31}));
    }
    RadioCommand unset(gateway);
    EXPECT_EQ(unset.raw_command(), std::nullopt);
    EXPECT_EQ(error_text<ValueError>([&] { unset.str(); }), "Raw Radio Command not set.");
    // A string that is not a number raises ValueError, as does a value over one byte.
    EXPECT_THROW(RadioCommand(gateway, None, Value("zz")), ValueError);
    EXPECT_THROW(RadioCommand(gateway, None, Value(0x100)), ValueError);
}

TEST(DiagnosticsRequests, MemoryRequests) {
    EXPECT_EQ(ReadMemory(gateway, None, Value("1234"), Value(1)).start_addr(), 0x1234);  // hexadecimal
    EXPECT_EQ(WriteMemory(gateway, None, Value("1234"), Value(1)).start_addr(), 1234);   // decimal
    WriteMemory decimal_addr(gateway, None, Value("1234"), Value(5));
    // The decimal address 1234 is 0x04D2, so the address bytes are 00 00 04 D2, followed by the
    // data byte 05.
    EXPECT_EQ(decimal_addr.message_to_binary(), host_message(kGateway, 0x21, {0x00, 0x00, 0x04, 0xD2, 0x05}));
    // WriteMemory prints its address as eight hex digits, while ReadMemory prints 0x1234 with
    // four.
    EXPECT_EQ(decimal_addr.str(), "WriteMemory target_type=gateway start_addr=0x000004D2 write_data=0x05");

    ReadMemory read(unicast, Value("1122334455667788"), Value(0x1234), Value(64));
    EXPECT_EQ(read.str(), "ReadMemory target_type=unicast target_addr=1122334455667788 start_addr=0x1234 no_bytes=64");
    // 64 is the largest count accepted. The refused 65 leaves the count at 64.
    EXPECT_EQ(error_text<KvxException>([&] { read.set_no_bytes(Value(65)); }),
              "Cannot read more than: 64 , trying read: 65");
    // Setting None on no_bytes leaves the previous count in place, but setting None on start_addr
    // clears it, and encoding then raises ValueError.
    read.set_no_bytes(None);
    EXPECT_EQ(read.no_bytes(), 64);
    read.set_start_addr(None);
    EXPECT_THROW(read.message_to_binary(), ValueError);
    EXPECT_EQ(error_text<TypeError>([] { ReadMemory(gateway, None, Value(1.5)); }),
              "Type should be hex string or integer not <class 'float'>");
    // 0x100000000 needs more than the four address bytes, so it is refused with ValueError.
    EXPECT_THROW(ReadMemory(gateway, None, Value(Int(0x100000000))), ValueError);

    // Write data: whole bytes, leading zero bytes kept, at most 64 bytes.
    struct Data {
        // The bytes in sent are the data bytes expected after the four address bytes.
        Value given;
        Bytes sent;
    };
    // Worked cases: "0x0001" keeps its leading zero byte, and "0xABC" has an odd digit count so it
    // is padded to 0A BC. "258" is decimal and becomes 01 02, and 128 hex F's make exactly the
    // 64-byte maximum.
    const Data data[] = {
        {Value(0xBEEF), bytes({0xBE, 0xEF})},
        {Value(5), bytes({0x05})},
        {Value(0), bytes({0x00})},
        {Value("0x0001"), bytes({0x00, 0x01})},
        {Value("0xABC"), bytes({0x0A, 0xBC})},
        {Value("258"), bytes({0x01, 0x02})},
        {Value(bytes({0x00, 0x7E})), bytes({0x00, 0x7E})},
        {Value("0x" + std::string(128, 'F')), Bytes(64, 0xFF)},
    };
    for (const auto& d : data) {
        SCOPED_TRACE(py_str(d.given));
        WriteMemory write(gateway, None, Value(0x220040), d.given);
        EXPECT_EQ(write.write_data(), d.sent);
        Bytes body = bytes({0x00, 0x22, 0x00, 0x40});
        body.insert(body.end(), d.sent.begin(), d.sent.end());
        EXPECT_EQ(write.message_to_binary(), host_message(kGateway, 0x21, body));
    }
    // 129 hex digits would need 65 bytes. The error names the value as it was given.
    EXPECT_EQ(error_text<TypeError>([] { WriteMemory(gateway, None, Value(0), Value("0x1" + std::string(128, '0'))); }),
              "Cannot write more than 64 bytes per request, trying to write: 0x1" + std::string(128, '0'));
    // Raw bytes over 64 are refused with TypeError too, not ValueError.
    EXPECT_THROW(WriteMemory(gateway, None, Value(0), Value(Bytes(65, 1))), TypeError);
    EXPECT_EQ(error_text<TypeError>([] { WriteMemory(gateway, None, Value(0), Value(1.5)); }),
              "Value must be either string or integer");
    // Non-hex digits after "0x" and negative integers raise ValueError rather than TypeError.
    EXPECT_THROW(WriteMemory(gateway, None, Value(0), Value("0xZZ")), ValueError);
    EXPECT_THROW(WriteMemory(gateway, None, Value(0), Value(-1)), ValueError);
}

TEST(DiagnosticsRequests, FirmwareDownloadRequests) {
    // "3C6" is read as hex, 0x3C6 = 966, and that is the count printed.
    EXPECT_EQ(PrepareForDownload(gateway, None, Value("3C6")).no_chunks(), 966);
    EXPECT_EQ(PrepareForDownload(unicast, Value("1122334455667788"), Value(0x3C6)).str(),
              "PrepareForDownload target_type=unicast target_addr=1122334455667788 no_chunks=966");
    // A missing chunk count is refused when the request is built, with the type name in the
    // message.
    EXPECT_EQ(error_text<TypeError>([] { PrepareForDownload(gateway, None, None); }),
              "Type should be hex string or integer not <class 'NoneType'>");
    // 0x10000 does not fit the two-byte count, so it is refused with ValueError.
    EXPECT_THROW(PrepareForDownload(gateway, None, Value(0x10000)), ValueError);

    // TransferChunk accepts only the broadcast and gateway targets. Unicast and groups are refused
    // with AttributeError when the request is built.
    EXPECT_EQ(error_text<AttributeError>([] { TransferChunk(unicast, Value("1122334455667788")); }),
              "target_type should be either: broadcast or gateway");
    EXPECT_THROW(TransferChunk(groups, Value(2)), AttributeError);
    TransferChunk prefixed(broadcast, None, Value("0x123"), Value("0x3C6"));
    // A string with "0x" prints back with the prefix as given, the same text that the unprefixed
    // "3C6" gives in the round-trip table.
    EXPECT_EQ(prefixed.str(), "TransferChunk target_type=broadcast chunk_id=123 chunk_data=0x3C6");
    // An unprefixed id "123" here goes out as decimal 0x7B in two bytes, and empty data adds
    // nothing after the id.
    EXPECT_EQ(TransferChunk(gateway, None, Value("123"), Value("")).message_to_binary(),
              host_message(kGateway, 0x33, {0x00, 0x7B}));
    // Binary data goes as given: a leading "0x" in it is data.
    const Bytes binary = {'0', 'x', 0x00, 0xFF};
    TransferChunk raw(gateway, None, Value(1), Value(binary));
    EXPECT_EQ(raw.message_to_binary(), host_message(kGateway, 0x33, {0x00, 0x01, '0', 'x', 0x00, 0xFF}));
    // An integer is not accepted as chunk data, and only the start of the error text is checked.
    EXPECT_EQ(error_text<TypeError>([] {
                  TransferChunk(gateway, None, Value(1), Value(5));
              }).rfind("Type should be hex string or integer ", 0),
              0u);
    // A TransferChunk with no id and no data raises ValueError when encoded.
    TransferChunk unset(gateway);
    EXPECT_THROW(unset.message_to_binary(), ValueError);
}

// ================================================================ hostile bodies

namespace {

// A request of `code` received through the host stream's registry, decoded.
std::unique_ptr<HostMessage> received_request(int code, const Bytes& body) {
    // This helper has no null check, so each code passed in must be registered.
    const Bytes wire = host_message(kGateway, code, body);
    auto envelope = std::make_shared<RawProtoBuffHostMessage>();
    EXPECT_TRUE(envelope->ParseFromArray(wire.data(), static_cast<int>(wire.size())));
    auto request = GetDiagRequestClass(code)->build(envelope);
    request->decode_message();
    return request;
}

}  // namespace

// A receiver reads what a peer sent: the range checks are the builder's, and a request
// without a body keeps the fields its constructor gave.
TEST(DiagnosticsRequests, ReceivedRequestsDecodeWithoutTheBuildersChecks) {
    // A received fault number 9 is kept even though set_fault_number refuses it. An empty body
    // leaves the constructor's default 0.
    EXPECT_EQ(dynamic_cast<ReadFaults&>(*received_request(0x24, {0x09})).fault_number(), 9);
    EXPECT_EQ(dynamic_cast<ReadFaults&>(*received_request(0x24, {})).fault_number(), 0);
    EXPECT_EQ(dynamic_cast<ReadParameter&>(*received_request(0x10, {})).parameter(), std::nullopt);
    EXPECT_EQ(dynamic_cast<WriteParameter&>(*received_request(0x11, {})).parameter(), std::nullopt);
    EXPECT_EQ(dynamic_cast<RadioCommand&>(*received_request(0x28, {})).raw_command(), std::nullopt);
    // The three-byte body 01 03 6C is read whole as 0x1036C, past the two-byte limit that the
    // builder enforces.
    EXPECT_EQ(dynamic_cast<PrepareForDownload&>(*received_request(0x31, {0x01, 0x03, 0x6C})).no_chunks(), 0x1036C);
    // A received count of 200 is kept even though the setter stops at 64.
    const auto read_request = received_request(0x20, {0x00, 0x00, 0x12, 0x34, 200});
    auto& read = dynamic_cast<ReadMemory&>(*read_request);
    EXPECT_EQ(read.start_addr(), 0x1234);
    EXPECT_EQ(read.no_bytes(), 200);
    Bytes long_write = {0x00, 0x00, 0x12, 0x34};
    long_write.resize(4 + 100, 0xAB);
    const auto write_request = received_request(0x21, long_write);
    auto& write = dynamic_cast<WriteMemory&>(*write_request);
    EXPECT_EQ(write.start_addr(), 0x1234);
    EXPECT_EQ(write.str().size() > 200, true);  // all 100 data bytes kept

    // Through the host stream the same bytes are messages, not decode failures.
    KRv3HostStream stream;
    KRv3BinaryData frames;
    Bytes chunk;
    for (const auto& [code, body] : std::vector<std::pair<int, Bytes>>{
             {0x24, {0x09}}, {0x10, {}}, {0x24, {}}, {0x28, {}}, {0x31, {0x01, 0x03, 0x6C}}}) {
        const Bytes frame = frames._encode_to_hdlc(host_message(kGateway, code, body));
        chunk.insert(chunk.end(), frame.begin(), frame.end());
    }
    EXPECT_EQ(stream.decode(chunk).size(), 5u);
}

// A memory request is read as far as its body goes: an address alone is kept, the count or
// the data it lacks stays unset, and encoding it again sends the bytes received.
TEST(DiagnosticsRequests, ReceivedMemoryRequestsKeepWhatTheyCarry) {
    // Each case is a body received, the text it prints, and, through encoding, the same wire bytes
    // again.
    struct Case { int code; Bytes body; const char* text; };
    const Case cases[] = {
        {0x20, {0x00, 0x00, 0x12, 0x34}, "ReadMemory target_type=gateway start_addr=0x1234 no_bytes=None"},
        {0x20, {0x00, 0x00, 0x12, 0x34, 0x08}, "ReadMemory target_type=gateway start_addr=0x1234 no_bytes=8"},
        {0x21, {0x00, 0x00, 0x12, 0x34}, "WriteMemory target_type=gateway start_addr=0x00001234 write_data=None"},
        {0x21, {0x00, 0x00, 0x12, 0x34, 0x00, 0x05}, "WriteMemory target_type=gateway start_addr=0x00001234 write_data=0x0005"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Bytes wire = host_message(kGateway, c.code, c.body);
        auto request = received_request(c.code, c.body);
        EXPECT_EQ(request->str(), c.text);
        // Encoding the received request again and serialising it must give back exactly the
        // received bytes, including the missing count or data.
        request->encode_message();
        EXPECT_EQ(serialize_checked(request->message()), wire);
    }
    // A built request still needs every field.
    EXPECT_EQ(error_text<ValueError>([] { ReadMemory(gateway, None, Value(Int(0x1234)), None).encode_message(); }),
              "no_bytes not set");
    // Like the ReadMemory just above, a WriteMemory built without data refuses to encode, while a
    // received one may lack its data.
    EXPECT_EQ(error_text<ValueError>([] { WriteMemory(gateway, None, Value(Int(0x1234)), None).encode_message(); }),
              "write_data not set");
}

// A received memory request whose body is shorter or longer than its fields goes out with
// the bytes received: no address made up for a body too short to hold one, no tail dropped.
// Fields changed and set back send the received bytes again; fields changed send what they
// hold.
TEST(DiagnosticsRequests, ReceivedMemoryRequestsGoOutAsReceived) {
    // Bodies shorter than four bytes give no address, and bytes past the count are an untouched
    // tail. Both are still sent back as they came.
    struct Case { int code; Bytes body; const char* text; };
    const Case cases[] = {
        {0x20, {}, "ReadMemory target_type=gateway start_addr=None no_bytes=None"},
        {0x20, {0x12}, "ReadMemory target_type=gateway start_addr=None no_bytes=None"},
        {0x20, {0x12, 0x34, 0x56}, "ReadMemory target_type=gateway start_addr=None no_bytes=None"},
        {0x20, {0x00, 0x00, 0x12, 0x34, 0x08, 0xAA}, "ReadMemory target_type=gateway start_addr=0x1234 no_bytes=8"},
        {0x20, {0x00, 0x00, 0x12, 0x34, 0x08, 0xAA, 0xBB}, "ReadMemory target_type=gateway start_addr=0x1234 no_bytes=8"},
        {0x21, {0x12}, "WriteMemory target_type=gateway start_addr=None write_data=None"},
        {0x21, {0x12, 0x34, 0x56}, "WriteMemory target_type=gateway start_addr=None write_data=None"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Bytes wire = host_message(kGateway, c.code, c.body);
        auto request = received_request(c.code, c.body);
        EXPECT_EQ(request->str(), c.text);
        // Each call encodes afresh. Calling it twice shows that encoding does not change what is
        // sent next.
        const auto sent = [&] {
            request->encode_message();
            return serialize_checked(request->message());
        };
        EXPECT_EQ(sent(), wire);
        EXPECT_EQ(sent(), wire);  // and a second time

        // The address changed is sent; set back, the received bytes go again.
        const auto set_addr = [&](const Value& v) {
            // The address setter is reached through the concrete class, because only ReadMemory
            // and WriteMemory have one.
            if (auto* read = dynamic_cast<ReadMemory*>(request.get())) read->set_start_addr(v);
            else dynamic_cast<WriteMemory&>(*request).set_start_addr(v);
        };
        // Once the address changes, the body is rebuilt from the fields. It is the new address 00
        // 00 20 00, plus the count 08 only for a read body that held one (five bytes or more). Any
        // received tail such as AA BB is dropped.
        set_addr(Value(Int(0x2000)));
        const Bytes changed = sent();
        EXPECT_NE(changed, wire);
        EXPECT_EQ(changed, host_message(kGateway, c.code, layouts::unhexlify(
            c.code == 0x20 && c.body.size() >= 5 ? "0000200008" : "00002000")));
        // Setting the address back to its received value, or to None where none was received,
        // makes the original bytes go out again.
        set_addr(c.body.size() >= 4 ? Value(Int(0x1234)) : None);
        EXPECT_EQ(sent(), wire);
    }
}

// Bodies that do not hold the count or the chunk id of a download request still raise.
TEST(DiagnosticsRequests, DownloadBodiesWithoutTheirFieldsRaise) {
    // An empty count body and a one-byte chunk id body cannot hold their two-byte fields. Unlike
    // the memory requests, these raise ValueError.
    EXPECT_THROW(received_request(0x31, {}), ValueError);
    EXPECT_THROW(received_request(0x33, {0x01}), ValueError);
}

}  // namespace
}  // namespace korrivan::krv3_diagnostics
