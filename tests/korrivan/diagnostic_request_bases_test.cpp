// The two diagnostics request bases: request types, the body rule, encoding and decoding.
#include <gtest/gtest.h>

#include <variant>

#include <functional>

#include "korrivan/krv3_commands.hpp"
#include "korrivan/krv3_parameters/common.hpp"
#include "korrivan/protobuf_tools.hpp"
#include "test_helpers.hpp"

namespace korrivan {
namespace {

using detail::RawDiagnosticRequest;
using krv3_parameters::NodeParameterTypes;
using NotSet = krv3_commands::CommandParameterNotSet;

using korrivan::testing::bytes;

// Copies the request_body bytes that the encoded message currently holds. It reads the message,
// not the object's fields, so after a refused encode it still shows what the last successful
// encode wrote.
Bytes wire_body(const Command& c) {
    const std::string& raw = c.message().command().diagnostic_request().request_body();
    return Bytes(raw.begin(), raw.end());
}

using korrivan::testing::error_text;

// Parses serialised host envelope bytes into the shared message that the from_envelope
// constructors take, so tests can build received requests from raw wire bytes.
std::shared_ptr<RawProtoBuffHostMessage> parse_host(const Bytes& wire) {
    return parse_envelope<RawProtoBuffHostMessage>(wire);
}

// A request class with a fixed request type and parameter id, as the parameter reads are.
struct FixedRequest : MessageClass<FixedRequest, RawDiagnosticRequest, CommandRequestType::DIAGNOSTIC_REQUEST> {
    // The class constant that the base uses in place of any request type that is given or set;
    // request_type() reads back 16 whatever was passed.
    static constexpr DiagnosticRequestTypes RequestType = DiagnosticRequestTypes::READ_PARAMETER;
    // Passes the parameter as a class constant next to the request type, so the base derives the
    // body text from it (0x21 gives "21", 5 gives "05") and ignores the body argument; the default
    // type 0x11 is overridden by the constant the same way.
    FixedRequest(int parameter, const Value& body = None, const detail::RequestTypeValue& type = Int(0x11))
        : MessageClass(ClassConstants{RequestType, parameter}, gateway, None, type, body) {}
    // A received object gets parameter 0x22, so before decoding its body reads "22"; decoding then
    // replaces type and body with what the envelope holds.
    FixedRequest(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message)
        : MessageClass(ClassConstants{RequestType, 0x22}, from_envelope, std::move(message)) {}
    using RawDiagnosticRequest::_encode_request;
};

// leading_hex_pairs takes digit pairs from the start of the text and stops at the first character
// that is not a hex digit, blanks, tabs and NUL included; it gives no value unless at least one
// full pair leads the text.
TEST(BodyRule, LeadingDigitPairsBecomeBytes) {
    struct Row { std::string text; std::optional<Bytes> body; };
    // Rows expecting std::nullopt start with something other than two hex digits: a "0x" prefix, a
    // single digit, an empty text, a leading blank or a non-hex letter.
    const Row rows[] = {
        {"21", bytes({0x21})},
        {"2105", bytes({0x21, 0x05})},
        {"ABC", bytes({0xAB})},  // an odd last digit is dropped
        {"ab", bytes({0xAB})},
        {"aBcD", bytes({0xAB, 0xCD})},
        {"21 05", bytes({0x21})},
        {"21\t05", bytes({0x21})},
        {std::string("21\0" "05", 5), bytes({0x21})},
        {"21g5", bytes({0x21})},
        {"0x21", std::nullopt},
        {"5", std::nullopt},
        {"", std::nullopt},
        {" 21", std::nullopt},
        {"g0", std::nullopt},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(detail::leading_hex_pairs(r.text), r.body);
    }
}

TEST(BodyRule, HexFieldsRefuseWhatTheirWidthCannotHold) {
    // hex_field writes the value in upper-case hex, zero-padded to the given number of digits; the
    // byte count in the error is the digit count halved, so 2 digits hold one byte and 0x100 needs
    // two.
    EXPECT_EQ(detail::hex_field(0, 2, "Parameter id"), "00");
    EXPECT_EQ(detail::hex_field(0xFF, 2, "Parameter id"), "FF");
    EXPECT_EQ(detail::hex_field(0x3C, 4, "Period"), "003C");
    EXPECT_EQ(detail::hex_field(0xFFFFFFFF, 8, "Address"), "FFFFFFFF");
    EXPECT_EQ(error_text<ValueError>([] { detail::hex_field(0x100, 2, "Parameter id"); }),
              "Parameter id does not fit in 1 bytes");
    // Negative values are refused too, here -1 in a 4-digit, 2-byte field.
    EXPECT_EQ(error_text<ValueError>([] { detail::hex_field(-1, 4, "Chunk count"); }),
              "Chunk count does not fit in 2 bytes");
}

TEST(DiagnosticRequestBases, OpenRequestEncodesAndPrints) {
    // Open request to one node, with a colon-separated address, type 0x10 and body "21".
    DiagnosticRequest r(unicast, "00:11:22:33:44:55:66:77", Int(0x10), "21");
    EXPECT_EQ(r.request_type(), 16);
    EXPECT_TRUE(r.request_body == Value("21"));
    // The text form prints the address as 16 hex digits without colons and the type in decimal,
    // 0x10 being 16.
    EXPECT_EQ(r.str(), "DiagnosticRequest target_type=unicast target_addr=0011223344556677 request_type=16 request_body=21");
    const pb::CommandDiagnosticRequest& raw = r.message().command().diagnostic_request();
    EXPECT_EQ(raw.request_type(), pb::CommandDiagnosticRequest_Type_READ_PARAMETER);
    EXPECT_EQ(wire_body(r), bytes({0x21}));
    // In the protobuf text form the address is shown in decimal, 0x0011223344556677 being
    // 4822678189205111, and the body byte 0x21 is shown as the printable character "!".
    EXPECT_EQ(r.message_to_string(),
              "command { target_type: UNICAST target_address: 4822678189205111 diagnostic_request { request_type: "
              "READ_PARAMETER request_body: \"!\" } }");

    // A request given by enum value and no body: the protobuf text omits request_body entirely,
    // and str() prints None and the type CLEAR_FAULTS as 37.
    DiagnosticRequest clear(groups, Int(2), DiagnosticRequestTypes::CLEAR_FAULTS);
    EXPECT_EQ(clear.message_to_string(),
              "command { target_type: GROUPS target_address: 2 diagnostic_request { request_type: CLEAR_FAULTS } }");
    EXPECT_EQ(clear.str(), "DiagnosticRequest target_type=groups target_addr=2 request_type=37 request_body=None");
}

// How each base takes a body text, and what it sends.
TEST(DiagnosticRequestBases, BodyTexts) {
    // Both bases send the whole text or refuse it; the open request drops trailing blanks
    // and refuses with one text.
    using Sent = std::variant<Bytes, std::string>;
    // Each row gives what each base holds in request_body after construction and what encoding
    // sends, either the bytes or the text of the ValueError it raises.
    struct Row { std::string given; Value raw_held; Sent raw_sent; Value open_held; Sent open_sent; };
    // The raw base gives this text when no leading pair can be read at all ("0x21", "5"), and the
    // cut text when pairs lead but do not cover the whole body.
    const std::string invalid = "Invalide";
    const std::string cut = "Request body is not whole pairs of hexadecimal digits";
    // Both constructors take out blanks ("21 05" is held as "2105"), but not tabs or line ends;
    // the open request also pads a lone digit, so "5" is held as "05".
    const Row rows[] = {
        {"21 05", "2105", bytes({0x21, 0x05}), "2105", bytes({0x21, 0x05})},
        {"ABC", "ABC", cut, "ABC", cut},
        {"ab", "ab", bytes({0xAB}), "ab", bytes({0xAB})},
        {"0x21", "0x21", invalid, "0x21", cut},
        {"5", "5", invalid, "05", bytes({0x05})},
        {"5 ", "5", invalid, "5", cut},  // counted before the blank goes
        {"21\t05", "21\t05", cut, "21\t05", cut},
        {"2105\t\r\n", "2105\t\r\n", cut, "2105\t\r\n", bytes({0x21, 0x05})},
        {"001122g3", "001122g3", cut, "001122g3", cut},
        {std::string("2105\0", 5), std::string("2105\0", 5), bytes({0x21, 0x05}), std::string("2105\0", 5), bytes({0x21, 0x05})},
        {std::string(130, 'a'), std::string(130, 'a'), Bytes(65, 0xAA), std::string(130, 'a'), Bytes(65, 0xAA)},
    };
    // Both bases are built from the same text with READ_MEMORY as type. A trailing NUL is dropped
    // by both, while trailing tabs and line ends are dropped only by the open request.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.given);
        RawDiagnosticRequest raw(gateway, None, DiagnosticRequestTypes::READ_MEMORY, r.given);
        EXPECT_TRUE(raw.request_body == r.raw_held);
        if (const auto* sent = std::get_if<Bytes>(&r.raw_sent)) {
            raw.encode_message();
            EXPECT_EQ(wire_body(raw), *sent);
        } else {
            // error_text runs the call and yields the message of the ValueError it raises, which
            // must match the row.
            EXPECT_EQ(error_text<ValueError>([&] { raw.encode_message(); }), std::get<std::string>(r.raw_sent));
            EXPECT_FALSE(raw.message().command().has_target_type());  // refused before anything is written
        }
        // The open request from the same text; what it holds can differ from the raw base, as in
        // the "5" row.
        DiagnosticRequest open(gateway, None, DiagnosticRequestTypes::READ_MEMORY, r.given);
        EXPECT_TRUE(open.request_body == r.open_held);
        if (const auto* sent = std::get_if<Bytes>(&r.open_sent)) {
            open.encode_message();
            EXPECT_EQ(wire_body(open), *sent);
        } else {
            EXPECT_EQ(error_text<ValueError>([&] { open.encode_message(); }), std::get<std::string>(r.open_sent));
            EXPECT_FALSE(open.message().command().has_target_type());
        }
    }
}

// A key that the open request could send only in part is not sent, and its text form,
// which would print the body, is refused with it.
TEST(DiagnosticRequestBases, OpenRequestRefusesAKeyItCannotSendWhole) {
    // 32 hex digits, that is 16 bytes, sent after the leading 21 byte when the body is accepted.
    const std::string key = "C0FFEE0123456789ABCDEF0123456789";
    std::string bad_digit = "21" + key;
    // Replaces the key's twelfth digit (offset 2 skips the "21") with a letter that is not a hex
    // digit.
    bad_digit[2 + 11] = 'G';
    // From each text, leading_hex_pairs could read some whole pairs but not the whole body: a tab
    // after 21, a 0x prefix, the bad digit, an odd trailing digit, and a tab before the final
    // pair.
    const std::string given[] = {"21\t" + key, "0x21" + key, bad_digit, "21" + key + "0", "21" + key + "\t00"};
    for (const std::string& body : given) {
        SCOPED_TRACE(body);
        DiagnosticRequest open(gateway, None, DiagnosticRequestTypes::WRITE_PARAMETER, body);
        // Encoding and all three text or binary forms must refuse, so no printed form carries a
        // partial body.
        const std::function<void()> calls[] = {
            [&] { open.encode_message(); }, [&] { open.str(); }, [&] { open.message_to_string(); },
            [&] { open.message_to_binary(); },
        };
        for (const auto& call : calls)
            EXPECT_EQ(error_text<ValueError>(call), "Request body is not whole pairs of hexadecimal digits");
        // The body field stays unwritten because no call here encoded.
        EXPECT_FALSE(open.message().command().diagnostic_request().has_request_body());
    }
    // Blanks inside, assigned after the constructor took the spaces out.
    DiagnosticRequest later(gateway, None, DiagnosticRequestTypes::WRITE_PARAMETER, "21" + key);
    // This first encode succeeds and writes 17 bytes: 21 plus the 16 key bytes.
    later.encode_message();
    // The blank stays in the held text, because only the constructor removes blanks.
    later.request_body = "21 " + key;
    EXPECT_THROW(later.encode_message(), ValueError);
    EXPECT_EQ(wire_body(later), bytes({0x21, 0xC0, 0xFF, 0xEE, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01,
                                       0x23, 0x45, 0x67, 0x89}));  // what was sent before stays
    // str() checks the body held now, so it refuses even though the wire still holds the earlier
    // body.
    EXPECT_THROW(later.str(), ValueError);
}

TEST(DiagnosticRequestBases, BlanksAreRemovedByTheConstructorOnly) {
    // Open request with type 0x20 and no body yet.
    DiagnosticRequest r(gateway, None, Int(0x20));
    r.request_body = "21 05";
    EXPECT_THROW(r.encode_message(), ValueError);  // the blank is inside
    // A trailing blank is dropped when encoding, so this body sends 21 05.
    r.request_body = "2105 ";
    r.encode_message();
    EXPECT_EQ(wire_body(r), bytes({0x21, 0x05}));
}

TEST(DiagnosticRequestBases, AbsentOrEmptyBodiesSendNoBody) {
    // None, an empty text and empty bytes all count as no body; both bases serialise them to the
    // same nine bytes, with the body field left out.
    for (const Value& body : {Value(None), Value(""), Value(Bytes{})}) {
        SCOPED_TRACE(py_str(body));
        RawDiagnosticRequest raw(gateway, None, Int(0), body);
        EXPECT_EQ(raw.message_to_binary(), bytes({0x0A, 0x07, 0x08, 0x01, 0x82, 0x04, 0x02, 0x08, 0x00}));
        DiagnosticRequest open(gateway, None, Int(0), body);
        EXPECT_EQ(open.message_to_binary(), bytes({0x0A, 0x07, 0x08, 0x01, 0x82, 0x04, 0x02, 0x08, 0x00}));
    }
}

TEST(DiagnosticRequestBases, ABodyThatBecameAbsentIsClearedFromTheWire) {
    // Raw base with type 0x20 and body "0102", sent as two bytes.
    RawDiagnosticRequest raw(gateway, None, Int(0x20), "0102");
    raw.encode_message();
    ASSERT_EQ(wire_body(raw), bytes({0x01, 0x02}));
    // Encoding again after the body becomes None removes the field instead of leaving the old
    // bytes.
    raw.request_body = None;
    raw.encode_message();
    EXPECT_FALSE(raw.message().command().diagnostic_request().has_request_body());

    DiagnosticRequest open(gateway, None, Int(0x20), "0102");
    open.encode_message();
    open.request_body = "zz";  // refused: the wire keeps what was sent
    EXPECT_THROW(open.encode_message(), ValueError);
    EXPECT_EQ(wire_body(open), bytes({0x01, 0x02}));
    // An empty text, unlike the refused "zz", is accepted and clears the field.
    open.request_body = "";
    open.encode_message();
    EXPECT_FALSE(open.message().command().diagnostic_request().has_request_body());
}

TEST(DiagnosticRequestBases, RequestTypeIsRequired) {
    // Neither object has a request type, and the raw one has no body either.
    RawDiagnosticRequest raw(gateway);
    DiagnosticRequest open(gateway, None, None, "21");
    const std::function<void()> calls[] = {
        [&] { raw.encode_message(); }, [&] { raw.message_to_binary(); }, [&] { raw.str(); },
        [&] { raw.message_to_string(); }, [&] { open.encode_message(); }, [&] { open.str(); },
        [&] { open.message_to_binary(); },
    };
    // Each call raises CommandParameterNotSet naming the request type, the text forms included.
    for (const auto& call : calls) EXPECT_EQ(error_text<NotSet>(call), "Request type");
    // The refusal comes before any field, the target included, is written.
    EXPECT_FALSE(raw.message().command().has_target_type());
    EXPECT_FALSE(open.message().command().has_target_type());
}

TEST(DiagnosticRequestBases, RequestTypeSetters) {
    RawDiagnosticRequest raw(gateway);
    // Setting from an enumerator stores its integer value; READ_PARAMETER is 16.
    raw.set_request_type(DiagnosticRequestTypes::READ_PARAMETER);
    EXPECT_EQ(raw.request_type(), 16);
    raw.set_request_type(NodeParameterTypes::GROUP_MASK);  // any named integer enumeration
    EXPECT_EQ(raw.request_type(), 0x22);
    struct Row { Value value; const char* kind; };
    // The raw base refuses a string of digits, a float and a bool, the bool too although it
    // converts to an integer; the message names the value's Python-style class.
    const Row refused[] = {{"10", "<class 'str'>"}, {1.5, "<class 'float'>"}, {true, "<class 'bool'>"}};
    for (const auto& r : refused) {
        EXPECT_EQ(error_text<ValueError>([&] { raw.set_request_type(r.value); }),
                  std::string("Type should be of types: IntEnum, long, int. Not ") + r.kind);
        EXPECT_EQ(raw.request_type(), 0x22);  // kept
    }
    // None clears the type, so request_type() gives no value.
    raw.set_request_type(None);
    EXPECT_EQ(raw.request_type(), std::nullopt);

    DiagnosticRequest open(gateway);
    open.set_request_type(DiagnosticRequestTypes::CLEAR_FAULTS);
    EXPECT_EQ(open.request_type(), 0x25);
    // Unlike the raw base, the open request refuses an enumerator of another enumeration, and it
    // raises TypeError where the raw base raises ValueError.
    EXPECT_EQ(error_text<TypeError>([&] { open.set_request_type(NodeParameterTypes::GROUP_MASK); }),
              "Type should be of types: IntEnum, long, int. Not <enum 'NodeParameterTypes'>");
    EXPECT_EQ(error_text<TypeError>([&] { open.set_request_type("10"); }),
              "Type should be of types: IntEnum, long, int. Not <class 'str'>");
    // Both refusals leave in place the type set before.
    EXPECT_EQ(open.request_type(), 0x25);
    // The constructors split the same way: a float type raises TypeError from the open request and
    // ValueError from the raw base.
    EXPECT_THROW(DiagnosticRequest(gateway, None, 2.5), TypeError);  // no object
    EXPECT_THROW(RawDiagnosticRequest(gateway, None, 2.5), ValueError);
}

TEST(DiagnosticRequestBases, ClassConstantsFixTypeAndBody) {
    FixedRequest r(0x21, "0102");
    EXPECT_EQ(r.request_type(), 16);  // the argument 0x11 is ignored
    // The parameter 0x21 gives the body "21", replacing the "0102" passed in.
    EXPECT_TRUE(r.request_body == Value("21"));
    // Clearing the type has no effect, because the class constant still answers.
    r.set_request_type(None);
    EXPECT_EQ(r.request_type(), 16);
    r.encode_message();
    EXPECT_EQ(r.message().command().diagnostic_request().request_type(), 16);
    EXPECT_EQ(wire_body(r), bytes({0x21}));
    // A one-digit parameter is written as two digits.
    FixedRequest five(5);
    EXPECT_TRUE(five.request_body == Value("05"));
    EXPECT_EQ(r.str(), "FixedRequest target_type=gateway");  // the command's text only

    // Built without a body argument, then given texts directly to test the open rule through
    // _encode_request.
    FixedRequest open(5, None);
    open.request_body = "xyz";
    // Under BodyRule::open, a text with no valid pair is refused with the cut message.
    EXPECT_EQ(error_text<ValueError>([&] { open._encode_request(detail::BodyRule::open); }),
              "Request body is not whole pairs of hexadecimal digits");
    // The open rule drops the trailing blank, so 0A is sent, still with the class's type 16.
    open.request_body = "0A ";
    open._encode_request(detail::BodyRule::open);
    EXPECT_EQ(wire_body(open), bytes({0x0A}));
    EXPECT_EQ(open.message().command().diagnostic_request().request_type(), 16);
}

TEST(DiagnosticRequestBases, BodyOfAnotherKind) {
    RawDiagnosticRequest raw(gateway, None, Int(0x20));
    raw.request_body = bytes({0x00, 0x4C});  // bytes are sent unchanged
    raw.encode_message();
    EXPECT_EQ(wire_body(raw), bytes({0x00, 0x4C}));
    // An integer body is neither text nor bytes, so encoding raises TypeError naming its class.
    raw.request_body = Int(5);
    EXPECT_EQ(error_text<TypeError>([&] { raw.encode_message(); }),
              "Request body should be a hex string not <class 'int'>");
}

TEST(DiagnosticRequestBases, RequestTypesOutsideTheSchemaAreRefusedBeforeWriting) {
    // Each of these types lies outside the schema enumeration, the last one beyond 32 bits.
    for (Int type : {Int(2), Int(-1), Int(0x36), Int(1) << 40}) {
        SCOPED_TRACE(py_str(Value(type)));
        DiagnosticRequest open(unicast, Int(5), type, "00");
        // The serialising call checks the value against the schema enumeration before it writes
        // anything; the error text repeats the value as printed.
        EXPECT_EQ(error_text<ValueError>([&] { open.message_to_binary(); }),
                  fmt::format("Unknown enum value: {}", py_str(Value(type))));
        EXPECT_FALSE(open.message().command().has_target_type());
        EXPECT_FALSE(open.message().command().diagnostic_request().has_request_type());
        // The raw base refuses the same types and leaves even the target address unwritten.
        RawDiagnosticRequest raw(unicast, Int(5), type, "00");
        EXPECT_THROW(raw.encode_message(), ValueError);
        EXPECT_FALSE(raw.message().command().has_target_address());
    }
}

TEST(DiagnosticRequestBases, TargetErrorsComeFirst) {
    // This object is wrong in three ways at once: no address for a unicast target, type 99 and
    // body "zz". The target check runs first, so its MessageParameterError is what surfaces.
    DiagnosticRequest r(unicast, None, Int(99), "zz");
    EXPECT_EQ(error_text<MessageParameterError>([&] { r.encode_message(); }),
              "Invalid unicast target_address: None of type DiagnosticRequest");
}

TEST(DiagnosticRequestBases, ReceivedRequestsDecodeTypeAndBodyBytes) {
    // target gateway, diagnostic_request { request_type: PREPARE_FOR_DOWNLOAD request_body: 00 4C }
    const Bytes wire = bytes({0x0A, 0x0B, 0x08, 0x01, 0x82, 0x04, 0x06, 0x08, 0x31, 0x42, 0x02, 0x00, 0x4C});
    // Raw base built from the envelope; decode_message fills in type and body from it.
    RawDiagnosticRequest raw(from_envelope, parse_host(wire));
    raw.decode_message();
    EXPECT_EQ(raw.request_type(), 49);
    // The decoded body is kept as bytes, not as hex text.
    EXPECT_TRUE(raw.request_body == Value(bytes({0x00, 0x4C})));
    EXPECT_EQ(raw.target_type(), gateway);
    // Serialising gives back the received bytes unchanged.
    EXPECT_EQ(raw.message_to_binary(), wire);

    // An envelope without a body decodes to empty bytes rather than None.
    RawDiagnosticRequest no_body(from_envelope, parse_host(bytes({0x0A, 0x07, 0x08, 0x01, 0x82, 0x04, 0x02, 0x08, 0x25})));
    no_body.decode_message();
    EXPECT_TRUE(no_body.request_body == Value(Bytes{}));
    EXPECT_EQ(no_body.request_type(), 0x25);

    DiagnosticRequest open(from_envelope, parse_host(wire));
    open.decode_message();  // the target only
    EXPECT_EQ(open.target_type(), gateway);
    EXPECT_EQ(open.request_type(), std::nullopt);

    // A request class's constants hold for a received object too, until decoding.
    FixedRequest fixed(from_envelope, parse_host(wire));
    // Before decoding, the class constants answer: type 16, and the body from parameter 0x22.
    EXPECT_EQ(fixed.request_type(), 16);
    EXPECT_TRUE(fixed.request_body == Value("22"));
    // created_msg() reports false for an object built from an envelope.
    EXPECT_FALSE(fixed.created_msg());
    fixed.decode_message();
    // Decoding overrides the constants with the envelope's type 49 and its body bytes.
    EXPECT_EQ(fixed.request_type(), 49);
    EXPECT_TRUE(fixed.request_body == Value(bytes({0x00, 0x4C})));
    EXPECT_EQ(fixed.message_to_binary(), wire);  // received: serialised as it came
}

TEST(DiagnosticRequestBases, ClassConstants) {
    // Both bases share the command descriptor and the 64-byte data limit, and neither fixes a
    // request or parameter type.
    EXPECT_EQ(RawDiagnosticRequest::TypeDesc, CommandRequestType::DIAGNOSTIC_REQUEST);
    EXPECT_EQ(DiagnosticRequest::TypeDesc, CommandRequestType::DIAGNOSTIC_REQUEST);
    EXPECT_EQ(RawDiagnosticRequest::MaxDataSize, 64);
    EXPECT_EQ(DiagnosticRequest::MaxDataSize, 64);
    EXPECT_FALSE(RawDiagnosticRequest::RequestType.has_value());
    EXPECT_FALSE(DiagnosticRequest::ParameterType.has_value());
    RawDiagnosticRequest raw;
    DiagnosticRequest open;
    for (const Command* c : {static_cast<const Command*>(&raw), static_cast<const Command*>(&open)}) {
        // Through the Command interface the descriptor gives value 64 and name DIAGNOSTIC_REQUEST
        // for both bases.
        ASSERT_TRUE(c->type_desc().has_value());
        EXPECT_EQ(c->type_desc()->value, 64);
        EXPECT_EQ(c->type_desc()->name, "DIAGNOSTIC_REQUEST");
    }
    // class_name gives the concrete class, the name that str() prints first.
    EXPECT_EQ(raw.class_name(), "RawDiagnosticRequest");
    EXPECT_EQ(open.class_name(), "DiagnosticRequest");
}

}  // namespace
}  // namespace korrivan
