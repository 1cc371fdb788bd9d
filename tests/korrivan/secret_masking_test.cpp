// Keys and passwords never show in a text form, a log line or an error text: not when
// built, not when received, not from a frame whose CRC fails or whose payload does not
// parse, not from a frame cut between chunks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "korrivan/krv3_binary.hpp"
#include "korrivan/krv3_commands.hpp"
#include "korrivan/krv3_diagnostics/krv3_diagnostics.hpp"
#include "korrivan/krv3_parameters/krv3_parameters.hpp"
#include "korrivan/protobuf_tools.hpp"
#include "log_capture.hpp"
#include "test_helpers.hpp"

namespace korrivan {
namespace {

using korrivan::testing::bytes;
using korrivan::testing::LogCapture;

Bytes ascii(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes from_hex(std::string_view hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// Every form a secret's bytes could take in a line: hexadecimal digits either case, the
// byte-string text form, the protobuf text form's octal escapes and, up to 8 bytes, the
// number they make in decimal (a failure code read from the body); for a long secret also
// each half, so that a bit flipped in one half still leaves the other to find.
std::vector<std::string> secret_forms(const Bytes& secret) {
    std::vector<std::string> out;
    auto add = [&](std::span<const uint8_t> part) {
        std::string lower, upper, octal;
        uint64_t number = 0;
        for (uint8_t b : part) {
            lower += fmt::format("{:02x}", b);
            upper += fmt::format("{:02X}", b);
            octal += fmt::format("\\{:03o}", b);
            number = number << 8 | b;
        }
        const std::string escaped = bytes_repr(part);
        for (const std::string& form : {lower, upper, escaped.substr(2, escaped.size() - 3), octal}) out.push_back(form);
        if (part.size() >= 2 && part.size() <= 8) out.push_back(std::to_string(number));
    };
    add(secret);
    if (secret.size() >= 8) {
        add(std::span(secret).first(secret.size() / 2));
        add(std::span(secret).subspan(secret.size() / 2));
    }
    return out;
}

const std::string kJoinKey = "A1B2C3D4E5F6978899AABBCCDDEEF192";
const std::string kLicence = "5A6B7C8D9E0F1A2B";
const std::string kVistoriumPassword = "4D7950617373";  // "MyPass"
const std::string kApnPassword = "617069736563726574";  // "apisecret"
const std::string kCustomerKey = "C0FFEE0123456789ABCDEF0123456789";
const std::string kLoginPassword = "Vault-Pa55word!";

// A message that holds a secret, and the secret's bytes as they travel.
template <class Message>
struct Case {
    std::string name;
    std::function<std::unique_ptr<Message>()> make;
    Bytes secret;
};

using krv3_diagnostics::DiagnosticRequest;
using krv3_diagnostics::ReadParameterResponse;
using krv3_diagnostics::WriteParameter;
using krv3_parameters::WriteDiagnosticRequest;
using krv3_parameters::WriteJoinKey;
using krv3_parameters::WriteNetworkID;

const std::vector<Case<HostMessage>>& host_cases() {
    static const std::vector<Case<HostMessage>> cases = {
        {"join key", [] { return std::make_unique<WriteJoinKey>(TargetType::gateway, None, kJoinKey); }, from_hex(kJoinKey)},
        {"network key", [] { return std::make_unique<WriteNetworkID>(TargetType::unicast, Value(Int(5)), Value(Int(3)), "BEEF"); },
         bytes({0xBE, 0xEF})},
        {"join key by hand", [] { return std::make_unique<WriteParameter>(TargetType::gateway, None, "21 " + kJoinKey); },
         from_hex(kJoinKey)},
        {"licence key", [] { return std::make_unique<WriteParameter>(TargetType::gateway, None, "25" + kLicence); },
         from_hex(kLicence)},
        {"Vistorium password", [] { return std::make_unique<WriteParameter>(TargetType::gateway, None, "30" + kVistoriumPassword); },
         from_hex(kVistoriumPassword)},
        {"APN password", [] { return std::make_unique<WriteParameter>(TargetType::gateway, None, "35" + kApnPassword); },
         from_hex(kApnPassword)},
        {"write base", [] { return std::make_unique<WriteDiagnosticRequest>(TargetType::unicast, Value(Int(7)), None, "21" + kJoinKey); },
         from_hex(kJoinKey)},
        {"open request", [] {
             return std::make_unique<DiagnosticRequest>(TargetType::gateway, None, DiagnosticRequestTypes::WRITE_PARAMETER, "21" + kJoinKey);
         }, from_hex(kJoinKey)},
        {"customer key", [] {
             return std::make_unique<SetNetworkConfiguration>(TargetType::unicast, Value(Int(9)), kCustomerKey, Value(Int(0x1234)));
         }, ascii(kCustomerKey)},
    };
    return cases;
}

const std::vector<Case<GatewayMessage>>& gateway_cases() {
    static const Value kNode(Int(0x0011223344556677));
    static const std::vector<Case<GatewayMessage>> cases = {
        {"login password", [] { return std::make_unique<GatewayLogin>(kNode, ascii(kLoginPassword)); }, ascii(kLoginPassword)},
        {"join key read back", [] {
             return std::make_unique<ReadParameterResponse>(kNode, Int(4), None, Int(0x21), kJoinKey);
         }, from_hex(kJoinKey)},
        {"network key read back", [] {
             return std::make_unique<ReadParameterResponse>(kNode, Int(4), None, Int(0x13), std::string("BEEF"));
         }, bytes({0xBE, 0xEF})},
        {"APN password read back", [] {
             return std::make_unique<ReadParameterResponse>(kNode, Int(4), None, Int(0x35), kApnPassword);
         }, from_hex(kApnPassword)},
    };
    return cases;
}

template <class Message> struct StreamOf;
template <> struct StreamOf<HostMessage> { using type = KRv3HostStream; };
template <> struct StreamOf<GatewayMessage> { using type = KRv3GatewayStream; };

// What a run showed: log lines of the framing module and the texts of objects and errors.
struct Shown {
    LogCapture log{"korrivan.krv3_binary"};
    std::vector<std::string> texts;

    template <class F>
    void text_of_error(F&& f) {
        try {
            f();
        } catch (const KVXBinaryException& e) {
            texts.push_back(e.what());
            for (const std::string& value : e.values()) texts.push_back(value);
        } catch (const Exception& e) {
            texts.push_back(e.what());
        }
    }
    template <class Object>
    void text_of(Object& object) {
        texts.push_back(object.str());
        texts.push_back(object.message_to_string());
    }

    void expect_none_of(const Bytes& secret, const std::string& name) {
        std::vector<std::string> all = log.lines();
        all.insert(all.end(), texts.begin(), texts.end());
        for (const std::string& form : secret_forms(secret))
            for (const std::string& line : all) EXPECT_EQ(line.find(form), std::string::npos) << name << ": " << form << " in: " << line;
    }
};

// The payload's frame body (payload and CRC) as one frame.
Bytes frame_of(const KRv3BinaryData& codec, const Bytes& body) { return codec._encode_hdlc(body); }

template <class Message>
void built_and_intact(const Case<Message>& c) {
    SCOPED_TRACE(c.name);
    Shown shown;
    auto message = c.make();
    shown.text_of(*message);
    KRv3BinaryData codec;
    typename StreamOf<Message>::type stream;
    Bytes sent = codec.encode(*message);
    const Bytes again = stream.encode(*message);
    sent.insert(sent.end(), again.begin(), again.end());

    // Received in pieces, so that parts of the frames wait between chunks.
    typename StreamOf<Message>::type receiver;
    std::size_t objects = 0;
    for (std::size_t at = 0; at < sent.size(); at += 5) {
        for (auto& object : receiver.decode(std::span(sent).subspan(at, std::min<std::size_t>(5, sent.size() - at)))) {
            shown.text_of(*object);
            ++objects;
        }
    }
    EXPECT_EQ(objects, 2u);
    // The bare frame layer reads it too.
    KRv3BinaryData frames;
    for (const Bytes& body : frames._decode_hdlc(sent)) frames._decode_crc(body);
    EXPECT_FALSE(shown.log.lines_starting("debug Decode:stored:").empty());
    shown.expect_none_of(c.secret, c.name);
}

TEST(SecretMasking, BuiltAndIntactFramesShowNoSecret) {
    for (const auto& c : host_cases()) built_and_intact(c);
    for (const auto& c : gateway_cases()) built_and_intact(c);
}

// A frame whose CRC fails may have a bit flipped anywhere: in the key, or in the request
// type or parameter id that would tell that it holds a key. None of its bytes is quoted.
template <class Message>
void broken_crc(const Case<Message>& c) {
    SCOPED_TRACE(c.name);
    Shown shown;
    const Bytes payload = c.make()->message_to_binary();
    KRv3BinaryData codec;
    const Bytes body = codec._encode_crc(payload);
    std::size_t warnings = 0;
    for (std::size_t bit = 0; bit < 8 * body.size(); ++bit) {
        Bytes flipped = body;
        flipped[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        const Bytes frame = frame_of(codec, flipped);
        typename StreamOf<Message>::type stream;
        EXPECT_THROW(stream.decode(frame), DecodeCRCFailure);
        shown.text_of_error([&] { stream.decode(frame); });
        typename StreamOf<Message>::type two_step;
        EXPECT_TRUE(two_step._decode_from_hdlc(frame).empty());
        ++warnings;
        shown.text_of_error([&] { codec._decode_crc(flipped); });
    }
    EXPECT_EQ(shown.log.lines_starting("warning Messages: ").size(), warnings);
    shown.expect_none_of(c.secret, c.name);
}

TEST(SecretMasking, FramesWithABrokenCrcShowNoSecret) {
    for (const auto& c : host_cases()) broken_crc(c);
    for (const auto& c : gateway_cases()) broken_crc(c);
}

// An intact frame whose payload does not parse: the key write with a byte that no field
// starts with after it, and the key write cut short inside the key.
template <class Message>
void unparsable(const Case<Message>& c) {
    SCOPED_TRACE(c.name);
    Shown shown;
    const Bytes payload = c.make()->message_to_binary();
    Bytes trailing = payload;
    trailing.push_back(0xFF);
    const Bytes cut(payload.begin(), payload.end() - 1);
    KRv3BinaryData codec;
    for (const Bytes& bad : {trailing, cut}) {
        const Bytes frame = codec._encode_to_hdlc(bad);
        typename StreamOf<Message>::type stream;
        shown.text_of_error([&] { stream.decode(frame); });
        typename StreamOf<Message>::type file_like;
        shown.text_of_error([&] { file_like._decode_from_protobuf(file_like._decode_from_hdlc(frame)); });
        shown.text_of_error([&] { codec._decode_crc(codec._encode_crc(bad)); });
    }
    EXPECT_FALSE(shown.log.lines_starting("debug Decode packet: ").empty());
    shown.expect_none_of(c.secret, c.name);
}

TEST(SecretMasking, PayloadsThatDoNotParseShowNoSecret) {
    for (const auto& c : host_cases()) unparsable(c);
    for (const auto& c : gateway_cases()) unparsable(c);
}

// A received read-back whose decoding fails quotes neither the envelope's body nor the
// payload's bytes.
TEST(SecretMasking, DecodeFailureTextsShowNoSecret) {
    ReadParameterResponse response(Value(Int(1)), Int(4), None, Int(0x21), kJoinKey);
    response.encode_message();
    RawProtoBuffGatewayMessage envelope = response.message();
    envelope.mutable_event()->set_time(UINT64_MAX);  // past the last date-time
    const Bytes payload = serialize_checked(envelope);
    Shown shown;
    KRv3GatewayStream stream;
    EXPECT_THROW(stream.decode(stream._encode_to_hdlc(payload)), DecodeMessageFailure);
    shown.text_of_error([&] { stream.decode(stream._encode_to_hdlc(payload)); });
    ASSERT_EQ(shown.texts.size(), 4u);
    EXPECT_EQ(shown.texts.back(), "***");
    shown.expect_none_of(from_hex(kJoinKey), "read back, time out of range");
}

TEST(SecretMasking, TextFormsNameTheSecretButNotItsValue) {
    struct Row { std::function<std::string()> text; std::string expected; };
    const Row rows[] = {
        {[] { return WriteParameter(TargetType::gateway, None, "25" + kLicence).str(); },
         "WriteParameter target_type=gateway write_parameter=0x25***"},
        {[] { return WriteParameter(TargetType::gateway, None, "30" + kVistoriumPassword).str(); },
         "WriteParameter target_type=gateway write_parameter=0x30***"},
        {[] { return WriteParameter(TargetType::gateway, None, "35" + kApnPassword).str(); },
         "WriteParameter target_type=gateway write_parameter=0x35***"},
        // Other parameters show their value.
        {[] { return WriteParameter(TargetType::gateway, None, "3300").str(); },
         "WriteParameter target_type=gateway write_parameter=0x3300"},
        {[] { return DiagnosticRequest(TargetType::gateway, None, DiagnosticRequestTypes::WRITE_PARAMETER, "30" + kVistoriumPassword).str(); },
         "DiagnosticRequest target_type=gateway request_type=17 request_body=***"},
        {[] {
             KRv3BinaryData codec;
             WriteJoinKey sent(TargetType::gateway, None, kJoinKey);
             return KRv3HostStream().decode(codec.encode(sent)).at(0)->str();
         },
         "WriteParameter target_type=gateway write_parameter=0x21***"},
        {[] {
             const std::string text = ReadParameterResponse(Value(Int(1)), Int(4), None, Int(0x21), kJoinKey).str();
             return text.substr(text.find(" read_parameter"));
         },
         " read_parameter SUCCESS param_id=0x21 param_value=***"},
        {[] {
             ReadParameterResponse sent(Value(Int(1)), Int(4), None, Int(0x12), std::string("BEEF"));
             const std::string text = KRv3GatewayStream().decode(KRv3BinaryData().encode(sent)).at(0)->str();
             return text.substr(text.find(" read_parameter"));
         },
         " read_parameter SUCCESS param_id=0x12 param_value=***"},
        {[] {
             const std::string text = ReadParameterResponse(Value(Int(1)), Int(4), None, Int(0x33), std::string("6170")).str();
             return text.substr(text.find(" read_parameter"));
         },
         " read_parameter SUCCESS param_id=0x33 param_value=6170"},
    };
    for (const auto& r : rows) EXPECT_EQ(r.text(), r.expected);
}

// Which bodies hold a secret: the parameter written or read back decides, and a body whose
// type is unknown counts as a write.
TEST(SecretMasking, WhichBodiesHoldASecret) {
    struct Row { int type; Bytes body; bool secret; };
    const Row requests[] = {
        {pb::CommandDiagnosticRequest::WRITE_PARAMETER, bytes({0x21, 0x01, 0x02}), true},
        {pb::CommandDiagnosticRequest::WRITE_PARAMETER, bytes({0x10, 0xBE, 0xEF}), true},
        {pb::CommandDiagnosticRequest::WRITE_PARAMETER, bytes({0x17, 0xBE, 0xEF}), true},
        {pb::CommandDiagnosticRequest::WRITE_PARAMETER, bytes({0x25, 0x01}), true},
        {pb::CommandDiagnosticRequest::WRITE_PARAMETER, bytes({0x30, 0x41}), true},
        {pb::CommandDiagnosticRequest::WRITE_PARAMETER, bytes({0x35, 0x41}), true},
        {-1, bytes({0x21, 0x01}), true},
        {pb::CommandDiagnosticRequest::WRITE_PARAMETER, bytes({0x21}), false},  // the id alone
        {pb::CommandDiagnosticRequest::WRITE_PARAMETER, bytes({0x18, 0x00, 0x3C}), false},
        {pb::CommandDiagnosticRequest::WRITE_PARAMETER, bytes({0x33, 0x41}), false},
        {pb::CommandDiagnosticRequest::READ_PARAMETER, bytes({0x21}), false},
        // A read holds the id alone: more after a key's id is a key under the wrong type.
        {pb::CommandDiagnosticRequest::READ_PARAMETER, bytes({0x21, 0x00}), true},
        {pb::CommandDiagnosticRequest::NETWORK_RESET, bytes({0x21, 0x01, 0x02}), true},
        {pb::CommandDiagnosticRequest::PREPARE_FOR_DOWNLOAD, bytes({0x21, 0x01, 0x02}), true},
        // Layouts whose first byte is an address or a count keep their texts.
        {pb::CommandDiagnosticRequest::PREPARE_FOR_DOWNLOAD, bytes({0x10, 0x05}), false},
        {pb::CommandDiagnosticRequest::READ_MEMORY, bytes({0x10, 0x00, 0x10, 0x00, 0x04}), false},
        {pb::CommandDiagnosticRequest::WRITE_MEMORY, bytes({0x21, 0x00}), false},
        {pb::CommandDiagnosticRequest::TRANSFER_CHUNK, bytes({0x21, 0x00, 0x01}), false},
    };
    for (const auto& r : requests) {
        SCOPED_TRACE(::testing::PrintToString(r.body));
        RawProtoBuffHostMessage host;
        auto* request = host.mutable_command()->mutable_diagnostic_request();
        if (r.type >= 0) request->set_request_type(static_cast<pb::CommandDiagnosticRequest_Type>(r.type));
        request->set_request_body(r.body.data(), r.body.size());
        EXPECT_EQ(carries_secret(host), r.secret);
        EXPECT_EQ(one_line_text(host).find("request_body: \"***\"") != std::string::npos, r.secret) << one_line_text(host);
    }
    const Row responses[] = {
        {pb::EventDiagnosticResponse::READ_PARAMETER_SUCCESS, bytes({0x21, 0x01, 0x02}), true},
        {pb::EventDiagnosticResponse::READ_PARAMETER_SUCCESS, bytes({0x12, 0xBE, 0xEF}), true},
        {-1, bytes({0x30, 0x41}), true},
        {pb::EventDiagnosticResponse::READ_PARAMETER_SUCCESS, bytes({0x20, 0x01, 0x02}), false},
        {pb::EventDiagnosticResponse::READ_PARAMETER_FAILURE, bytes({0x21, 0x00}), false},  // id and code
        {pb::EventDiagnosticResponse::READ_PARAMETER_FAILURE, bytes({0x21, 0x01, 0x02}), true},
        {pb::EventDiagnosticResponse::WRITE_PARAMETER_SUCCESS, bytes({0x21}), false},
        {pb::EventDiagnosticResponse::WRITE_PARAMETER_SUCCESS, bytes({0x21, 0x00}), true},
        {pb::EventDiagnosticResponse::HARD_RESET_SUCCESS, bytes({0x21, 0x01, 0x02}), true},
        {pb::EventDiagnosticResponse::READ_MEMORY_SUCCESS, bytes({0x21, 0x00, 0x00, 0x00, 0x01, 0xAA}), false},
    };
    for (const auto& r : responses) {
        SCOPED_TRACE(::testing::PrintToString(r.body));
        RawProtoBuffGatewayMessage gateway;
        auto* response = gateway.mutable_event()->mutable_diagnostic_response();
        if (r.type >= 0) response->set_response_type(static_cast<pb::EventDiagnosticResponse_Type>(r.type));
        response->set_response_body(r.body.data(), r.body.size());
        EXPECT_EQ(carries_secret(gateway), r.secret);
        EXPECT_EQ(one_line_text(gateway).find("response_body: \"***\"") != std::string::npos, r.secret)
            << one_line_text(gateway);
    }
}

// ================================================================ frames off the masking path

// Every library logger at trace level, each with a capturing sink.
struct AllLoggers {
    std::vector<std::unique_ptr<LogCapture>> captures;
    AllLoggers() {
        for (const char* name : {"korrivan.krv3_binary", "korrivan.krv3_events", "korrivan.krv3_msgfactory",
                                 "korrivan.node_info", "korrivan.krv3_diagnostics.diagnostics_requests",
                                 "korrivan.krv3_diagnostics.diagnostics_responses",
                                 "korrivan.krv3_datasamples.crack_sensors", "korrivan.krv3_datasamples.vw_sensors"})
            captures.push_back(std::make_unique<LogCapture>(name, spdlog::level::trace));
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& capture : captures)
            for (const std::string& line : capture->lines()) out.push_back(line);
        return out;
    }
};

// A payload received by both streams, one step and two steps, and by the bare frame layer;
// every object that comes out is printed and sent again. Returns what showed.
std::vector<std::string> receive_everywhere(const Bytes& payload) {
    AllLoggers loggers;
    std::vector<std::string> texts;
    KRv3BinaryData codec;
    const Bytes frame = codec._encode_to_hdlc(payload);
    const auto guarded = [&](auto&& f) {
        try {
            f();
        } catch (const KVXBinaryException& e) {
            texts.push_back(e.what());
            for (const std::string& value : e.values()) texts.push_back(value);
        } catch (const std::exception& e) {
            texts.push_back(e.what());
        }
    };
    const auto show = [&](auto& objects) {
        for (auto& object : objects) {
            guarded([&] { texts.push_back(object->str()); });
            guarded([&] { texts.push_back(object->message_to_string()); });
            guarded([&] { codec.encode(*object); });
        }
    };
    const auto through = [&](auto stream) {
        guarded([&] {
            auto objects = stream.decode(frame);
            show(objects);
        });
        decltype(stream) two_step;
        guarded([&] {
            auto objects = two_step._decode_from_protobuf(two_step._decode_from_hdlc(frame));
            show(objects);
        });
    };
    through(KRv3HostStream());
    through(KRv3GatewayStream());
    guarded([&] { codec._decode_crc(codec._encode_crc(payload)); });
    std::vector<std::string> all = loggers.lines();
    all.insert(all.end(), texts.begin(), texts.end());
    return all;
}

void expect_no_form_of(const Bytes& secret, const std::vector<std::string>& shown, const std::string& name) {
    for (const std::string& form : secret_forms(secret))
        for (const std::string& line : shown)
            EXPECT_EQ(line.find(form), std::string::npos) << name << ": " << form << " in: " << line;
}

// Envelopes built field by field, so that a body can go under any type, or none.
Bytes host_request(std::optional<int> type, const Bytes& body) {
    RawProtoBuffHostMessage host;
    pb::Command& command = *host.mutable_command();
    command.set_target_type(pb::Command_TargetType_UNICAST);
    command.set_target_address(0x102);
    auto& request = *command.mutable_diagnostic_request();
    if (type) request.set_request_type(static_cast<pb::CommandDiagnosticRequest_Type>(*type));
    if (!body.empty()) request.set_request_body(body.data(), body.size());
    const std::string wire = host.SerializePartialAsString();
    return Bytes(wire.begin(), wire.end());
}

Bytes gateway_response(std::optional<int> type, const Bytes& body) {
    RawProtoBuffGatewayMessage gateway;
    pb::Event& event = *gateway.mutable_event();
    event.set_event_id(7);
    event.set_time(1000);
    event.set_node_id(0x0011223344556677);
    auto& response = *event.mutable_diagnostic_response();
    if (type) response.set_response_type(static_cast<pb::EventDiagnosticResponse_Type>(*type));
    if (!body.empty()) response.set_response_body(body.data(), body.size());
    const std::string wire = gateway.SerializePartialAsString();
    return Bytes(wire.begin(), wire.end());
}

Bytes join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void put_varint(Bytes& out, uint64_t v) {
    for (; v >= 0x80; v >>= 7) out.push_back(static_cast<uint8_t>(v | 0x80));
    out.push_back(static_cast<uint8_t>(v));
}

// A length-delimited field `number` holding `inner`, as the schema writes sub-messages.
Bytes nested(int number, const Bytes& inner) {
    Bytes out;
    put_varint(out, static_cast<uint64_t>(number) << 3 | 2);
    put_varint(out, inner.size());
    return join(out, inner);
}

using Request = pb::CommandDiagnosticRequest;
using Response = pb::EventDiagnosticResponse;

// Types whose layout reads a body as an address or a chunk id and data: a long key body
// under one of them is that data. A body of 3 bytes fits the short memory and chunk
// layouts as well (an address cut short, a chunk id and a code).
const std::set<int> kLongDataLayouts = {Request::WRITE_MEMORY, Request::TRANSFER_CHUNK, Response::READ_MEMORY_SUCCESS};
const std::set<int> kShortDataLayouts = {
    Request::READ_MEMORY,           Request::WRITE_MEMORY,          Request::TRANSFER_CHUNK,
    Response::READ_MEMORY_SUCCESS,  Response::READ_MEMORY_FAILURE,  Response::WRITE_MEMORY_SUCCESS,
    Response::WRITE_MEMORY_FAILURE, Response::TRANSFER_CHUNK_FAILURE};

// A network id's key as the library writes and reads it: the id, then 2 bytes.
const std::string kNetworkKey = "B705";  // its last byte reads as a failure code

// A key body: the parameter id, then the key.
struct KeyBody {
    std::string name;
    uint8_t id;
    Bytes key;
    const std::set<int>& data_layouts;
    Bytes body() const { return join(Bytes{id}, key); }
};
const std::vector<KeyBody>& key_bodies() {
    static const std::vector<KeyBody> keys = {
        {"join key", 0x21, from_hex(kJoinKey), kLongDataLayouts},
        {"network key", 0x13, from_hex(kNetworkKey), kShortDataLayouts},
        {"APN password", 0x35, from_hex(kApnPassword), kLongDataLayouts},
    };
    return keys;
}

// A stream may be handed the other direction's frames: a key write read by the gateway
// stream, a login or a key read back read by the host stream.
TEST(SecretMasking, FramesOfTheOtherDirectionShowNoSecret) {
    for (const auto& c : host_cases()) expect_no_form_of(c.secret, receive_everywhere(c.make()->message_to_binary()), c.name);
    for (const auto& c : gateway_cases())
        expect_no_form_of(c.secret, receive_everywhere(c.make()->message_to_binary()), c.name);
}

// A key body under any type, or none: a neighbouring type (a bit away from the write or
// the read-back), a type without a body, or the type of a second record merged onto the
// first. Only a record of its own under a type whose layout reads the body as an address
// or a chunk id and data is left out: there the body is that data.
TEST(SecretMasking, KeyBodiesUnderAnyTypeShowNoSecret) {
    std::vector<std::optional<int>> request_types = {std::nullopt}, response_types = {std::nullopt};
    const auto* requests = pb::CommandDiagnosticRequest_Type_descriptor();
    for (int i = 0; i < requests->value_count(); ++i) request_types.push_back(requests->value(i)->number());
    const auto* responses = pb::EventDiagnosticResponse_Type_descriptor();
    for (int i = 0; i < responses->value_count(); ++i) response_types.push_back(responses->value(i)->number());
    for (const KeyBody& key : key_bodies()) {
        for (const auto& type : request_types) {
            const std::string name = key.name + " under request type " + (type ? std::to_string(*type) : "none");
            if (!type || !key.data_layouts.count(*type))
                expect_no_form_of(key.key, receive_everywhere(host_request(type, key.body())), name);
            // Two records merged: the write's body under the second record's type.
            const Bytes merged = join(host_request(Request::WRITE_PARAMETER, key.body()), host_request(type, {}));
            expect_no_form_of(key.key, receive_everywhere(merged), name + ", merged");
        }
        for (const auto& type : response_types) {
            const std::string name = key.name + " under response type " + (type ? std::to_string(*type) : "none");
            if (!type || !key.data_layouts.count(*type))
                expect_no_form_of(key.key, receive_everywhere(gateway_response(type, key.body())), name);
            const Bytes merged =
                join(gateway_response(Response::READ_PARAMETER_SUCCESS, key.body()), gateway_response(type, {}));
            expect_no_form_of(key.key, receive_everywhere(merged), name + ", merged");
        }
    }
}

// A body moved to a field number the schema does not know: in the request or response, in
// the command or event around it, or beside the envelope's own fields.
TEST(SecretMasking, BodiesUnderUnknownFieldsShowNoSecret) {
    const auto unknown_field = [](int number, const Bytes& value) {
        Bytes out{static_cast<uint8_t>(number << 3 | 2), static_cast<uint8_t>(value.size())};
        return join(out, value);
    };
    for (const KeyBody& key : key_bodies()) {
        const Bytes moved = unknown_field(9, key.body());
        // request { type WRITE_PARAMETER, field 9: body } in a unicast command
        const Bytes request = join(Bytes{0x08, pb::CommandDiagnosticRequest::WRITE_PARAMETER}, moved);
        const Bytes command = join(Bytes{0x08, 0x02, 0x10, 0x82, 0x02}, nested(64, request));
        const Bytes host_payloads[] = {
            nested(1, command),
            nested(1, join(Bytes{0x08, 0x03}, join(nested(64, Bytes{0x08, 0x11}), unknown_field(20, key.body())))),
            join(nested(9, Bytes{}), unknown_field(20, key.body())),
        };
        for (const Bytes& payload : host_payloads)
            expect_no_form_of(key.key, receive_everywhere(payload), key.name + " moved, host");
        // response { type READ_PARAMETER_SUCCESS or one without a class, field 9: body }
        for (int type : {static_cast<int>(pb::EventDiagnosticResponse::READ_PARAMETER_SUCCESS), 0x7F}) {
            const Bytes response = join(Bytes{0x08, static_cast<uint8_t>(type)}, moved);
            const Bytes event = join(Bytes{0x08, 0x07, 0x10, 0xE8, 0x07, 0x19, 1, 2, 3, 4, 5, 6, 7, 8},
                                     nested(33, response));
            expect_no_form_of(key.key, receive_everywhere(nested(1, event)), key.name + " moved, gateway");
            expect_no_form_of(key.key, receive_everywhere(join(nested(1, event), unknown_field(20, key.body()))),
                              key.name + " beside the envelope");
        }
    }
}

// A KVX log holding the payload's frame, read back in small steps and in one: the texts of
// the objects and errors, and every library log line.
std::vector<std::string> read_from_kvx(const Bytes& payload) {
    namespace fs = std::filesystem;
    const fs::path path = fs::temp_directory_path() / ("secret_masking_" + std::to_string(::getpid()) + ".kvx");
    {
        const Bytes log = join(bytes({0xC5, 0x2A, 0, 0, 0, 0, 0, 0, 0, 9, 1, 0, 0, 0, 0, 0}),
                               KRv3BinaryData()._encode_to_hdlc(payload));
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(log.data()), static_cast<std::streamsize>(log.size()));
    }
    AllLoggers loggers;
    std::vector<std::string> texts;
    for (std::size_t read_size : {std::size_t{5}, std::size_t{4096}}) {
        KRv3GatewayFile reader;
        reader.open(path.string());
        for (std::size_t at = 0; at < fs::file_size(path) + read_size; at += read_size) {
            try {
                for (auto& object : reader.read(read_size)) {
                    texts.push_back(object->str());
                    texts.push_back(object->message_to_string());
                }
            } catch (const KVXBinaryException& e) {
                texts.push_back(e.what());
                for (const std::string& value : e.values()) texts.push_back(value);
            }
        }
    }
    fs::remove(path);
    EXPECT_FALSE(texts.empty());
    std::vector<std::string> all = loggers.lines();
    all.insert(all.end(), texts.begin(), texts.end());
    return all;
}

// A key as the library writes it or reads it back, followed in the same payload by a
// record that names a memory or chunk type: the parser merges the two, the later type over
// the key's body, and that type's layout would read the key as an address, a chunk id or
// data. Each record is judged as it stood on the wire, so no text shows the key, and the
// merged object's text shows no field of the body.
TEST(SecretMasking, AKeyMergedWithAMemoryOrChunkRecordShowsNoKey) {
    const Value node(Int(0x0011223344556677));
    const Value target(Int(0x102));
    const Bytes join_key_write = WriteJoinKey(TargetType::unicast, target, kJoinKey).message_to_binary();
    const Bytes network_key_write =
        WriteNetworkID(TargetType::unicast, target, Value(Int(3)), kNetworkKey).message_to_binary();
    const Bytes join_key_read_back = ReadParameterResponse(node, Int(4), None, Int(0x21), kJoinKey).message_to_binary();
    const Bytes network_key_read_back =
        ReadParameterResponse(node, Int(4), None, Int(0x13), kNetworkKey).message_to_binary();
    // A key's record whose type is given again, a record of the key's body alone after a
    // record of a memory type, merged inside one command, and a key's record whose type the
    // parser keeps as an unknown field.
    const Bytes key_record = join(Bytes{0x08, Request::WRITE_PARAMETER}, nested(8, join(Bytes{0x21}, from_hex(kJoinKey))));
    const Bytes command_head = {0x08, 0x02, 0x10, 0x82, 0x02};  // unicast to 0x102
    const Bytes retyped = nested(1, join(command_head, nested(64, join(key_record, Bytes{0x08, Request::WRITE_MEMORY}))));
    const Bytes untyped_key = nested(
        1, join(command_head, nested(64, join(Bytes{0x08, 0x7F}, nested(8, join(Bytes{0x21}, from_hex(kJoinKey)))))));
    const Bytes body_after_type = nested(
        1, join(join(command_head, nested(64, Bytes{0x08, Request::WRITE_MEMORY})),
                nested(64, nested(8, join(Bytes{0x21}, from_hex(kJoinKey))))));

    const std::string unicast = " target_type=unicast target_addr=0000000000000102";
    const std::string event = "7 2013-01-01T00:00:01.000 0011223344556677";
    struct Row {
        std::string name;
        Bytes payload;
        Bytes key;
        bool host;
        std::string expected;  // the object's text; empty when the payload cannot become one
    };
    const Row rows[] = {
        {"join key write, then WRITE_MEMORY", join(join_key_write, host_request(Request::WRITE_MEMORY, {})),
         from_hex(kJoinKey), true, "WriteMemory" + unicast + " body=***"},
        {"join key write, then TRANSFER_CHUNK", join(join_key_write, host_request(Request::TRANSFER_CHUNK, {})),
         from_hex(kJoinKey), true, "TransferChunk" + unicast + " body=***"},
        {"join key write, its type given again", retyped, from_hex(kJoinKey), true, "WriteMemory" + unicast + " body=***"},
        {"join key body after a WRITE_MEMORY record", body_after_type, from_hex(kJoinKey), true,
         "WriteMemory" + unicast + " body=***"},
        {"join key under a type the parser does not take, then WRITE_MEMORY",
         join(untyped_key, host_request(Request::WRITE_MEMORY, {})), from_hex(kJoinKey), true,
         "WriteMemory" + unicast + " body=***"},
        {"network key write, then READ_MEMORY", join(network_key_write, host_request(Request::READ_MEMORY, {})),
         from_hex(kNetworkKey), true, "ReadMemory" + unicast + " body=***"},
        {"network key write, then WRITE_MEMORY", join(network_key_write, host_request(Request::WRITE_MEMORY, {})),
         from_hex(kNetworkKey), true, "WriteMemory" + unicast + " body=***"},
        {"network key write, then TRANSFER_CHUNK", join(network_key_write, host_request(Request::TRANSFER_CHUNK, {})),
         from_hex(kNetworkKey), true, "TransferChunk" + unicast + " body=***"},
        {"join key read back, then READ_MEMORY_SUCCESS",
         join(join_key_read_back, gateway_response(Response::READ_MEMORY_SUCCESS, {})), from_hex(kJoinKey), false,
         event + " read_memory SUCCESS body=***"},
        {"network key read back, then READ_MEMORY_SUCCESS",
         join(network_key_read_back, gateway_response(Response::READ_MEMORY_SUCCESS, {})), from_hex(kNetworkKey), false, ""},
        {"network key read back, then READ_MEMORY_FAILURE",
         join(network_key_read_back, gateway_response(Response::READ_MEMORY_FAILURE, {})), from_hex(kNetworkKey), false, ""},
        {"network key read back, then WRITE_MEMORY_SUCCESS",
         join(network_key_read_back, gateway_response(Response::WRITE_MEMORY_SUCCESS, {})), from_hex(kNetworkKey), false, ""},
        {"network key read back, then WRITE_MEMORY_FAILURE",
         join(network_key_read_back, gateway_response(Response::WRITE_MEMORY_FAILURE, {})), from_hex(kNetworkKey), false, ""},
        // The key's last byte reads as a failure code that the class takes: its name is not shown.
        {"network key read back, then TRANSFER_CHUNK_FAILURE",
         join(network_key_read_back, gateway_response(Response::TRANSFER_CHUNK_FAILURE, {})), from_hex(kNetworkKey),
         false, event + " transfer_chunk FAILURE"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        expect_no_form_of(r.key, receive_everywhere(r.payload), r.name);
        if (!r.host) expect_no_form_of(r.key, read_from_kvx(r.payload), r.name + ", from a KVX log");
        const auto text = [&](auto stream) {
            auto objects = stream.decode(stream._encode_to_hdlc(r.payload));
            return objects.at(0)->str();
        };
        if (r.expected.empty())
            EXPECT_THROW(text(KRv3GatewayStream()), DecodeMessageFailure);
        else
            EXPECT_EQ(r.host ? text(KRv3HostStream()) : text(KRv3GatewayStream()), r.expected);
    }
}

// A received payload whose key the parser merged under a memory or chunk type, sent on by a
// relay (untouched, encoded again as it came, or with its target or event id changed) and
// kept in a KVX log: the frame carries the records as they came, so that the next reader
// masks the key as this one did; no log line of the sending side or of the KVX writer shows
// it; and an untouched message goes out byte for byte as it came.
TEST(SecretMasking, AKeyReceivedMergedStaysMaskedWhenSentOnAndLogged) {
    const Bytes key = from_hex(kJoinKey);
    const Value target(Int(0x102));
    const Bytes join_key_write = WriteJoinKey(TargetType::unicast, target, kJoinKey).message_to_binary();
    const Bytes join_key_read_back =
        ReadParameterResponse(Value(Int(0x0011223344556677)), Int(4), None, Int(0x21), kJoinKey).message_to_binary();
    enum class Relay { untouched, encoded, changed };
    const auto shows_key = [&](const std::vector<std::string>& lines) {
        for (const std::string& form : secret_forms(key))
            for (const std::string& line : lines)
                if (line.find(form) != std::string::npos) return line;
        return std::string();
    };
    // The object's frame read by a fresh stream: its texts.
    const auto next_reader = [](auto stream, const Bytes& frame) {
        std::vector<std::string> texts;
        for (auto& object : stream.decode(frame)) {
            texts.push_back(object->str());
            texts.push_back(object->message_to_string());
        }
        EXPECT_EQ(texts.size(), 2u);
        return texts;
    };
    const auto relay = [](auto& object, Relay how, auto change) {
        if (how != Relay::untouched) {
            if (how == Relay::changed) change(*object);
            object->encode_message();
        }
    };
    for (Relay how : {Relay::untouched, Relay::encoded, Relay::changed}) {
        const std::string name = how == Relay::untouched ? "untouched" : how == Relay::encoded ? "encoded" : "changed";
        SCOPED_TRACE(name);
        for (int type : {static_cast<int>(Request::WRITE_MEMORY), static_cast<int>(Request::TRANSFER_CHUNK)}) {
            SCOPED_TRACE(type);
            const Bytes payload = join(join_key_write, host_request(type, {}));
            KRv3HostStream in;
            auto objects = in.decode(in._encode_to_hdlc(payload));
            ASSERT_EQ(objects.size(), 1u);
            relay(objects[0], how, [](HostMessage& m) { dynamic_cast<Command&>(m).set_target_address(Value(Int(0x103))); });
            AllLoggers sending;
            const Bytes frame = KRv3HostStream().encode(*objects[0]);
            EXPECT_EQ(shows_key(sending.lines()), "");
            EXPECT_EQ(shows_key(next_reader(KRv3HostStream(), frame)), "");
            if (how != Relay::changed) EXPECT_EQ(frame, in._encode_to_hdlc(payload));
        }

        const Bytes payload = join(join_key_read_back, gateway_response(Response::READ_MEMORY_SUCCESS, {}));
        KRv3GatewayStream in;
        auto objects = in.decode(in._encode_to_hdlc(payload));
        ASSERT_EQ(objects.size(), 1u);
        relay(objects[0], how, [](GatewayMessage& m) { dynamic_cast<Event&>(m).event_id = Int(8); });
        {
            AllLoggers sending;
            const Bytes frame = KRv3GatewayStream().encode(*objects[0]);
            EXPECT_EQ(shows_key(sending.lines()), "");
            EXPECT_EQ(shows_key(next_reader(KRv3GatewayStream(), frame)), "");
            if (how != Relay::changed) EXPECT_EQ(frame, in._encode_to_hdlc(payload));
        }
        // Kept in a KVX log, with every logger on, and read back.
        namespace fs = std::filesystem;
        const fs::path path = fs::temp_directory_path() / ("secret_relay_" + std::to_string(::getpid()) + ".kvx");
        {
            AllLoggers writing;
            KRv3GatewayFile log(1, 9, path.string());
            log.write(*objects[0]);
            log.close();
            EXPECT_EQ(shows_key(writing.lines()), "");
        }
        std::vector<std::string> texts;
        KRv3GatewayFile reader;
        reader.open(path.string());
        for (auto& object : reader.read(4096)) {
            texts.push_back(object->str());
            texts.push_back(object->message_to_string());
        }
        reader.close();
        fs::remove(path);
        EXPECT_EQ(texts.size(), 2u);
        EXPECT_EQ(shows_key(texts), "");
    }
}

// A number that a reply's class reads from a body that holds a key (a failure code, the
// days of a fault's time) is part of the key: the error of a reply that cannot be read
// quotes none of it.
TEST(SecretMasking, ErrorTextsQuoteNoNumberReadFromAKey) {
    const Bytes network_key_read_back =
        ReadParameterResponse(Value(Int(0x0011223344556677)), Int(4), None, Int(0x13), std::string("B7E5"))
            .message_to_binary();
    Bytes long_password{0x35};
    for (int i = 1; i < 30; ++i) long_password.push_back(static_cast<uint8_t>(0xF0 - i));
    struct Row { std::string name; Bytes payload; std::string error; };
    const Row rows[] = {
        {"a network key's bytes as a parameter failure's code",
         gateway_response(Response::READ_PARAMETER_FAILURE, join(Bytes{0x13}, from_hex(kNetworkKey))),
         "Unsupported failure error code: ***"},
        {"a network key's last byte as a chunk failure's code, merged",
         join(network_key_read_back, gateway_response(Response::TRANSFER_CHUNK_FAILURE, {})),
         "Unsupported failure error code: ***"},
        {"a long password's bytes as a fault's time", gateway_response(Response::READ_FAULT_SUCCESS, long_password),
         "date value out of range"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        KRv3GatewayStream stream;
        try {
            stream.decode(stream._encode_to_hdlc(r.payload));
            ADD_FAILURE() << "decoded";
        } catch (const DecodeMessageFailure& e) {
            ASSERT_FALSE(e.values().empty());
            EXPECT_EQ(e.values()[0], r.error);
        }
    }
}

// The texts stay useful: a frame of either direction that holds no secret still shows its
// bytes, and a read or a reply about a key still names the parameter.
TEST(SecretMasking, FramesWithoutASecretStillShow) {
    const Value node(Int(0x0011223344556677));
    const std::string unicast = "target_type=unicast target_addr=0000000000000102";
    const std::string event = "7 2013-01-01T00:00:01.000 0011223344556677";
    const Bytes memory_read = host_request(Request::READ_MEMORY, bytes({0x10, 0x00, 0x10, 0x00, 0x04}));
    struct Row { std::string name; Bytes payload; std::string expected; bool host = true; };
    const Row rows[] = {
        {"read of the join key", host_request(Request::READ_PARAMETER, bytes({0x21})),
         "ReadParameter " + unicast + " param_id=0x21"},
        {"memory read at 0x10001000", memory_read, "ReadMemory " + unicast + " start_addr=0x10001000 no_bytes=4"},
        // A merge holds no key of itself: the body of the first record under the same type.
        {"memory read merged with a second memory read", join(memory_read, host_request(Request::READ_MEMORY, {})),
         "ReadMemory " + unicast + " start_addr=0x10001000 no_bytes=4"},
        {"memory write at 0x21000000", host_request(Request::WRITE_MEMORY, bytes({0x21, 0x00, 0x00, 0x00, 0xBE, 0xEF})),
         "WriteMemory " + unicast + " start_addr=0x21000000 write_data=0xBEEF"},
        {"chunk 0x1305", host_request(Request::TRANSFER_CHUNK, bytes({0x13, 0x05, 0x41, 0x42})),
         "TransferChunk " + unicast + " chunk_id=1305 chunk_data=0x4142"},
        {"memory read reply from 0x21000010",
         gateway_response(Response::READ_MEMORY_SUCCESS, bytes({0x21, 0x00, 0x00, 0x10, 0x02, 0xBE, 0xEF})),
         event + " read_memory SUCCESS start_addr=0x21000010 read_length=0x02 read_memory=0xbeef", false},
        {"memory write reply at 0x21000010",
         gateway_response(Response::WRITE_MEMORY_SUCCESS, bytes({0x21, 0x00, 0x00, 0x10, 0x02})),
         event + " write_memory SUCCESS start_addr=0x21000010 write_length=0x02", false},
        {"chunk 0x1305 failed", gateway_response(Response::TRANSFER_CHUNK_FAILURE, bytes({0x13, 0x05, 0x05})),
         event + " transfer_chunk FAILURE=DOWNLOAD_NOT_ACTIVE", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        LogCapture log("korrivan.krv3_binary", spdlog::level::trace);
        const auto text = [&](auto stream) {
            auto objects = stream.decode(stream._encode_to_hdlc(r.payload));
            EXPECT_EQ(objects.size(), 1u);
            return objects.empty() ? std::string() : objects[0]->str();
        };
        EXPECT_EQ(r.host ? text(KRv3HostStream()) : text(KRv3GatewayStream()), r.expected);
        EXPECT_EQ(log.lines_starting("debug Decode:binary: b'***'").size(), 0u);
        EXPECT_EQ(log.lines_starting("debug Decode:binary: ").size(), 1u);
    }
}

}  // namespace
}  // namespace korrivan
