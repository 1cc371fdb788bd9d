/*
 * Tests diagnostic response events through two local classes built on DiagnosticResponseClass:
 * HardResetLike takes four failure codes and ReadParameterLike takes none. A built response is a
 * success unless a failure code is given. When encoded it writes the success or failure response
 * type, and for a failure with no body it writes the code as a default body that is recomputed at
 * each encoding. Received responses start out as successes and get their outcome from
 * decode_message. Only a class whose decode reads the body's first byte learns the failure code.
 * The tests also cover refused codes, hex-string bodies and the generic classes that name no
 * request.
 */
#include "event_test_tools.hpp"

namespace korrivan {
namespace {

using testing::bytes;
using testing::ends_with;
using testing::error_text;

constexpr Int kNode = 0x0102030405060708;

// Response classes as the remote diagnostics write them.
class HardResetLike : public DiagnosticResponseClass<HardResetLike, RawDiagnosticResponse, DiagnosticHardReset,
                                                     DiagnosticFailureCodes::INVALID_PARAMETER,
                                                     DiagnosticFailureCodes::INCORRECT_LENGTH,
                                                     DiagnosticFailureCodes::NOT_IMPLEMENTED,
                                                     DiagnosticFailureCodes::NO_FAILURE> {
public:
    // The fourth base argument is always passed empty here.
    explicit HardResetLike(const Value& node_id = None, std::optional<Int> event_id = std::nullopt,
                           const Value& time = None, const Value& body = None,
                           std::optional<DiagnosticFailureCodes> code = std::nullopt)
        : DiagnosticResponseClass(node_id, event_id, time, std::nullopt, body, code) {}
    HardResetLike(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> m)
        : DiagnosticResponseClass(from_envelope, std::move(m)) {}
    // After the base decode sets the outcome, a failure's first body byte is read as its code.
    // Without this override, a received failure carries no code, as ReadParameterLike shows.
    void decode_message() override {
        RawDiagnosticResponse::decode_message();
        const auto* body = response_body.get_if<Bytes>();
        // The check for an empty body comes before the [0] access, and a success body is never
        // read as a code.
        if (!response_success && body && !body->empty()) _decode_failure_code((*body)[0]);
    }
};
// It lists no failure codes and fixes node, event id and time, so only the body varies.
class ReadParameterLike : public DiagnosticResponseClass<ReadParameterLike, RawDiagnosticResponse,
                                                         DiagnosticReadPrarameter> {
public:
    explicit ReadParameterLike(const Value& body = None)
        : DiagnosticResponseClass(kNode, 1, "2020-01-01T00:00:00", std::nullopt, body, std::nullopt) {}
    ReadParameterLike(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> m)
        : DiagnosticResponseClass(from_envelope, std::move(m)) {}
};

// 482000 microseconds show as .482 in the text.
const DateTime kTime = make_datetime(2018, 2, 28, 7, 55, 56, 482000);

TEST(DiagnosticResponseEvents, WorkedExampleOfAFailure) {
    HardResetLike built(kNode, 12, kTime, None, DiagnosticFailureCodes::INCORRECT_LENGTH);
    // Giving a failure code without a body makes the response a failure.
    EXPECT_FALSE(built.response_success);
    EXPECT_EQ(built.failure_code(), DiagnosticFailureCodes::INCORRECT_LENGTH);
    EXPECT_EQ(built.str(), "12 2018-02-28T07:55:56.482 0102030405060708 hard_reset FAILURE=INCORRECT_LENGTH");
    const Bytes wire = built.message_to_binary();
    EXPECT_TRUE(ends_with(wire, bytes({0x8A, 0x02, 0x06, 0x08, 0xC0, 0x01, 0x42, 0x01, 0x02}))) << hex_bytes(wire);
    // The default body goes only into the message; the field the caller set stays None.
    EXPECT_TRUE(built.response_body.is_none());  // the default body is not kept

    auto received = from_message<HardResetLike>(parse_envelope<RawProtoBuffGatewayMessage>(wire));
    EXPECT_TRUE(received->response_success);  // the constructor's default, until decoded
    received->decode_message();
    // 192 (0xC0) is the failure response type, and 0x80 is the success type.
    EXPECT_EQ(received->response_type, 192);
    // The default body is the code's value, and INCORRECT_LENGTH is 2, as _decode_failure_code(2)
    // shows further on.
    EXPECT_TRUE(received->response_body == Value(Bytes{0x02}));
    EXPECT_FALSE(received->response_success);
    EXPECT_EQ(received->failure_code(), DiagnosticFailureCodes::INCORRECT_LENGTH);
    EXPECT_EQ(received->str(), built.str());
}

TEST(DiagnosticResponseEvents, SuccessBodies) {
    struct Row { Value body; bool carried; Bytes wire_body; };
    // None writes no body field, while the empty string writes an empty but present one. Hex
    // strings are read in either case.
    const Row rows[] = {
        {None, false, {}},
        {"10beef", true, {0x10, 0xBE, 0xEF}},
        {"10BEEF", true, {0x10, 0xBE, 0xEF}},
        {"", true, {}},
        {Bytes{1, 2}, true, {1, 2}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(py_str(r.body));
        HardResetLike ok(kNode, 1, kTime, r.body);
        EXPECT_TRUE(ok.response_success);
        // A success reads the SUCCESS member of the class's response enumeration.
        const auto code = ok.failure_code();
        ASSERT_TRUE(code.has_value());
        // A success has a code as well: the SUCCESS member of the class's response type, whose
        // value is 0x80.
        EXPECT_EQ(*code, (ResponseCode{"DiagnosticHardReset", "SUCCESS", 0x80}));
        EXPECT_EQ(code->name, "SUCCESS");
        EXPECT_TRUE(code->is_success());
        ok.encode_message();
        const auto& raw = ok.message().event().diagnostic_response();
        EXPECT_EQ(raw.response_type(), 0x80);
        // has_response_body is what separates a None body from an empty one.
        EXPECT_EQ(raw.has_response_body(), r.carried);
        EXPECT_EQ(Bytes(raw.response_body().begin(), raw.response_body().end()), r.wire_body);
        EXPECT_EQ(ok.str(), "1 2018-02-28T07:55:56.482 0102030405060708 hard_reset SUCCESS");
    }
}

TEST(DiagnosticResponseEvents, FailureBodies) {
    // A body given with a failure is written as is, in place of the default.
    HardResetLike with_body(kNode, 1, kTime, "0a0b", DiagnosticFailureCodes::NOT_IMPLEMENTED);
    with_body.encode_message();
    EXPECT_EQ(with_body.message().event().diagnostic_response().response_body(), std::string("\x0a\x0b", 2));
    EXPECT_EQ(with_body.message().event().diagnostic_response().response_type(), 0xC0);

    // A code above one byte still makes a whole number of bytes.
    HardResetLike no_failure(kNode, 1, kTime, None, DiagnosticFailureCodes::NO_FAILURE);
    no_failure.encode_message();
    // The two-byte body holds the NO_FAILURE code.
    EXPECT_EQ(no_failure.message().event().diagnostic_response().response_body(), std::string("\x01\x00", 2));

    // The default body follows the code and the outcome at each encoding.
    HardResetLike r(kNode, 1, kTime, None, DiagnosticFailureCodes::INCORRECT_LENGTH);
    r.encode_message();
    r.set_failure_code(DiagnosticFailureCodes::INVALID_PARAMETER);
    r.encode_message();
    // The body was recomputed from the new code, and INVALID_PARAMETER is 0.
    EXPECT_EQ(r.message().event().diagnostic_response().response_body(), std::string("\x00", 1));
    r.set_failure_code(std::nullopt);  // back to a success
    EXPECT_TRUE(r.response_success);
    r.encode_message();
    EXPECT_EQ(r.message().event().diagnostic_response().response_type(), 0x80);
    // Returning to success drops the default body, so no body field is written.
    EXPECT_FALSE(r.message().event().diagnostic_response().has_response_body());
    EXPECT_TRUE(r.response_body.is_none());
}

TEST(DiagnosticResponseEvents, FailureCodesTheClassDoesNotTake) {
    // The generic class takes only INVALID_PARAMETER (0) and NOT_IMPLEMENTED (255), as its error
    // text lists them.
    krv3_events::DiagnosticResponse generic(kNode, 1, kTime, std::nullopt, None, DiagnosticFailureCodes::NOT_IMPLEMENTED);
    EXPECT_EQ(error_text<KvxException>([&] { generic.set_failure_code(DiagnosticFailureCodes::SYSTEM_BUSY); }),
              "Unsupported error code: 9. Should be of type : [<DiagnosticFailureCodes.INVALID_PARAMETER: 0>, "
              "<DiagnosticFailureCodes.NOT_IMPLEMENTED: 255>]");
    // A refused set leaves both the code and the outcome as they were.
    EXPECT_EQ(generic.failure_code(), DiagnosticFailureCodes::NOT_IMPLEMENTED);  // unchanged
    EXPECT_FALSE(generic.response_success);
    EXPECT_THROW(krv3_events::DiagnosticResponse(kNode, 1, kTime, std::nullopt, None, DiagnosticFailureCodes::IMAGE_CORRUPT),
                 KvxException);
    // A code can be given as a plain integer. It is checked against the accepted values, so 7 is
    // refused and 0 is accepted.
    EXPECT_THROW(generic.set_failure_code(Int(7)), KvxException);
    generic.set_failure_code(Int(0));
    EXPECT_EQ(generic.failure_code(), DiagnosticFailureCodes::INVALID_PARAMETER);

    // Decoding an unsupported code raises FailureCodeException, with a text different from the
    // setter's, and also leaves the code unchanged.
    EXPECT_EQ(error_text<FailureCodeException>([&] { generic._decode_failure_code(9); }),
              "Unsupported failure error code: 9");
    EXPECT_EQ(generic.failure_code(), DiagnosticFailureCodes::INVALID_PARAMETER);
    HardResetLike r;
    r._decode_failure_code(2);
    EXPECT_EQ(r.failure_code(), DiagnosticFailureCodes::INCORRECT_LENGTH);
    EXPECT_FALSE(r.response_success);

    UnknownDiagnosticResponse unknown(kNode, 1, kTime, std::nullopt, None, DiagnosticFailureCodes::NO_FAILURE);
    // UnknownDiagnosticResponse takes every enumeration member. Because 10 is then refused, 10 is
    // not the value of any member.
    for (const auto& code : members<DiagnosticFailureCodes>()) EXPECT_NO_THROW(unknown.set_failure_code(code.value));
    EXPECT_THROW(unknown.set_failure_code(Int(10)), KvxException);
}

TEST(DiagnosticResponseEvents, ReceivedResponses) {
    // event 1, time 0, node 1, then diagnostic_response with the given contents.
    auto envelope = [](Bytes response) {
        // The kind field takes two tag bytes here, and the response length is a single byte.
        Bytes event = {0x08, 0x01, 0x10, 0x00, 0x19, 1, 0, 0, 0, 0, 0, 0, 0, 0x8A, 0x02,
                       static_cast<uint8_t>(response.size())};
        event.insert(event.end(), response.begin(), response.end());
        Bytes wire = {0x0A, static_cast<uint8_t>(event.size())};
        wire.insert(wire.end(), event.begin(), event.end());
        return parse_envelope<RawProtoBuffGatewayMessage>(wire);
    };
    auto ok = from_message<HardResetLike>(envelope({0x08, 0x80, 0x01}));
    ok->decode_message();
    EXPECT_TRUE(ok->response_success);
    EXPECT_EQ(ok->failure_code(), (ResponseCode{"DiagnosticHardReset", "SUCCESS", 0x80}));
    // A success received without a body field keeps the body None.
    EXPECT_TRUE(ok->response_body.is_none());
    EXPECT_EQ(ok->str(), "1 2013-01-01T00:00:00.000 0000000000000001 hard_reset SUCCESS");

    auto wrong_type = from_message<HardResetLike>(envelope({0x08, 0x90, 0x01}));
    // A response type that is not a member of the class's response enumeration fails at decode
    // with ValueError.
    EXPECT_EQ(error_text<ValueError>([&] { wrong_type->decode_message(); }), "144 is not a valid DiagnosticHardReset");

    // A failure type with a body byte of 9: the outcome becomes a failure, but this class reads no
    // code.
    auto refused_code = from_message<ReadParameterLike>(envelope({0x08, 0xD0, 0x01, 0x42, 0x01, 0x09}));
    refused_code->decode_message();
    EXPECT_FALSE(refused_code->response_success);
    // The class never read a code: the failure shows without one, not as "None".
    EXPECT_EQ(refused_code->str(), "1 2013-01-01T00:00:00.000 0000000000000001 read_parameter FAILURE");
    EXPECT_FALSE(refused_code->failure_code().has_value());

    auto unknown = from_message<UnknownDiagnosticResponse>(envelope({0x08, 0x90, 0x01, 0x42, 0x02, 0x0A, 0xFF}));
    unknown->decode_message();
    // The unknown class names the type from the general response enumeration and prints the body
    // as lowercase hex.
    EXPECT_EQ(unknown->str(), "1 2013-01-01T00:00:00.000 0000000000000001 diagnostic_response type=READ_PARAMETER_SUCCESS body=0aff");
    auto unknown_failure = from_message<UnknownDiagnosticResponse>(envelope({0x08, 0xF5, 0x01, 0x42, 0x01, 0x08}));
    unknown_failure->decode_message();
    EXPECT_FALSE(unknown_failure->response_success);
    // Decoding does not read its code, so the test supplies it by hand: 8 is IMAGE_CORRUPT.
    unknown_failure->_decode_failure_code(8);
    EXPECT_EQ(unknown_failure->str(), "1 2013-01-01T00:00:00.000 0000000000000001 diagnostic_response FAILURE=IMAGE_CORRUPT");
    auto unknown_no_body = from_message<UnknownDiagnosticResponse>(envelope({0x08, 0x81, 0x01}));
    unknown_no_body->decode_message();
    // A response without a body prints body=None.
    EXPECT_EQ(unknown_no_body->str(), "1 2013-01-01T00:00:00.000 0000000000000001 diagnostic_response type=NETWORK_RESET_SUCCESS body=None");
}

TEST(DiagnosticResponseEvents, BadBodiesAndGenericClasses) {
    // Each string is not valid hex, by odd length, a bad digit or a space. The error appears at
    // encoding and in the text form, since both need the bytes.
    for (const char* bad : {"abc", "0g", "zz", "1 2"}) {
        ReadParameterLike r(bad);
        EXPECT_THROW(r.encode_message(), ValueError) << bad;
        EXPECT_THROW(r.str(), ValueError) << bad;
    }
    // The generic classes name no request: they are built and received, not encoded.
    RawDiagnosticResponse raw;
    EXPECT_TRUE(raw.response_success);
    EXPECT_TRUE(raw.message().event().has_diagnostic_response());
    // With no request type, a generic class cannot encode, so encode raises TypeError.
    EXPECT_THROW(raw.encode_message(), TypeError);
    EXPECT_FALSE(raw.type_desc().has_value());
    EXPECT_EQ(krv3_events::DiagnosticResponse().class_name(), "DiagnosticResponse");
    EXPECT_EQ(ReadParameterLike().type_desc(), MessageTypeDesc(DiagnosticRequestTypes::READ_PARAMETER));
    // The request type and response enumeration are fixed at compile time by the template
    // arguments.
    static_assert(HardResetLike::TypeDesc == DiagnosticRequestTypes::HARD_RESET);
    static_assert(std::is_same_v<HardResetLike::ResponseType, DiagnosticHardReset>);
}

}  // namespace
}  // namespace korrivan
