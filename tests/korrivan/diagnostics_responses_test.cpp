/*
 * Tests the diagnostics response classes. Each response is built from a node id, an event id, a
 * time, its fields and an optional failure code, then encoded into a gateway event. It is parsed
 * back, its class is found by response code and it is decoded. The checks cover response type
 * codes, exact body bytes, printed text and re-encoding. The tests also cover the failure codes
 * each class accepts and the limits of each setter. They check the registries' pairing of requests
 * with responses, and they feed arbitrary or short bodies that must end in the library's own
 * errors.
 */
#include <gtest/gtest.h>

#include <functional>

#include <spdlog/logger.h>

#include "korrivan/krv3_diagnostics/body_layouts.hpp"
#include "korrivan/krv3_diagnostics/krv3_diagnostics.hpp"
#include "test_helpers.hpp"

namespace korrivan::krv3_diagnostics {
namespace {

using korrivan::testing::bytes;

using korrivan::testing::error_text;

// The node id every response is built with. It prints as 1122334455667788 in each text prefix.
constexpr Int kNode = 0x1122334455667788;

std::shared_ptr<RawProtoBuffGatewayMessage> parse(const Bytes& wire) {
    auto envelope = std::make_shared<RawProtoBuffGatewayMessage>();
    EXPECT_TRUE(envelope->ParseFromArray(wire.data(), static_cast<int>(wire.size())));
    return envelope;
}

// The received response: its class found by its code, built around the envelope, decoded.
std::unique_ptr<RawDiagnosticResponse> receive(const Bytes& wire) {
    // A null class means the code is not registered, which the callers' ASSERT_NE reports as a
    // failure.
    auto envelope = parse(wire);
    const DiagResponseClass* cls = GetDiagResponseClass(Int(envelope->event().diagnostic_response().response_type()));
    EXPECT_NE(cls, nullptr);
    if (!cls) return nullptr;
    auto response = cls->build(envelope);
    response->decode_message();
    return response;
}

// An event carrying a diagnostics response of `type` with `body` (none: no body field).
Bytes event_wire(int type, std::optional<Bytes> body) {
    // The event is built through the protobuf API, with a fixed event id and time, since only the
    // response part is under test. Leaving the body unset differs from setting it empty: 0xA8
    // accepts an empty body but refuses an absent one.
    RawProtoBuffGatewayMessage envelope;
    auto* event = envelope.mutable_event();
    event->set_event_id(7);
    event->set_time(162806156482);
    event->set_node_id(kNode);
    auto* response = event->mutable_diagnostic_response();
    response->set_response_type(static_cast<pb::EventDiagnosticResponse_Type>(type));
    if (body) response->set_response_body(std::string(body->begin(), body->end()));
    Bytes out(envelope.ByteSizeLong());
    envelope.SerializeToArray(out.data(), static_cast<int>(out.size()));
    return out;
}

// ================================================================ round trips

// Each built answer encodes to its response type and body; decoded again it prints the
// expected text and serialises to the same bytes.
TEST(DiagnosticsResponses, RoundTripTable) {
    // The factory takes the time so the text prefix can be computed from the same value. A body of
    // nullopt means the encoded response must carry no body field at all.
    struct Row {
        const char* what;
        std::function<std::unique_ptr<RawDiagnosticResponse>(DateTime)> build;
        Int event_id;
        DateTime time;
        int type;
        std::optional<Bytes> body;
        std::string ends_with;
    };
    const Row rows[] = {
        {"hard reset",
         [](DateTime t) {
             // The failure code INCORRECT_LENGTH makes the type 0xC0, the failure code of hard
             // reset, with that code alone as the body.
             return std::make_unique<HardResetResponse>(kNode, 76919929, t, DiagnosticFailureCodes::INCORRECT_LENGTH);
         },
         76919929, make_datetime(2018, 2, 28, 7, 55, 56, 482000), 0xC0, bytes({0x02}),
         "hard_reset FAILURE=INCORRECT_LENGTH"},
        {"network reset",
         [](DateTime t) {
             return std::make_unique<NetworkResetResponse>(kNode, 76920362, t,
                                                           DiagnosticFailureCodes::INCORRECT_LENGTH);
         },
         76920362, make_datetime(2018, 2, 28, 8, 35, 24, 225000), 0xC1, bytes({0x02}),
         "network_reset FAILURE=INCORRECT_LENGTH"},
        {"read parameter",
         [](DateTime t) { return std::make_unique<ReadParameterResponse>(kNode, 76921010, t, 0x10, "beef"); }, 76921010,
         make_datetime(2018, 2, 28, 9, 59, 17, 949000), 0x90, bytes({0x10, 0xBE, 0xEF}),
         "read_parameter SUCCESS param_id=0x10 param_value=***"},  // a network key, read back
        {"write parameter",
         [](DateTime t) { return std::make_unique<WriteParameterResponse>(kNode, 76921995, t, Value(0x21)); }, 76921995,
         make_datetime(2018, 2, 28, 11, 49, 2, 742000), 0x91, bytes({0x21}), "write_parameter SUCCESS param_id=0x21"},
        {"read memory",
         [](DateTime t) {
             // The body is the four-byte address 0F E0 81 F0, the length byte 08, then the eight
             // data bytes given as a hex string.
             return std::make_unique<ReadMemoryResponse>(kNode, 76922674, t, 0x0FE081F0, Value(8),
                                                         Value("c903e75502b31524"));
         },
         76922674, make_datetime(2018, 2, 28, 13, 5, 34, 747000), 0xA0,
         bytes({0x0F, 0xE0, 0x81, 0xF0, 0x08, 0xC9, 0x03, 0xE7, 0x55, 0x02, 0xB3, 0x15, 0x24}),
         "read_memory SUCCESS start_addr=0x0FE081F0 read_length=0x08 read_memory=0xc903e75502b31524"},
        {"write memory",
         [](DateTime t) { return std::make_unique<WriteMemoryResponse>(kNode, 76924561, t, 0x400C0034, 1); }, 76924561,
         make_datetime(2018, 2, 28, 16, 57, 0, 435000), 0xA1, bytes({0x40, 0x0C, 0x00, 0x34, 0x01}),
         "write_memory SUCCESS start_addr=0x400C0034 write_length=0x01"},
        {"clear faults", [](DateTime t) { return std::make_unique<ClearFaultsResponse>(kNode, 76936291, t); }, 76936291,
         make_datetime(2018, 3, 1, 16, 24, 16, 440000), 0xA5, std::nullopt, "clear_faults SUCCESS"},
        {"radio command",
         [](DateTime t) {
             // A failed radio command with address and length sends 40 38 B0 A5, then 05, then the
             // failure code byte 02.
             return std::make_unique<RadioCommandResponse>(kNode, 76936291, t, std::nullopt, 0x4038B0A5, 5,
                                                           DiagnosticFailureCodes::INCORRECT_LENGTH);
         },
         76936291, make_datetime(2018, 3, 1, 16, 24, 16, 440000), 0xE8, bytes({0x40, 0x38, 0xB0, 0xA5, 0x05, 0x02}),
         "radio_command FAILURE=INCORRECT_LENGTH start_addr=0x4038B0A5 write_length=0x05"},
        {"radio reply",
         [](DateTime t) { return std::make_unique<RadioCommandResponse>(kNode, 5, t, "0102030405060708"); }, 5,
         make_datetime(2018, 3, 1), 0xA8, bytes({1, 2, 3, 4, 5, 6, 7, 8}),
         "radio_command SUCCESS radio_response=0102030405060708"},
        {"abort download", [](DateTime t) { return std::make_unique<AbortDownloadResponse>(kNode, 76944320, t); },
         76944320, make_datetime(2018, 3, 2, 9, 24, 51, 311000), 0xB0, std::nullopt, "abort_download SUCCESS"},
        {"prepare for download",
         [](DateTime t) { return std::make_unique<PrepareForDownloadResponse>(kNode, 76943812, t, 833); }, 76943812,
         make_datetime(2018, 3, 2, 8, 16, 53, 6000), 0xB1, bytes({0x03, 0x41}),
         "prepare_for_download SUCCESS no_chunks=833"},
        {"run flash",
         [](DateTime t) {
             // The run-flash failure with no list sends only its failure code byte.
             return std::make_unique<RunFlashResponse>(kNode, 76945187, t, None,
                                                       DiagnosticFailureCodes::DOWNLOAD_NOT_ACTIVE);
         },
         76945187, make_datetime(2018, 3, 2, 11, 15, 44, 908000), 0xF5, bytes({0x05}),
         "run_flash FAILURE=DOWNLOAD_NOT_ACTIVE"},
        {"run flash, chunks missing",
         [](DateTime t) {
             // Each missing chunk id goes out as two bytes after the code 07. 3 becomes 00 03, 17
             // becomes 00 11 and 300 (0x12C) becomes 01 2C.
             return std::make_unique<RunFlashResponse>(kNode, 9, t, Value(List{3, 17, 300}),
                                                       DiagnosticFailureCodes::CHUNKS_MISSING);
         },
         9, make_datetime(2018, 3, 2), 0xF5, bytes({0x07, 0x00, 0x03, 0x00, 0x11, 0x01, 0x2C}),
         "run_flash FAILURE=CHUNKS_MISSING missing_chunks=[3, 17, 300]"},
        {"transfer chunk",
         [](DateTime t) {
             // Data given as a hex string goes out as its bytes, and the printed text shows only
             // the failure.
             return std::make_unique<TransferChunkResponse>(kNode, 11, t, std::nullopt, Value("012C06"),
                                                            DiagnosticFailureCodes::CHUNK_ID_OUT_OF_RANGE);
         },
         11, make_datetime(2018, 3, 2), 0xF3, bytes({0x01, 0x2C, 0x06}),
         "transfer_chunk FAILURE=CHUNK_ID_OUT_OF_RANGE"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto built = row.build(row.time);
        const Bytes wire = built->message_to_binary();
        const auto envelope = parse(wire);
        const auto& sub = envelope->event().diagnostic_response();
        EXPECT_EQ(sub.response_type(), row.type);
        EXPECT_EQ(sub.has_response_body(), row.body.has_value());
        if (row.body) {
            EXPECT_EQ(Bytes(sub.response_body().begin(), sub.response_body().end()), *row.body);
        }
        // The time is printed with microseconds and cut to 23 characters, which leaves
        // milliseconds. For example, 07:55:56.482000 gives 2018-02-28T07:55:56.482.
        const std::string prefix = fmt::format("{} {} 1122334455667788 ", row.event_id,
                                               format_datetime(row.time, "%Y-%m-%dT%H:%M:%S.%f").substr(0, 23));
        EXPECT_EQ(built->str(), prefix + row.ends_with);

        auto received = receive(wire);
        ASSERT_NE(received, nullptr);
        EXPECT_EQ(received->class_name(), built->class_name());
        EXPECT_EQ(received->str(), prefix + row.ends_with);
        // Re-encoding the received response must reproduce the wire bytes exactly.
        EXPECT_EQ(received->message_to_binary(), wire);
    }
}

TEST(DiagnosticsResponses, FaultRecordRoundTrip) {
    const DateTime at = make_datetime(2018, 3, 1, 11, 45, 12, 900000);
    // This is a full fault record built with fault number 0, count 8, a numeric time, address,
    // line, data, firmware "00.10" and type 3.
    ReadFaultsResponse built(kNode, 76933890, at, 0, 8, Value(Int(159142048181)), 0x10310, 496, 100,
                             std::string("00.10"), 3);
    const Bytes wire = built.message_to_binary();
    const auto envelope = parse(wire);
    const auto& sub = envelope->event().diagnostic_response();
    EXPECT_EQ(sub.response_type(), 0xA4);
    EXPECT_EQ(layouts::hexlify_upper(Bytes(sub.response_body().begin(), sub.response_body().end())),
              "0008000000250D9AF1B500010310000001F000000064000A0003");
    EXPECT_EQ(built.str(),
              "76933890 2018-03-01T11:45:12.900 1122334455667788 read_fault SUCCESS fault_number=00 "
              "fault_count=08 fault_time=159142048181 fault_addr=00010310 fault_line=1F0 "
              "fault_data=00000064 firmware_version=00.10 fault_type=03");

    auto received = receive(wire);
    auto& r = dynamic_cast<ReadFaultsResponse&>(*received);
    // The count is read back as 7 and the time as a date, yet the re-encoded bytes below still
    // equal the sent ones.
    EXPECT_EQ(r.fault_count, 7);
    EXPECT_EQ(r.fault_time, Value(make_datetime(2018, 1, 16, 22, 7, 28, 181000)));
    EXPECT_EQ(r.str(),
              "76933890 2018-03-01T11:45:12.900 1122334455667788 read_fault SUCCESS fault_number=00 "
              "fault_count=07 fault_time=2018-01-16 22:07:28.181000 fault_addr=00010310 fault_line=1F0 "
              "fault_data=00000064 firmware_version=00.10 fault_type=03");
    EXPECT_EQ(received->message_to_binary(), wire);

    // A failed fault read carries only its fault number and failure code. Once received, the other
    // fields stay unset and the text shows only the failure.
    ReadFaultsResponse failed(kNode, 1, at, 2, std::nullopt, None, std::nullopt, std::nullopt, std::nullopt, None,
                              std::nullopt, DiagnosticFailureCodes::INCORRECT_LENGTH);
    auto failed_back = receive(failed.message_to_binary());
    auto& f = dynamic_cast<ReadFaultsResponse&>(*failed_back);
    EXPECT_EQ(f.fault_number, 2);
    EXPECT_EQ(f.fault_count, std::nullopt);
    EXPECT_EQ(f.str(), "1 2018-03-01T11:45:12.900 1122334455667788 read_fault FAILURE=INCORRECT_LENGTH");

    // The firmware version is kept as the string given, suffix included.
    EXPECT_EQ(ReadFaultsResponse(kNode, 1, at, 0, 8, Value(Int(0)), 1, 1, 1, std::string("01.02-3"), 1)
                  .firmware_version->str(),
              "01.02-3");
    // Giving every field but the time makes construction raise ValueError. Built with only number
    // and count, the response constructs, but printing raises ValueError.
    EXPECT_THROW(ReadFaultsResponse(kNode, 1, at, 0, 8, None, 1, 1, 1, std::string("1"), 1), ValueError);
    ReadFaultsResponse incomplete(kNode, 1, at, 0, 8);
    EXPECT_EQ(error_text<ValueError>([&] { incomplete.str(); }),
              "Not all values have been set please check documentation");
}

// ================================================================ outcomes and failure codes

TEST(DiagnosticsResponses, StatusOnlyResponses) {
    // A hard-reset response has no valid success form. Both encoding and printing raise
    // ResponseFailureException.
    HardResetResponse success(kNode, 1);
    EXPECT_EQ(error_text<ResponseFailureException>([&] { success.message_to_binary(); }),
              "Only failure code responses are valid messages");
    EXPECT_THROW(success.str(), ResponseFailureException);

    // The network-reset success type 0x81 goes out with no body, even though response_body was
    // set.
    NetworkResetResponse network(kNode, 1);
    network.response_body = Value("AB");
    const auto envelope = parse(network.message_to_binary());
    const auto& sub = envelope->event().diagnostic_response();
    EXPECT_EQ(sub.response_type(), 0x81);
    EXPECT_FALSE(sub.has_response_body());
    NetworkResetResponse not_implemented(kNode, 1, None, DiagnosticFailureCodes::NOT_IMPLEMENTED);
    // NOT_IMPLEMENTED is sent as the single byte FF.
    EXPECT_EQ(parse(not_implemented.message_to_binary())->event().diagnostic_response().response_body(), "\xFF");

    // Each class has its own set of failure codes. Clear faults refuses NOT_IMPLEMENTED and
    // DOWNLOAD_NOT_ACTIVE, abort download takes DOWNLOAD_NOT_ACTIVE, and hard reset refuses
    // SYSTEM_BUSY.
    EXPECT_THROW(ClearFaultsResponse(kNode, 1, None, DiagnosticFailureCodes::NOT_IMPLEMENTED), KvxException);
    EXPECT_THROW(ClearFaultsResponse(kNode, 1, None, DiagnosticFailureCodes::DOWNLOAD_NOT_ACTIVE), KvxException);
    EXPECT_NO_THROW(AbortDownloadResponse(kNode, 1, None, DiagnosticFailureCodes::DOWNLOAD_NOT_ACTIVE));
    EXPECT_THROW(HardResetResponse(kNode, 1, None, DiagnosticFailureCodes::SYSTEM_BUSY), KvxException);

    // Received failures are judged by their first byte.
    auto aborted = receive(event_wire(0xF0, bytes({0x05, 0x09})));
    EXPECT_EQ(aborted->response_success, false);
    // A first byte that is no known code raises FailureCodeException with the number in decimal.
    EXPECT_EQ(error_text<FailureCodeException>([] { receive(event_wire(0xF0, bytes({0x07}))); }),
              "Unsupported failure error code: 7");
    // A received success ignores its body.
    auto cleared = receive(event_wire(0xA5, bytes({0x01, 0x02})));
    EXPECT_EQ(cleared->response_success, true);
}

TEST(DiagnosticsResponses, ParameterAndMemoryFields) {
    // A failed write-parameter response keeps its id through the round trip, with response_success
    // false.
    auto busy = receive(
        WriteParameterResponse(kNode, 1, None, Value("0x21"), DiagnosticFailureCodes::SYSTEM_BUSY).message_to_binary());
    auto& w = dynamic_cast<WriteParameterResponse&>(*busy);
    EXPECT_EQ(w.param_id(), 0x21);
    EXPECT_EQ(w.response_success, false);
    // The id accepts the same forms as the requests: "0x21", the decimal string "33" and the
    // integer 33 all give 33.
    for (const Value& id : {Value("0x21"), Value("33"), Value(33)})
        EXPECT_EQ(WriteParameterResponse(kNode, 1, None, id).param_id(), 33);
    EXPECT_THROW(WriteParameterResponse(kNode, 1, None, Value(1.5)), TypeError);
    // A read-parameter response given the failure code SYSTEM_BUSY, with an id and no value, is
    // refused with KvxException when built.
    EXPECT_THROW(ReadParameterResponse(kNode, 1, None, 0x21, std::nullopt, DiagnosticFailureCodes::SYSTEM_BUSY),
                 KvxException);
    // With no id, encoding a read-parameter response raises the generic "Not all values"
    // ValueError.
    ReadParameterResponse no_id(kNode, 1);
    EXPECT_EQ(error_text<ValueError>([&] { no_id.message_to_binary(); }),
              "Not all values have been set please check documentation");
    // Everything after the id is the failure code: 01 02 is 258, no code of the class.
    // (After a key's id the bytes are a key, and are not quoted.)
    EXPECT_EQ(error_text<FailureCodeException>([] {
                  // The id 0x24 is followed by 01 02, which is read as the failure code 0x0102 =
                  // 258.
                  receive(event_wire(0xD0, bytes({0x24, 0x01, 0x02})));
              }),
              "Unsupported failure error code: 258");

    // The setter stops at 44 bytes and keeps 44 after refusing 45. A received length byte 0x2D
    // (45) is still accepted.
    ReadMemoryResponse limit(kNode, 1, None, 0, Value(44));
    EXPECT_EQ(error_text<ValueError>([&] { limit.set_read_length(Value(45)); }),
              "The maximum number of bytes read from the controller is limited to 44 bytes due to the limitation "
              "of the uplink message length.");
    EXPECT_EQ(limit.read_length(), 44);
    auto long_read = receive(event_wire(0xA0, bytes({0, 0, 0, 0, 0x2D})));
    EXPECT_EQ(dynamic_cast<ReadMemoryResponse&>(*long_read).read_length(), 45);
    // Integer data 255 with length 1 is read back as the hex string "FF". The integer 0xABC with
    // length 1 raises ValueError at encoding.
    EXPECT_EQ(ReadMemoryResponse(kNode, 1, None, 0, Value(1), Value(255)).read_memory(), "FF");
    EXPECT_THROW(ReadMemoryResponse(kNode, 1, None, 0, Value(1), Value(0xABC)).message_to_binary(), ValueError);

    // A failed write-memory response that carries a write length raises ValueError at encoding.
    // With the length reset, it encodes and comes back with the address only.
    WriteMemoryResponse with_length(kNode, 1, None, 0x400C0034, 1, DiagnosticFailureCodes::INVALID_ADDRESS);
    EXPECT_THROW(with_length.message_to_binary(), ValueError);
    with_length.write_length.reset();
    auto back = receive(with_length.message_to_binary());
    auto& wm = dynamic_cast<WriteMemoryResponse&>(*back);
    EXPECT_EQ(wm.start_addr, 0x400C0034);
    EXPECT_EQ(wm.write_length, std::nullopt);
}

// The body a run-flash response sends goes with its list: a list cleared takes its body
// along, whatever the failure code becomes.
TEST(DiagnosticsResponses, AClearedListTakesItsBodyAlong) {
    RunFlashResponse flash(kNode, 9, make_datetime(2018, 3, 2), Value(List{3, 17, 300}),
                           DiagnosticFailureCodes::CHUNKS_MISSING);
    // The response is encoded first so that the body has been written once before the changes
    // below.
    flash.encode_message();
    const auto body = [&] {
        const std::string& raw = flash.message().event().diagnostic_response().response_body();
        return Bytes(raw.begin(), raw.end());
    };
    EXPECT_EQ(body(), bytes({0x07, 0x00, 0x03, 0x00, 0x11, 0x01, 0x2C}));
    // Clearing the list and then setting IMAGE_CORRUPT leaves a body of that code's byte alone. No
    // stale chunk ids remain from the first encoding.
    flash.set_missing_chunks(None);
    flash.set_failure_code(DiagnosticFailureCodes::IMAGE_CORRUPT);
    EXPECT_EQ(flash.str(), "9 2018-03-02T00:00:00.000 1122334455667788 run_flash FAILURE=IMAGE_CORRUPT");
    EXPECT_EQ(body(), bytes({0x08}));  // the new code alone
    // With no failure code, the response encodes as the success type 0xB5 with no body.
    flash.set_failure_code(std::nullopt);
    flash.encode_message();
    EXPECT_FALSE(flash.message().event().diagnostic_response().has_response_body());
    EXPECT_EQ(flash.message().event().diagnostic_response().response_type(), 0xB5);
}

TEST(DiagnosticsResponses, MissingChunks) {
    RunFlashResponse flash(kNode, 1);
    // 36 ids are the most accepted, and an empty list is refused as well. After both refusals the
    // list of 36 is still in place.
    flash.set_missing_chunks(std::vector<Int>(36, 1));
    EXPECT_EQ(error_text<ValueError>([&] { flash.set_missing_chunks(std::vector<Int>(37, 1)); }),
              "Error number of chunks is invalid, 37");
    EXPECT_EQ(error_text<ValueError>([&] { flash.set_missing_chunks(Value(List{})); }),
              "Error number of chunks is invalid, 0");
    EXPECT_EQ(flash.missing_chunks()->size(), 36u);
    // A single integer is not a list and raises TypeError. None clears the list.
    EXPECT_EQ(error_text<TypeError>([&] { flash.set_missing_chunks(Value(5)); }),
              "Missing chunks needs to be a list of integers");
    flash.set_missing_chunks(None);
    EXPECT_EQ(flash.missing_chunks(), std::nullopt);

    // A single byte after the code 07 holds no two-byte id, so the list stays unset. In 07 01 2C
    // 05, the 01 2C gives 300 and the lone 05 gives 5.
    auto two = receive(event_wire(0xF5, bytes({0x07, 0x00})));
    EXPECT_EQ(dynamic_cast<RunFlashResponse&>(*two).missing_chunks(), std::nullopt);
    auto four = receive(event_wire(0xF5, bytes({0x07, 0x01, 0x2C, 0x05})));
    EXPECT_EQ(dynamic_cast<RunFlashResponse&>(*four).missing_chunks(), (std::vector<Int>{300, 5}));
    // More than 36 ids in a received body are refused like a set list.
    Bytes many{0x07};
    // The body is code 07 plus 74 bytes, which is 37 two-byte ids, one over the limit.
    many.resize(1 + 2 * 37, 0x01);
    EXPECT_THROW(receive(event_wire(0xF5, many)), ValueError);
}

// ================================================================ registry

TEST(DiagnosticsRegistries, EveryRequestFindsItsResponses) {
    // Thirteen request classes and twenty-six response classes are registered, one response class
    // for each request class reached by two codes.
    EXPECT_EQ(GetDiagRequestClass.size(), 13u);
    EXPECT_EQ(GetDiagResponseClass.size(), 26u);
    // diagnostics_requests and diagnostics_responses are parallel lists, and entry i of one
    // matches entry i of the other.
    for (std::size_t i = 0; i < diagnostics_requests.size(); ++i) {
        const DiagRequestClass* request = diagnostics_requests[i];
        SCOPED_TRACE(request->name);
        const int code = to_int(request->RequestType);
        EXPECT_EQ(GetDiagRequestClass(code), request);
        // For a code below 0x40, OR-ing in 0x80 or 0xC0 equals adding it. So the success code is
        // code + 0x80 and the failure code is code + 0xC0, and both lead to the same class.
        const DiagResponseClass* response = GetDiagResponseClass(code | 0x80);
        ASSERT_NE(response, nullptr);
        EXPECT_EQ(GetDiagResponseClass(code | 0xC0), response);
        EXPECT_EQ(response, diagnostics_responses[i]);
        EXPECT_EQ(response->TypeDesc, request->RequestType);
        EXPECT_EQ(std::string(response->name), std::string(request->name) + "Response");
        EXPECT_EQ(response->ResponseType.success, code + 0x80);
        EXPECT_EQ(response->ResponseType.failure, code + 0xC0);
        // A request code is no response code and the other way round.
        EXPECT_EQ(GetDiagResponseClass(code), nullptr);
        EXPECT_EQ(GetDiagRequestClass(code | 0x80), nullptr);
    }
    EXPECT_EQ(GetDiagRequestClass(0x10)->name, "ReadParameter");
    EXPECT_EQ(GetDiagRequestClass(DiagnosticRequestTypes::READ_FAULT), GetDiagRequestClass(0x24));
    // Unregistered, negative, over-255 and very large codes all return null rather than wrapping
    // into a valid one.
    for (Int code : {Int(0x02), Int(0x80), Int(0x29), Int(-1), Int(256), Int(1) << 70})
        EXPECT_EQ(GetDiagRequestClass(code), nullptr);
    // 0xA2 returns null because 0x22 is not a request code. The enum constant
    // DiagnosticReadFault::FAILURE resolves just like an integer code.
    EXPECT_EQ(GetDiagResponseClass(0xA2), nullptr);
    EXPECT_EQ(GetDiagResponseClass(0xF5)->name, "RunFlashResponse");
    EXPECT_EQ(GetDiagResponseClass(DiagnosticReadFault::FAILURE)->name, "ReadFaultsResponse");
}

TEST(DiagnosticsRegistries, ExportListAndLogger) {
    EXPECT_EQ(responses_logger().name(), "korrivan.krv3_diagnostics.diagnostics_responses");
    // The export list holds the 13 request names in registry order, followed by the 13 response
    // names.
    const std::vector<std::string> names(package_exports().begin(), package_exports().end());
    ASSERT_EQ(names.size(), 26u);
    EXPECT_EQ(names.front(), "HardReset");
    EXPECT_EQ(names[12], "RunFlash");
    EXPECT_EQ(names[13], "HardResetResponse");
    EXPECT_EQ(names.back(), "RunFlashResponse");
}

// Every class of both registries, fed bodies of every length up to 80 with varied bytes
// (and no body): decoding ends in the object or in one of the library's errors.
TEST(DiagnosticsRegistries, ArbitraryBodiesEndInTheLibrarysErrors) {
    // A fixed-seed linear congruential generator makes the byte patterns the same on every run.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };
    // Round 0 feeds zero bytes, and rounds 1 to 3 feed the generator's bytes.
    for (int round = 0; round < 4; ++round) {
        for (std::size_t size = 0; size <= 81; ++size) {
            std::optional<Bytes> body;
            // Size 81 stands for no body field at all, so each class also meets an absent body.
            if (size <= 80) {
                body.emplace(size);
                for (auto& b : *body) b = round == 0 ? 0 : next();
            }
            // Every response class is tried under both its success and failure codes.
            for (const DiagResponseClass* cls : diagnostics_responses) {
                for (int code : {cls->ResponseType.success, cls->ResponseType.failure}) {
                    try {
                        receive(event_wire(code, body));
                    } catch (const Exception&) {
                    }
                }
            }
            // Request classes are fed the same bodies with a broadcast target. TransferChunk, for
            // one, refuses some targets.
            for (const DiagRequestClass* cls : diagnostics_requests) {
                RawProtoBuffHostMessage envelope;
                auto* command = envelope.mutable_command();
                command->set_target_type(pb::Command_TargetType_BROADCAST);
                auto* request = command->mutable_diagnostic_request();
                request->set_request_type(static_cast<pb::CommandDiagnosticRequest_Type>(to_int(cls->RequestType)));
                if (body) request->set_request_body(std::string(body->begin(), body->end()));
                // Only the library's Exception is caught, so any other exception escaping decode
                // fails the test.
                try {
                    cls->build(std::make_shared<RawProtoBuffHostMessage>(envelope))->decode_message();
                } catch (const Exception&) {
                }
            }
        }
    }
}

// ================================================================ hostile bodies

// Received events whose body is absent or too short raise ValueError; none reads out of bounds.
TEST(DiagnosticsResponses, ShortEmptyAndAbsentBodiesRaise) {
    // Each row pairs a response code with a body that is absent or too short for its fields, and
    // every row must raise ValueError.
    const struct {
        int type;
        std::optional<Bytes> body;
    } rows[] = {
        {0xC0, std::nullopt},
        {0xC0, Bytes{}},
        {0xC1, Bytes{}},
        {0xE5, std::nullopt},
        {0xF0, Bytes{}},
        {0x90, std::nullopt},
        {0x90, Bytes{}},
        {0xD0, bytes({0x21})},
        {0xD1, bytes({0x21})},
        {0x91, Bytes{}},
        {0xA0, bytes({1, 2, 3, 4})},
        {0xE0, bytes({1, 2, 3, 4, 5})},
        {0xA1, bytes({1, 2, 3, 4})},
        {0xE1, bytes({1, 2, 3, 4})},
        {0xA4, Bytes(25, 0)},
        {0xE4, bytes({2})},
        {0xA8, std::nullopt},
        {0xE8, bytes({1, 2, 3, 4, 5})},
        {0xB1, Bytes{}},
        {0xF1, std::nullopt},
        {0xB3, bytes({1})},
        {0xF3, bytes({1, 0x2C})},
        {0xF5, Bytes{}},
        {0xF5, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        // 999 marks an absent body in the trace, to tell it apart from an empty one.
        SCOPED_TRACE(row.body ? row.body->size() : 999);
        EXPECT_THROW(receive(event_wire(row.type, row.body)), ValueError);
    }
    // What the layouts let through.
    EXPECT_NO_THROW(receive(event_wire(0xA8, Bytes{})));
    EXPECT_NO_THROW(receive(event_wire(0xB5, std::nullopt)));
    EXPECT_NO_THROW(receive(event_wire(0xA0, bytes({1, 2, 3, 4, 5}))));
}

}  // namespace
}  // namespace korrivan::krv3_diagnostics
