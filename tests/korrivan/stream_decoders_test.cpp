/*
 * Checks how KRv3GatewayStream and KRv3HostStream turn protobuf envelopes into typed objects, and
 * how they report failures. Each payload is built by filling a pb::GatewayMessage or
 * pb::HostMessage, zeroing its unset required fields by reflection, and serializing it. Each
 * stream's _decode_object maps one payload to one object whose class_name() is checked, while
 * decode() and encode() run the same path through HDLC frames. The failure tests pin which errors
 * pass through unchanged, which are wrapped as DecodeMessageFailure, and how many values each
 * wrapper carries.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/reflection.h>

#include "korrivan/krv3_binary.hpp"
#include "korrivan/krv3_commands.hpp"
#include "korrivan/krv3_events.hpp"
#include "test_helpers.hpp"

namespace korrivan {
namespace {

namespace gpb = google::protobuf;

// Sets every unset required field of `message` (and of the sub-messages present) to zero.
void fill_required(gpb::Message& message) {
    const gpb::Descriptor& d = *message.GetDescriptor();
    const gpb::Reflection& r = *message.GetReflection();
    // Walks fields in declaration order and skips repeated ones, since a repeated field is never
    // labelled required.
    for (int i = 0; i < d.field_count(); ++i) {
        const gpb::FieldDescriptor& f = *d.field(i);
        if (f.is_repeated()) continue;
        if (f.cpp_type() == gpb::FieldDescriptor::CPPTYPE_MESSAGE) {
            // A sub-message is entered when it is present or required, and MutableMessage creates
            // a required one that was absent so its own required fields get zeroed too. Optional
            // absent sub-messages stay absent, so filling never changes which kind the envelope
            // holds.
            if (r.HasField(message, &f) || f.is_required()) fill_required(*r.MutableMessage(&message, &f));
            continue;
        }
        // Only required scalars that are still unset are written, so any value a test set is kept
        // as given.
        if (!f.is_required() || r.HasField(message, &f)) continue;
        switch (f.cpp_type()) {
            case gpb::FieldDescriptor::CPPTYPE_INT32: r.SetInt32(&message, &f, 0); break;
            case gpb::FieldDescriptor::CPPTYPE_INT64: r.SetInt64(&message, &f, 0); break;
            case gpb::FieldDescriptor::CPPTYPE_UINT32: r.SetUInt32(&message, &f, 0); break;
            case gpb::FieldDescriptor::CPPTYPE_UINT64: r.SetUInt64(&message, &f, 0); break;
            case gpb::FieldDescriptor::CPPTYPE_BOOL: r.SetBool(&message, &f, false); break;
            // An enum gets its first declared value, because zero need not name a member.
            case gpb::FieldDescriptor::CPPTYPE_ENUM: r.SetEnum(&message, &f, f.enum_type()->value(0)); break;
            case gpb::FieldDescriptor::CPPTYPE_STRING: r.SetString(&message, &f, ""); break;
            default: break;
        }
    }
}

// The message is taken by value, so filling required fields alters a copy and never the caller's
// message. ByteSizeLong sizes the buffer exactly before SerializeToArray writes into it.
template <class Raw>
Bytes wire(Raw message) {
    // Required fields must be set first, because SerializeToArray refuses a message that lacks any
    // of them.
    fill_required(message);
    Bytes out(message.ByteSizeLong());
    message.SerializeToArray(out.data(), static_cast<int>(out.size()));
    return out;
}

using korrivan::testing::error_text;

// An event envelope with its required fields and the sub-messages that `mark` makes present.
Bytes event_with(const std::function<void(pb::Event&)>& mark, bool with_response = false) {
    // The envelope always carries event_id 3, time 1000 and node id 0x42, and
    // ReceivedEventsAreDecoded reads the first and last of these back.
    pb::GatewayMessage m;
    pb::Event& e = *m.mutable_event();
    e.set_event_id(3);
    e.set_time(1000);
    e.set_node_id(0x42);
    // mark runs after the fixed fields are set, so a test may overwrite them, as the overflow test
    // does with time.
    mark(e);
    // with_response adds an empty command_response beside the event, to test which of the two the
    // decoder prefers.
    if (with_response) m.mutable_command_response();
    return wire(m);
}

// ================================================================ gateway direction

TEST(GatewayStream, EnvelopeToClass) {
    // Each row names its case for SCOPED_TRACE and pairs a payload with the class_name that
    // _decode_object must produce.
    struct Row { const char* what; Bytes payload; std::string_view class_name; };
    pb::GatewayMessage only_response;
    only_response.mutable_command_response();
    pb::GatewayMessage only_login;
    only_login.mutable_gateway_login();
    pb::GatewayMessage unknown_field;
    // Field number 99 lands in the unknown-field set, so the payload parses but holds no field the
    // schema knows.
    unknown_field.GetReflection()->MutableUnknownFields(&unknown_field)->AddVarint(99, 1);
    const Row rows[] = {
        {"an event before a command response", event_with([](pb::Event& e) { e.mutable_data_sample()->set_port_id(255); }, true), "DataSample"},
        {"reporting rate before a data sample", event_with([](pb::Event& e) {
             // Both reporting_rate and data_sample are set, and the expected ReportingRate shows
             // that reporting_rate wins.
             e.mutable_reporting_rate();
             e.mutable_data_sample()->set_port_id(255);
         }), "ReportingRate"},
        {"node join", event_with([](pb::Event& e) { e.mutable_network_join(); }), "NodeJoin"},
        {"node lost", event_with([](pb::Event& e) { e.mutable_node_lost(); }), "NodeLost"},
        {"gateway startup", event_with([](pb::Event& e) { e.mutable_gateway_startup(); }), "GatewayStartup"},
        {"a diagnostics reply by its code", event_with([](pb::Event& e) {
             // The reply class is chosen by response_type alone, and no body is set here.
             e.mutable_diagnostic_response()->set_response_type(pb::EventDiagnosticResponse_Type_CLEAR_FAULTS_SUCCESS);
         }), "ClearFaultsResponse"},
        {"a data sample on port 255", event_with([](pb::Event& e) { e.mutable_data_sample()->set_port_id(255); }), "DataSample"},
        {"sensor type 0 on another port goes to its decoder", event_with([](pb::Event& e) {
             // Port 1 with sensor type 0 falls outside the port 255 rule and is handed to the
             // decoder for that sensor type.
             e.mutable_data_sample()->set_port_id(1);
             e.mutable_data_sample()->set_sensor_type(0);
         }), "OnboardBattVolt"},
        {"port 255 keeps the plain sample even with a decoder", event_with([](pb::Event& e) {
             // This uses the same sensor type as the row above but on port 255, so the port rule
             // takes precedence over the sensor type.
             e.mutable_data_sample()->set_port_id(255);
             e.mutable_data_sample()->set_sensor_type(0);
         }), "DataSample"},
        {"a sensor type without a decoder", event_with([](pb::Event& e) {
             e.mutable_data_sample()->set_port_id(1);
             // Type 16 has no decoder, so a port other than 255 still gives a plain DataSample.
             e.mutable_data_sample()->set_sensor_type(16);
         }), "DataSample"},
        {"network reporting is no kind the decoder builds", event_with([](pb::Event& e) { e.mutable_network_reporting(); }), "UnknownGatewayMessage"},
        {"network configuration neither", event_with([](pb::Event& e) { e.mutable_network_configuration(); }), "UnknownGatewayMessage"},
        {"an event without a kind", event_with([](pb::Event&) {}), "UnknownGatewayMessage"},
        {"a command response", wire(only_response), "CommandResponse"},
        {"a gateway login", wire(only_login), "GatewayLogin"},
        {"only fields the schema lacks", wire(unknown_field), "UnknownGatewayMessage"},
        {"zero bytes", {}, "EmptyGatewayMessage"},
    };
    // A fresh stream for each row keeps any state one decode leaves behind from reaching the next.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        KRv3GatewayStream stream;
        const auto object = stream._decode_object(row.payload);
        EXPECT_EQ(object->class_name(), row.class_name);
    }
}

TEST(GatewayStream, ReceivedEventsAreDecoded) {
    KRv3GatewayStream stream;
    // Only the sample fields are set here, while event_id and node id come from event_with.
    const auto object = stream._decode_object(event_with([](pb::Event& e) {
        auto& s = *e.mutable_data_sample();
        s.set_port_id(255);
        s.set_sample_number(9);
        s.set_short_data(0x1234);
    }));
    const auto* sample = dynamic_cast<const DataSample*>(object.get());
    ASSERT_NE(sample, nullptr);
    // event_id and node id come from the envelope, while sample_number and short_data come from
    // the sample, so values from both levels must reach the object.
    EXPECT_EQ(sample->event_id, 3);
    EXPECT_EQ(sample->node_id(), 0x42);
    EXPECT_EQ(sample->sample_number, 9);
    // short_data 0x1234 is read back through raw_data_sample().
    EXPECT_EQ(sample->raw_data_sample(), 0x1234);
}

// On the gateway side, parse refusals stay DecodeError carrying the library's parse text, rather
// than being wrapped as DecodeMessageFailure.
TEST(GatewayStream, ParserRefusalsAreNotWrapped) {
    KRv3GatewayStream stream;
    const Bytes truncated{0x0A, 0x05, 0x08};  // event: five bytes announced, one given
    EXPECT_EQ(error_text<DecodeError>([&] { stream._decode_object(truncated); }),
              "Error parsing message with type 'GatewayMessage'");
    pb::GatewayMessage missing;
    missing.mutable_event()->set_event_id(1);  // time and node id missing
    Bytes wire_missing(missing.ByteSizeLong());
    // SerializePartialToArray writes the message even though required fields are unset, so the
    // payload reaches the parser with gaps.
    missing.SerializePartialToArray(wire_missing.data(), static_cast<int>(wire_missing.size()));
    // Each call throws anew, and the thrown error must be catchable both as DecodeError and as
    // ProtobufError.
    EXPECT_THROW(stream._decode_object(wire_missing), DecodeError);
    EXPECT_THROW(stream._decode_object(wire_missing), ProtobufError);
}

TEST(GatewayStream, LibraryErrorsBecomeDecodeMessageFailureWithThreeValues) {
    KRv3GatewayStream stream;
    // A time past the year 9999.
    const Bytes payload = event_with([](pb::Event& e) {
        // UINT64_MAX is a valid uint64 on the wire, so parsing succeeds, and the failure comes
        // later, when the time is turned into a date time and raises OverflowError.
        e.set_time(UINT64_MAX);
        e.mutable_data_sample()->set_port_id(255);
    });
    try {
        stream._decode_object(payload);
        FAIL() << "no error";
    } catch (const DecodeMessageFailure& e) {
        // Gateway wrappers carry three values: the cause's text, the envelope printed as text, and
        // the payload as hex.
        ASSERT_EQ(e.values().size(), 3u);
        // The second value is the text form of the envelope, so it contains the event block.
        EXPECT_NE(e.values()[1].find("event {"), std::string::npos);
        EXPECT_EQ(e.values()[2], hex_bytes(payload));
        // cause() keeps the original exception, so rethrowing it exposes the OverflowError behind
        // the wrapper.
        EXPECT_THROW(std::rethrow_exception(e.cause()), OverflowError);
    }
    // Through the one-step decode the failure goes on unchanged.
    EXPECT_THROW(stream.decode(stream._encode_to_hdlc(payload)), DecodeMessageFailure);
}

// A data sample event of `sensor_type` on port 2, with short_data when given.
Bytes sample_with(uint32_t sensor_type, std::optional<uint64_t> short_data) {
    // Capturing by reference holds because event_with calls the lambda before it returns.
    return event_with([&](pb::Event& e) {
        auto& s = *e.mutable_data_sample();
        s.set_sensor_type(sensor_type);
        s.set_port_id(2);
        s.set_channel_id(1);
        s.set_sample_number(7);
        // Without a value, short_data stays unset, which lets the vibrating-wire cases test an
        // absent reading.
        if (short_data) s.set_short_data(*short_data);
    });
}

// A diagnostics reply of `type`, with `body` when given.
Bytes reply_with(pb::EventDiagnosticResponse_Type type, std::optional<Bytes> body) {
    return event_with([&](pb::Event& e) {
        auto& r = *e.mutable_diagnostic_response();
        r.set_response_type(type);
        // set_response_body takes a pointer and a length, so the bytes go in as given, zeros
        // included.
        if (body) r.set_response_body(body->data(), body->size());
    });
}

// Received values that a sample decoder or a reply class refuses reach the caller as
// DecodeMessageFailure, carrying the refusal's text first, and never as another error.
TEST(GatewayStream, RefusedReceivedValuesBecomeDecodeMessageFailure) {
    struct Case { const char* name; Bytes payload; std::string text; };
    // Sensor type 32 refuses raw 0, an absent short_data and 2^64 - 1 with the same text. Type 33
    // refuses 65536 and 2^63 with a math domain error. The reply rows check the texts given for a
    // missing body and a short body.
    const Case cases[] = {
        {"vibrating-wire frequency, raw 0", sample_with(32, 0), "q_number cannot be a zero value"},
        {"vibrating-wire frequency, no short_data", sample_with(32, std::nullopt), "q_number cannot be a zero value"},
        {"vibrating-wire frequency, short_data 2^64 - 1", sample_with(32, UINT64_MAX), "q_number cannot be a zero value"},
        {"vibrating-wire temperature, count over full scale", sample_with(33, 65536), "math domain error"},
        {"vibrating-wire temperature, short_data 2^63", sample_with(33, uint64_t{1} << 63), "math domain error"},
        {"parameter reply without a body", reply_with(pb::EventDiagnosticResponse_Type_READ_PARAMETER_SUCCESS, std::nullopt),
         "Response body missing: no param_id"},
        {"memory reply too short", reply_with(pb::EventDiagnosticResponse_Type_READ_MEMORY_SUCCESS, Bytes{0x01, 0x02}),
         "Response body too short for start_addr: 2 bytes, 4 needed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KRv3GatewayStream stream;
        // The try block sorts each outcome one of three ways: no throw, the expected wrapper, or
        // any other std::exception, which counts as an undeclared error.
        try {
            stream._decode_object(c.payload);
            ADD_FAILURE() << "no error";
        } catch (const DecodeMessageFailure& e) {
            ASSERT_EQ(e.values().size(), 3u);
            // The first value must be exactly the refusal's own text, and the third must be the
            // hex of the exact payload given.
            EXPECT_EQ(e.values()[0], c.text);
            EXPECT_EQ(e.values()[2], hex_bytes(c.payload));
        } catch (const std::exception& e) {
            ADD_FAILURE() << "undeclared error: " << e.what();
        }
        // The same payload, framed by _encode_to_hdlc and fed to decode(), must raise the wrapper
        // as well.
        EXPECT_THROW(stream.decode(stream._encode_to_hdlc(c.payload)), DecodeMessageFailure);
    }
}

// A refused sample between two good ones: both good samples come out of the call, and the
// refused one is counted; a chunk with only a refused sample raises its error.
TEST(GatewayStream, ARefusedFrameLosesNoNeighbour) {
    KRv3GatewayStream stream;
    Bytes chunk;
    // The middle payload is refused by the type 32 decoder, while the outer two are values that
    // the type 32 and type 33 decoders accept.
    for (const Bytes& payload : {sample_with(32, 0x0A232F9B), sample_with(32, 0), sample_with(33, 0x7980)}) {
        // Each payload is framed on its own, and the frames are concatenated into one chunk.
        const Bytes frame = stream._encode_to_hdlc(payload);
        chunk.insert(chunk.end(), frame.begin(), frame.end());
    }
    // When a chunk still holds good frames, decode returns them and counts the refused frame
    // instead of throwing.
    const auto objects = stream.decode(chunk);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]->class_name(), "VibratingWireFreq");
    EXPECT_EQ(objects[1]->class_name(), "VibratingWireTemp");
    // bad_frames counts refused frames across calls on the same stream.
    EXPECT_EQ(stream.bad_frames(), 1u);
    // A call with no bytes returns nothing, which shows no frame from the first chunk was held
    // back.
    EXPECT_TRUE(stream.decode().empty());
    // When every frame in a chunk is refused, decode throws the wrapper, and the counter still
    // rises from 1 to 2.
    EXPECT_THROW(stream.decode(stream._encode_to_hdlc(sample_with(32, 0))), DecodeMessageFailure);
    EXPECT_EQ(stream.bad_frames(), 2u);
}

TEST(GatewayStream, OnlyBytesAreTaken) {
    KRv3GatewayStream stream;
    // A Value holding a string is refused with TypeError, and the text is matched exactly as the
    // stream builds it.
    EXPECT_EQ(error_text<TypeError>([&] { stream._decode_object(Value("")); }),
              "Message should be of type str not: '<class 'str'>'");
    // A Value holding empty bytes is accepted and gives EmptyGatewayMessage, just as raw zero
    // bytes do.
    EXPECT_EQ(stream._decode_object(Value(Bytes{}))->class_name(), "EmptyGatewayMessage");
}

TEST(GatewayStream, FramesDecodeIntoObjectsEndToEnd) {
    KRv3GatewayStream stream;
    // The raw data is the largest signed 64-bit value, which checks that the raw sample survives
    // encode and decode at full width.
    DataSample sample(Value(Int(7)), 11, Value(make_datetime(2024, 1, 2, 3, 4, 5)), 1, 2, 255, 3, Value(Int(0x7FFFFFFFFFFFFFFF)));
    CommandResponse response(false, CommandResponseCodes::BUSY);
    // encode returns framed bytes, and the two frames joined must come back as two objects in the
    // same order.
    Bytes bytes = stream.encode(sample);
    const Bytes second = stream.encode(response);
    bytes.insert(bytes.end(), second.begin(), second.end());
    const auto objects = stream.decode(bytes);
    ASSERT_EQ(objects.size(), 2u);
    const auto* back = dynamic_cast<const DataSample*>(objects[0].get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->raw_data_sample(), 0x7FFFFFFFFFFFFFFF);
    // Comparing time checks the date time round trip down to the second.
    EXPECT_EQ(back->time, make_datetime(2024, 1, 2, 3, 4, 5));
    const auto* code = dynamic_cast<const CommandResponse*>(objects[1].get());
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->response_code, CommandResponseCodes::BUSY);
}

// ================================================================ host direction

Bytes command_with(const std::function<void(pb::Command&)>& mark, bool with_get_events = false) {
    // Every command targets GATEWAY. mark then sets the command kind, and with_get_events adds a
    // get_events beside the command to test which one the decoder prefers.
    pb::HostMessage m;
    pb::Command& c = *m.mutable_command();
    c.set_target_type(pb::Command_TargetType_GATEWAY);
    mark(c);
    if (with_get_events) m.mutable_get_events();
    return wire(m);
}

TEST(HostStream, EnvelopeToClass) {
    struct Row { const char* what; Bytes payload; std::string_view class_name; };
    pb::HostMessage only_failure;
    only_failure.mutable_login_failure();
    pb::HostMessage only_events;
    only_events.mutable_get_events();
    pb::HostMessage unknown_field;
    // Field number 99 lands in the unknown-field set, so the envelope parses with no known kind.
    unknown_field.GetReflection()->MutableUnknownFields(&unknown_field)->AddVarint(99, 1);
    // The rows pin the lookup order: a command beats get_events, and set_time beats get_status.
    // Setting set_reporting_rate or set_group_mask gives UnknownHostMessage even when a known kind
    // is also set, and the network configuration commands have no class.
    const Row rows[] = {
        {"a command before get_events", command_with([](pb::Command& c) { c.mutable_get_status(); }, true), "GetStatus"},
        {"set_time before get_status", command_with([](pb::Command& c) { c.mutable_set_time(); c.mutable_get_status(); }), "SetTime"},
        {"get_sample", command_with([](pb::Command& c) { c.mutable_get_sample(); }), "GetSample"},
        {"get_reporting_rate", command_with([](pb::Command& c) { c.mutable_get_reporting_rate(); }), "GetReportingRate"},
        {"set_reporting_rate ends the search", command_with([](pb::Command& c) { c.mutable_set_reporting_rate(); c.mutable_diagnostic_request(); }), "UnknownHostMessage"},
        {"set_group_mask ends the search", command_with([](pb::Command& c) { c.mutable_set_group_mask(); c.mutable_perform_host_connection(); }), "UnknownHostMessage"},
        {"get_network_reporting_vars", command_with([](pb::Command& c) { c.mutable_get_network_reporting_vars(); }), "GetNetworkReporting"},
        {"perform_host_connection", command_with([](pb::Command& c) { c.mutable_perform_host_connection(); }), "PerformHostConnection"},
        {"get_network_configuration", command_with([](pb::Command& c) { c.mutable_get_network_configuration(); }), "UnknownHostMessage"},
        {"set_network_configuration", command_with([](pb::Command& c) { c.mutable_set_network_configuration(); }), "UnknownHostMessage"},
        {"a command without a kind", command_with([](pb::Command&) {}), "UnknownHostMessage"},
        {"a diagnostics request by its code", command_with([](pb::Command& c) {
             // The request class is chosen by request_type alone.
             auto& d = *c.mutable_diagnostic_request();
             d.set_request_type(pb::CommandDiagnosticRequest_Type_CLEAR_FAULTS);
         }), "ClearFaults"},
        {"a login failure", wire(only_failure), "LoginFailure"},
        {"an event request", wire(only_events), "GetEvents"},
        {"nothing known", wire(unknown_field), "UnknownHostMessage"},
        {"zero bytes", {}, "EmptyHostMessage"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh stream for each row keeps one decode's state away from the next.
        KRv3HostStream stream;
        EXPECT_EQ(stream._decode_object(row.payload)->class_name(), row.class_name);
    }
}

TEST(HostStream, EveryFailureBecomesDecodeMessageFailure) {
    KRv3HostStream stream;
    // Unlike the gateway stream, the host stream wraps a truncated payload too, and its text holds
    // the library's parse text together with the partly parsed envelope.
    EXPECT_EQ(error_text<DecodeMessageFailure>([&] { stream._decode_object(Bytes{0x0A, 0x05, 0x08}); }),
              "Exception Error parsing message with type 'HostMessage'. When decoding: 'command {\n}\n'");
    // A set_time past the year 9999: not the library's KvxException family, so one text.
    const Bytes late = command_with([](pb::Command& c) { c.mutable_set_time()->set_time(UINT64_MAX); });
    try {
        stream._decode_object(late);
        FAIL() << "no error";
    } catch (const DecodeMessageFailure& e) {
        // The single value's text begins with the exception tag and quotes the command being
        // decoded.
        EXPECT_EQ(e.values().size(), 1u);
        EXPECT_TRUE(std::string(e.what()).starts_with("Exception ")) << e.what();
        EXPECT_NE(std::string(e.what()).find("When decoding: 'command {\n"), std::string::npos) << e.what();
    }
}

// A host stream whose class lookup refuses every envelope with a library error, as the
// diagnostics request rule does for a code without a request class.
class RefusingHostStream : public KRv3HostStream {
protected:
    // Throwing from _object_for, after the envelope has parsed, tests how a library error raised
    // during class lookup is wrapped.
    Object _object_for(const std::shared_ptr<RawProtoBuffHostMessage>&) override {
        throw UnknownMessageType("Diagnostic Request: 99");
    }
};

TEST(HostStream, LibraryErrorsBecomeDecodeMessageFailureWithTwoValues) {
    // A parameter write of the join key: its body stays masked in the envelope value.
    const Bytes payload = command_with([](pb::Command& c) {
        // The request is a parameter write, and its body must not appear in any error text.
        auto& d = *c.mutable_diagnostic_request();
        d.set_request_type(pb::CommandDiagnosticRequest_Type_WRITE_PARAMETER);
        d.set_request_body(std::string("\x21\xA1\xB2\xC3\xD4", 5));
    });
    RefusingHostStream stream;
    try {
        stream._decode_object(payload);
        FAIL() << "no error";
    } catch (const DecodeMessageFailure& e) {
        // Host-side library errors carry two values: the cause's text and the envelope as one-line
        // text with its request body shown as ***. No hex value is added.
        ASSERT_EQ(e.values().size(), 2u);
        EXPECT_EQ(e.values()[0], "Diagnostic Request: 99");
        EXPECT_EQ(e.values()[1],
                  "command { target_type: GATEWAY diagnostic_request { request_type: WRITE_PARAMETER request_body: \"***\" } }");
        // what() joins the two values with "; ".
        EXPECT_EQ(std::string(e.what()), e.values()[0] + "; " + e.values()[1]);
        // cause() keeps the original UnknownMessageType.
        EXPECT_THROW(std::rethrow_exception(e.cause()), UnknownMessageType);
    }
    // Through frames the failure reaches the caller unchanged.
    KRv3BinaryData frames;
    // The frame is built by a plain KRv3BinaryData, so the framing does not depend on the refusing
    // subclass.
    EXPECT_THROW(stream.decode(frames._encode_to_hdlc(payload)), DecodeMessageFailure);
}

TEST(HostStream, TheCustomerKeyNeverReachesAnErrorText) {
    pb::HostMessage m;
    pb::Command& c = *m.mutable_command();
    c.set_target_type(pb::Command_TargetType_GATEWAY);
    // customer_key sits in set_network_configuration, a kind that the host table maps to
    // UnknownHostMessage.
    c.mutable_set_network_configuration()->set_customer_key("SECRETKEY12345");
    Bytes payload = wire(m);
    // The first command, key included, parses before the cut-short second one fails, so the partly
    // parsed envelope that holds the key is what the error text quotes.
    payload.insert(payload.end(), {0x0A, 0x05, 0x08});  // a second command cut short
    KRv3HostStream stream;
    const std::string text = error_text<DecodeMessageFailure>([&] { stream._decode_object(payload); });
    // The text must still quote the envelope, so the key is kept out by masking the value rather
    // than by dropping the envelope.
    EXPECT_NE(text.find("When decoding"), std::string::npos);
    EXPECT_EQ(text.find("SECRETKEY"), std::string::npos) << text;
}

}  // namespace
}  // namespace korrivan
