// Received requests, replies and commands sent on by a relay: they go out as they came
// while their fields are untouched, and with what the fields hold once one is changed.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "korrivan/krv3_commands.hpp"
#include "korrivan/krv3_diagnostics/krv3_diagnostics.hpp"
#include "korrivan/krv3_parameters/krv3_parameters.hpp"
#include "korrivan/protobuf_tools.hpp"
#include "test_helpers.hpp"

namespace korrivan {
namespace {

using namespace krv3_diagnostics;
using namespace krv3_parameters;
using korrivan::testing::bytes;
namespace gpb = google::protobuf;

// A received message as a relay holds it: what it sends when encoded, and one field.
struct Relay {
    // Each call re-encodes the shared object before serializing it, so a change made through set
    // reaches the next send, and two sends in a row show whether encoding itself alters anything.
    std::function<Bytes()> send;
    std::function<Value()> get;
    std::function<void(const Value&)> set;
};

// Plain function pointers rather than std::function, so the capture-free lambdas and the constexpr
// field templates below convert to them; a lambda that captured anything would not.
template <class T>
struct Field {
    Value (*get)(T&);
    void (*set)(T&, const Value&);
};

// `wire` parsed, wrapped in a T and decoded.
template <class T>
std::unique_ptr<T> received(const Bytes& wire) {
    // The raw protobuf type comes from T::RawMessage. A failed parse is only recorded by
    // EXPECT_TRUE and does not return early, so from_message and decode_message still run on
    // whatever was parsed.
    auto envelope = std::make_shared<typename T::RawMessage>();
    EXPECT_TRUE(envelope->ParseFromArray(wire.data(), static_cast<int>(wire.size())));
    auto object = from_message<T>(envelope);
    // Exceptions thrown while decoding leave this function unhandled; the tests rely on that to
    // expect a throw for bodies that are too short or absent.
    object->decode_message();
    return object;
}

// Builds the three closures of a Relay around one object.
template <class T>
Relay receive(const Bytes& wire, Field<T> field) {
    // The unique_ptr becomes a shared_ptr so all three closures hold the same object and keep it
    // alive as long as the Relay is.
    std::shared_ptr<T> object = received<T>(wire);
    return {[object] {
                // Encoding comes before serializing on every send; without it a value changed
                // through set would never reach the protobuf message.
                object->encode_message();
                return serialize_checked(object->message());
            },
            [object, field] { return field.get(*object); },
            [object, field](const Value& v) { field.set(*object, v); }};
}

// A command to the gateway carrying the diagnostics request `code` with `body`.
Bytes request_wire(int code, const std::optional<Bytes>& body) {
    // Builds a HostMessage whose command targets the gateway and carries a diagnostic request.
    pb::HostMessage m;
    pb::Command& command = *m.mutable_command();
    command.set_target_type(pb::Command_TargetType_GATEWAY);
    pb::CommandDiagnosticRequest& request = *command.mutable_diagnostic_request();
    // The code is cast straight to the request type enum, so any number given goes into the
    // request unchecked.
    request.set_request_type(static_cast<pb::CommandDiagnosticRequest_Type>(code));
    // The body is written only when given, so an absent body and an empty one produce different
    // wires: has_request_body is false for the first and true for the second.
    if (body) request.set_request_body(body->data(), body->size());
    return serialize_checked(m);
}

// An event of a node carrying the diagnostics response `type` with `body`.
Bytes response_wire(int type, const std::optional<Bytes>& body) {
    pb::GatewayMessage m;
    pb::Event& event = *m.mutable_event();
    // The event id, time and node id are fixed, so every response wire carries the same envelope
    // and a byte-for-byte comparison covers these fields too.
    event.set_event_id(41);
    event.set_time(138717003000);
    event.set_node_id(0x0011223344556677);
    pb::EventDiagnosticResponse& response = *event.mutable_diagnostic_response();
    response.set_response_type(static_cast<pb::EventDiagnosticResponse_Type>(type));
    // As in request_wire, an absent body leaves response_body unset rather than empty.
    if (body) response.set_response_body(body->data(), body->size());
    return serialize_checked(m);
}

// One kind of received message: the bodies it is received with are absent, empty, its
// exact body less its last byte, the exact body and `longer`; bodies shorter than `fewest`
// (and an absent one unless `absent_ok`) are refused when decoded.
struct Kind {
    // The name is printed by SCOPED_TRACE so a failure shows which kind it came from.
    const char* name;
    // Builds the wire for a given body, absent or present; the test also uses it to build the
    // expected wire after a change.
    std::function<Bytes(const std::optional<Bytes>&)> wire;
    // Receives a wire as this kind's class and returns a Relay bound to its one field.
    std::function<Relay(const Bytes&)> receive;
    // A kind whose exact body is empty is tested only with an absent, an empty and the longer
    // body, because the test skips both the shortened and the exact body then.
    Bytes exact;
    Bytes longer;
    // Bodies shorter than this are expected to make receiving throw; zero means every present body
    // is accepted.
    std::size_t fewest = 0;
    // When false, receiving with no body at all is expected to throw.
    bool absent_ok = true;
    // This must differ from what every accepted body decodes to, because the test expects the
    // bytes sent after the change to differ from the bytes received.
    Value changed;  // what the field is changed to
    // The body then sent, for a class that does not read the field back when decoding;
    // otherwise the field is read back from what was sent.
    std::optional<Bytes> changed_body = std::nullopt;
    // When false and the decoded value was none, the test skips setting none back, since that
    // would not restore the received bytes.
    bool unsets = true;  // assigning none makes the field unset again
};

// Requests default to fewest 0 and absent_ok true, so every body length is accepted unless a later
// with() adjusts the kind.
template <class T>
Kind request(const char* name, int code, Field<T> field, Bytes exact, Bytes longer, Value changed) {
    return {name, [code](const std::optional<Bytes>& body) { return request_wire(code, body); },
            [field](const Bytes& wire) { return receive<T>(wire, field); }, std::move(exact), std::move(longer), 0,
            true, std::move(changed)};
}

// Responses always start with absent_ok false, so a response with no body is expected to throw
// unless with() sets it back to true.
template <class T>
Kind response(const char* name, int type, Field<T> field, Bytes exact, Bytes longer, std::size_t fewest,
              Value changed) {
    return {name, [type](const std::optional<Bytes>& body) { return response_wire(type, body); },
            [field](const Bytes& wire) { return receive<T>(wire, field); }, std::move(exact), std::move(longer),
            fewest, false, std::move(changed)};
}

// The Kind is taken by value and the copy is adjusted, which lets a kind set members that
// request() and response() do not take as parameters.
Kind with(Kind kind, void (*adjust)(Kind&)) {
    adjust(kind);
    return kind;
}

// The body of a request with no fields of its own.
template <class T>
constexpr Field<T> request_body{[](T& r) { return r.request_body; }, [](T& r, const Value& v) { r.request_body = v; }};
// A response's failure code by number; none for a success.
template <class T>
constexpr Field<T> failure_code{
    // A success reads as none. Otherwise failure_code() is dereferenced and its numeric value
    // wrapped as Int, so this getter relies on a failure always having a code.
    [](T& r) { return r.response_success ? Value() : Value(Int(r.failure_code()->value)); },
    [](T& r, const Value& v) {
        // Assigning none clears the code; any other value must hold an Int.
        if (v.is_none()) r.set_failure_code(std::nullopt);
        else r.set_failure_code(v.get<Int>());
    }};

// A request whose only field is its body.
template <class T>
Kind bodiless(const char* name, int code) {
    // The exact body is empty and longer is the two bytes 0x5A 0xA5, so each bodiless request is
    // received with an absent, an empty and that two-byte body; the change sets the body to the
    // bytes 1, 2.
    return request<T>(name, code, request_body<T>, {}, {0x5A, 0xA5}, Bytes{1, 2});
}

// Turns an optional list of ids into none when absent, otherwise into a List of Int. An empty
// vector gives an empty List, not none.
Value chunk_list(const std::optional<std::vector<Int>>& ids) {
    // Absent maps to None, keeping it distinct from a present but empty list.
    if (!ids) return None;
    List out;
    for (Int id : *ids) out.emplace_back(id);
    return out;
}

// Lists every kind in a fixed order; several parameter requests share a code (0x10 or 0x11) and
// are told apart only by the class that receives them.
std::vector<Kind> kinds() {
    // Two bytes appended to an exact body to make a body longer than the class needs.
    const Bytes tail{0x5A, 0xA5};
    // Takes its argument by value, so the exact body passed in stays as it was.
    const auto plus_tail = [&](Bytes b) {
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    std::vector<Kind> out;
    // ---- diagnostics requests
    for (Kind kind : {bodiless<HardReset>("HardReset", 0x00), bodiless<NetworkReset>("NetworkReset", 0x01),
                      bodiless<ClearFaults>("ClearFaults", 0x25), bodiless<AbortDownload>("AbortDownload", 0x30),
                      bodiless<RunFlash>("RunFlash", 0x35)})
        out.push_back(std::move(kind));
    // The exact body is the single byte 0x22, so the bodies tested are absent, empty, {0x22} and
    // the six-byte longer one; the change to 0x23 differs from all of them.
    out.push_back(request<ReadParameter>(
        "ReadParameter", 0x10,
        {[](ReadParameter& r) { return Value(r.parameter()); }, [](ReadParameter& r, const Value& v) { r.set_parameter(v); }},
        {0x22}, {0x22, 0x01, 0x02, 0x03, 0x04, 0x05}, Int(0x23)));
    // unsets is false: when the decoded parameter is none, setting none back is skipped.
    out.push_back(with(
        request<WriteParameter>("WriteParameter", 0x11,
                                {[](WriteParameter& r) { return Value(r.parameter()); },
                                 [](WriteParameter& r, const Value& v) { r.set_parameter(v); }},
                                {0x22, 0x12, 0x34}, plus_tail({0x22, 0x12, 0x34}), "2356"),
        [](Kind& k) { k.unsets = false; }));
    // The exact body has five bytes, so its first four bytes are also received as the shortened
    // body; the longer one adds the two tail bytes.
    out.push_back(request<ReadMemory>(
        "ReadMemory", 0x20,
        {[](ReadMemory& r) { return Value(r.start_addr()); }, [](ReadMemory& r, const Value& v) { r.set_start_addr(v); }},
        {0x00, 0x00, 0x12, 0x34, 0x08}, plus_tail({0x00, 0x00, 0x12, 0x34, 0x08}), Int(0x2000)));
    out.push_back(request<WriteMemory>(
        "WriteMemory", 0x21,
        {[](WriteMemory& r) { return Value(r.start_addr()); }, [](WriteMemory& r, const Value& v) { r.set_start_addr(v); }},
        {0x00, 0x00, 0x12, 0x34, 0xAB}, plus_tail({0x00, 0x00, 0x12, 0x34, 0xAB}), Int(0x2000)));
    // A one-byte exact body, so the shortened body is skipped; the longer body is six bytes, given
    // directly rather than through plus_tail.
    out.push_back(request<ReadFaults>(
        "ReadFaults", 0x24,
        {[](ReadFaults& r) { return Value(r.fault_number()); }, [](ReadFaults& r, const Value& v) { r.set_fault_number(v); }},
        {0x01}, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, Int(3)));
    out.push_back(with(
        request<RadioCommand>("RadioCommand", 0x28,
                              {[](RadioCommand& r) { return Value(r.raw_command()); },
                               [](RadioCommand& r, const Value& v) { r.set_raw_command(v); }},
                              {0x31}, plus_tail({0x31}), Int(0x32)),
        [](Kind& k) { k.unsets = false; }));
    // fewest 1 and absent_ok false make the absent and the empty body throw, while {0x03}, the
    // exact and the three-byte longer body are accepted and round-tripped.
    out.push_back(with(
        request<PrepareForDownload>("PrepareForDownload", 0x31,
                                    {[](PrepareForDownload& r) { return Value(r.no_chunks()); },
                                     [](PrepareForDownload& r, const Value& v) { r.set_no_chunks(v); }},
                                    {0x03, 0x6C}, {0x00, 0x03, 0x6C}, Int(900)),
        [](Kind& k) {
            k.fewest = 1;
            k.absent_ok = false;
        }));
    // fewest 2 makes the absent and the empty body throw; the three-byte shortened body is still
    // accepted.
    out.push_back(with(
        request<TransferChunk>("TransferChunk", 0x33,
                               {[](TransferChunk& r) { return Value(r.chunk_id()); },
                                [](TransferChunk& r, const Value& v) { r.set_chunk_id(v); }},
                               {0x01, 0x23, 0x33, 0x43}, plus_tail({0x01, 0x23, 0x33, 0x43}), Int(0x124)),
        [](Kind& k) {
            k.fewest = 2;
            k.absent_ok = false;
        }));
    // ---- parameter requests
    out.push_back(request<ReadGroupMask>("ReadGroupMask", 0x10, request_body<ReadGroupMask>, {0x22}, plus_tail({0x22}),
                                         Bytes{0x23}));
    // The getter gives none when network_no is absent, else it converts it to Int; changed_body is
    // given, so after the change the exact wire is compared instead of decoding the field back.
    out.push_back(with(
        request<ReadNetworkID>("ReadNetworkID", 0x10,
                               {[](ReadNetworkID& r) { return r.network_no() ? Value(Int(to_int(*r.network_no()))) : Value(); },
                                [](ReadNetworkID& r, const Value& v) { r.set_network_no(v); }},
                               {0x12}, plus_tail({0x12}), Int(3)),
        [](Kind& k) {
            // Setting network_no to 3 is expected to go out as the one-byte body 0x13 in place of
            // 0x12.
            k.changed_body = Bytes{0x13};
            k.unsets = false;
        }));
    // The exact body is 0x32, the digits '00080' and a zero byte; after setting 8080 the expected
    // body keeps that layout with the digits '08080'.
    out.push_back(with(
        request<WriteGPRSHostPort>("WriteGPRSHostPort", 0x11,
                                   {[](WriteGPRSHostPort& r) { return Value(r.port_number()); },
                                    [](WriteGPRSHostPort& r, const Value& v) { r.set_port_number(v); }},
                                   {0x32, '0', '0', '0', '8', '0', 0x00}, plus_tail({0x32, '0', '0', '0', '8', '0', 0x00}),
                                   Int(8080)),
        [](Kind& k) {
            // The leading byte and the trailing zero byte are unchanged from the exact body; only
            // the five digit bytes differ.
            k.changed_body = Bytes{0x32, '0', '8', '0', '8', '0', 0x00};
            k.unsets = false;
        }));
    // The setter sets network_no to 1 before the key, so the expected body has 0x11 where the
    // exact body has 0x10, followed by the key 0x1234 as the bytes 0x12 0x34.
    out.push_back(with(
        request<WriteNetworkID>("WriteNetworkID", 0x11,
                                {[](WriteNetworkID& r) { return Value(r.network_key()); },
                                 [](WriteNetworkID& r, const Value& v) {
                                     // Assigning network_no first fixes the leading byte, whatever
                                     // network number was received.
                                     r.set_network_no(Int(1));
                                     r.set_network_key(v);
                                 }},
                                {0x10, 0xAB, 0xCD}, plus_tail({0x10, 0xAB, 0xCD}), Int(0x1234)),
        [](Kind& k) {
            k.changed_body = Bytes{0x11, 0x12, 0x34};
            k.unsets = false;
        }));
    // The setter assigns all three periods, so the body sent is fully determined by the value
    // given and the two fixed periods.
    out.push_back(with(
        request<WriteNetworkConnectionPeriod>("WriteNetworkConnectionPeriod", 0x11,
                                              {[](WriteNetworkConnectionPeriod& r) { return Value(r.search_period()); },
                                               [](WriteNetworkConnectionPeriod& r, const Value& v) {
                                                   // In the expected body each period takes two bytes,
                                                   // high byte first: 0x100 gives 1,0, then 2 gives 0,2
                                                   // and 3 gives 0,3. Only the first pair differs from
                                                   // the exact body's 0,1.
                                                   r.set_search_period(v);
                                                   r.set_join_period(Int(2));
                                                   r.set_blacklist_period(Int(3));
                                               }},
                                              {0x18, 0, 1, 0, 2, 0, 3}, plus_tail({0x18, 0, 1, 0, 2, 0, 3}), Int(0x100)),
        [](Kind& k) {
            k.changed_body = Bytes{0x18, 1, 0, 0, 2, 0, 3};
            k.unsets = false;
        }));
    // The join key is given as the hex string "00112233" and is expected as the four bytes 00 11
    // 22 33 after the leading 0x21.
    out.push_back(with(
        request<WriteJoinKey>("WriteJoinKey", 0x11,
                              {[](WriteJoinKey& r) { return Value(r.join_key()); },
                               [](WriteJoinKey& r, const Value& v) { r.set_join_key(v); }},
                              {0x21, 0xAA, 0xBB}, plus_tail({0x21, 0xAA, 0xBB}), "00112233"),
        [](Kind& k) {
            k.changed_body = Bytes{0x21, 0x00, 0x11, 0x22, 0x33};
            k.unsets = false;
        }));
    // As with the join key: the sixteen hex digits are expected as eight bytes after the leading
    // 0x20, replacing the received 1 to 8.
    out.push_back(with(
        request<WriteMACAddress>("WriteMACAddress", 0x11,
                                 {[](WriteMACAddress& r) { return Value(r.mac_address()); },
                                  [](WriteMACAddress& r, const Value& v) { r.set_mac_address(v); }},
                                 {0x20, 1, 2, 3, 4, 5, 6, 7, 8}, plus_tail({0x20, 1, 2, 3, 4, 5, 6, 7, 8}),
                                 "0011223344556677"),
        [](Kind& k) {
            k.changed_body = Bytes{0x20, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
            k.unsets = false;
        }));
    // ---- diagnostics responses
    out.push_back(response<HardResetResponse>("HardResetResponse failure", 0xC0, failure_code<HardResetResponse>,
                                              {0x02}, plus_tail({0x02}), 1, Int(0)));
    // Like HardResetResponse above: a failure with a one-byte body and fewest 1, so the absent and
    // the empty body throw; the code is changed to 0.
    out.push_back(response<NetworkResetResponse>("NetworkResetResponse failure", 0xC1,
                                                 failure_code<NetworkResetResponse>, {0x02}, plus_tail({0x02}), 1, Int(0)));
    // The change is none, which clears the failure code; read back from the bytes sent, the reply
    // must then decode as a success.
    out.push_back(response<ClearFaultsResponse>("ClearFaultsResponse failure", 0xE5, failure_code<ClearFaultsResponse>,
                                                {0x02}, plus_tail({0x02}), 1, None));
    // The success form accepts every body: the exact body is empty, the longer one is the bare
    // tail, and absent_ok is set back to true. Setting code 2 makes it a failure, which must read
    // back as 2.
    out.push_back(with(
        response<ClearFaultsResponse>("ClearFaultsResponse success", 0xA5, failure_code<ClearFaultsResponse>, {}, tail,
                                      0, Int(2)),
        [](Kind& k) { k.absent_ok = true; }));
    // A failure whose one-byte body must decode to a code other than 5, so that changing the code
    // to 5 changes the bytes sent.
    out.push_back(response<AbortDownloadResponse>("AbortDownloadResponse failure", 0xF0,
                                                  failure_code<AbortDownloadResponse>, {0x02}, plus_tail({0x02}), 1, Int(5)));
    // param_id is an optional Int member; assigning none empties it, and any other value must hold
    // an Int.
    const Field<ReadParameterResponse> read_param_id{
        [](ReadParameterResponse& r) { return Value(r.param_id); },
        [](ReadParameterResponse& r, const Value& v) { r.param_id = v.is_none() ? std::nullopt : std::optional(v.get<Int>()); }};
    // With fewest 1, the absent and the empty body throw, while the two-byte shortened body {0x22,
    // 0x12} is accepted.
    out.push_back(response<ReadParameterResponse>("ReadParameterResponse success", 0x90, read_param_id,
                                                  {0x22, 0x12, 0x34}, plus_tail({0x22, 0x12, 0x34}), 1, Int(0x23)));
    // The failure form needs two bytes, so both the absent and the empty body throw; the one-byte
    // shortened body {0x22} is also refused, since 1 < 2.
    out.push_back(response<ReadParameterResponse>("ReadParameterResponse failure", 0xD0, read_param_id, {0x22, 0x02},
                                                  {0x22, 0x00, 0x00, 0x02}, 2, Int(0x23)));
    out.push_back(response<WriteParameterResponse>(
        "WriteParameterResponse success", 0x91,
        {[](WriteParameterResponse& r) { return Value(r.param_id()); },
         [](WriteParameterResponse& r, const Value& v) { r.set_param_id(v); }},
        {0x22}, plus_tail({0x22}), 1, Int(0x23)));
    // Shared by the success and the failure kind of ReadMemoryResponse; the start address is an
    // optional Int.
    const Field<ReadMemoryResponse> read_memory_addr{
        [](ReadMemoryResponse& r) { return Value(r.start_addr); },
        [](ReadMemoryResponse& r, const Value& v) { r.start_addr = v.is_none() ? std::nullopt : std::optional(v.get<Int>()); }};
    // fewest 5 against a seven-byte exact body: the six-byte shortened body is accepted, while the
    // absent and the empty body throw.
    out.push_back(response<ReadMemoryResponse>("ReadMemoryResponse success", 0xA0, read_memory_addr,
                                               {0x00, 0x00, 0x12, 0x34, 0x02, 0xAB, 0xCD},
                                               plus_tail({0x00, 0x00, 0x12, 0x34, 0x02, 0xAB, 0xCD}), 5, Int(0x2000)));
    // fewest 6 equals the exact body's length, so the five-byte shortened body is among those
    // expected to throw.
    out.push_back(response<ReadMemoryResponse>("ReadMemoryResponse failure", 0xE0, read_memory_addr,
                                               {0x00, 0x00, 0x12, 0x34, 0x02, 0x04},
                                               plus_tail({0x00, 0x00, 0x12, 0x34, 0x02, 0x04}), 6, Int(0x2000)));
    // Here too fewest equals the exact length of five bytes, so the four-byte shortened body
    // throws.
    out.push_back(response<WriteMemoryResponse>(
        "WriteMemoryResponse success", 0xA1,
        {[](WriteMemoryResponse& r) { return Value(r.start_addr); },
         [](WriteMemoryResponse& r, const Value& v) { r.start_addr = v.is_none() ? std::nullopt : std::optional(v.get<Int>()); }},
        {0x00, 0x00, 0x12, 0x34, 0x02}, plus_tail({0x00, 0x00, 0x12, 0x34, 0x02}), 5, Int(0x2000)));
    // Shared by the success and the failure kind of ReadFaultsResponse.
    const Field<ReadFaultsResponse> fault_number{
        [](ReadFaultsResponse& r) { return Value(r.fault_number); },
        [](ReadFaultsResponse& r, const Value& v) {
            r.fault_number = v.is_none() ? std::nullopt : std::optional(v.get<Int>());
        }};
    // A 26-byte body used as the success reply's exact body.
    const Bytes record{1, 3, 0, 0, 0, 0x20, 0x4C, 0x0B, 0x6B, 0x78, 0, 0, 0x12, 0x34, 0, 0, 0, 7, 0, 0, 0, 9, 0, 5, 1, 2};
    // fewest is the record's whole length, so even the 25-byte shortened record is expected to
    // throw.
    out.push_back(response<ReadFaultsResponse>("ReadFaultsResponse success", 0xA4, fault_number, record,
                                               plus_tail(record), record.size(), Int(2)));
    // A two-byte failure body with fewest 2, so the one-byte shortened body throws.
    out.push_back(response<ReadFaultsResponse>("ReadFaultsResponse failure", 0xE4, fault_number, {0x01, 0x02},
                                               plus_tail({0x01, 0x02}), 2, Int(2)));
    // fewest 0 with absent_ok false: an empty body is accepted but a missing one throws. The field
    // is an optional string set to "0a0b".
    out.push_back(response<RadioCommandResponse>(
        "RadioCommandResponse success", 0xA8,
        {[](RadioCommandResponse& r) { return Value(r.radio_response); },
         [](RadioCommandResponse& r, const Value& v) {
             r.radio_response = v.is_none() ? std::nullopt : std::optional(v.get<std::string>());
         }},
        {0x01, 0x02, 0x03}, plus_tail({0x01, 0x02, 0x03}), 0, "0a0b"));
    // The failure form is read through its start address, and its six-byte exact body is also the
    // fewest accepted.
    out.push_back(response<RadioCommandResponse>(
        "RadioCommandResponse failure", 0xE8,
        {[](RadioCommandResponse& r) { return Value(r.start_addr); },
         [](RadioCommandResponse& r, const Value& v) { r.start_addr = v.is_none() ? std::nullopt : std::optional(v.get<Int>()); }},
        {0x00, 0x00, 0x12, 0x34, 0x05, 0x02}, plus_tail({0x00, 0x00, 0x12, 0x34, 0x05, 0x02}), 6, Int(0x2000)));
    // A two-byte exact body with fewest 1, so the one-byte shortened body is accepted; the change
    // is 900 chunks.
    out.push_back(response<PrepareForDownloadResponse>(
        "PrepareForDownloadResponse success", 0xB1,
        {[](PrepareForDownloadResponse& r) { return Value(r.no_chunks); },
         [](PrepareForDownloadResponse& r, const Value& v) { r.no_chunks = v.is_none() ? std::nullopt : std::optional(v.get<Int>()); }},
        {0x03, 0x41}, plus_tail({0x03, 0x41}), 1, Int(900)));
    // The field is the raw response body itself; the change differs from the exact body only in
    // its middle byte, 0x2C becoming 0x2D.
    out.push_back(response<TransferChunkResponse>("TransferChunkResponse failure", 0xF3,
                                                  {[](TransferChunkResponse& r) { return r.response_body; },
                                                   [](TransferChunkResponse& r, const Value& v) { r.response_body = v; }},
                                                  {0x01, 0x2C, 0x06}, plus_tail({0x01, 0x2C, 0x06}), 3,
                                                  Bytes{0x01, 0x2D, 0x06}));
    // The missing chunks are read as a List through chunk_list. The longer body {0x07, 0x00, 0x03,
    // 0x00, 0x11} is given directly, and the change is the list holding 5 alone.
    out.push_back(response<RunFlashResponse>(
        "RunFlashResponse failure", 0xF5,
        {[](RunFlashResponse& r) { return chunk_list(r.missing_chunks()); },
         [](RunFlashResponse& r, const Value& v) { r.set_missing_chunks(v); }},
        {0x07, 0x00, 0x03}, {0x07, 0x00, 0x03, 0x00, 0x11}, 1, List{Int(5)}));
    // Returned by value; the test iterates over a fresh vector on each run.
    return out;
}

// Every kind, received with bodies of every length, encoded twice: the bytes received.
// A field changed: what the fields hold. Set back: the bytes received again.
TEST(Relays, ReceivedMessagesGoOutAsReceivedUntilAFieldChanges) {
    // Each kind is tried with up to five bodies, and each body either must throw or must
    // round-trip.
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        // The absent and the empty body are always tried, whatever the exact body.
        std::vector<std::optional<Bytes>> bodies{std::nullopt, Bytes{}};
        // Added only when the exact body has more than one byte, so the shortened body never
        // equals the empty one.
        if (kind.exact.size() > 1) bodies.emplace_back(Bytes(kind.exact.begin(), kind.exact.end() - 1));
        // Added only when non-empty, so an empty exact body is not tried twice.
        if (!kind.exact.empty()) bodies.emplace_back(kind.exact);
        bodies.emplace_back(kind.longer);
        for (const std::optional<Bytes>& body : bodies) {
            SCOPED_TRACE(body ? ::testing::PrintToString(*body) : "absent");
            const Bytes wire = kind.wire(body);
            // A present body must throw when shorter than fewest; an absent body must throw when
            // absent_ok is false. For example, PrepareForDownload has fewest 1, so both the absent
            // and the empty body take this branch.
            if (body ? body->size() < kind.fewest : !kind.absent_ok) {
                EXPECT_ANY_THROW(kind.receive(wire));
                continue;
            }
            // Any exception from an accepted body is reported as a failure for this kind and body,
            // and the loop goes on to the next body.
            try {
                Relay relay = kind.receive(wire);
                // Sent twice: the second send must still match, showing that encoding changed
                // nothing the next encoding reads.
                EXPECT_EQ(relay.send(), wire);
                EXPECT_EQ(relay.send(), wire);

                // Saved before the change so the field can be set back to it later.
                const Value decoded = relay.get();
                relay.set(kind.changed);
                const Bytes sent = relay.send();
                // The bytes must differ once the field changes, which is why changed has to differ
                // from every decoded value.
                EXPECT_NE(sent, wire);
                if (kind.changed_body) {
                    // For kinds whose decoding does not restore the field, the whole expected wire
                    // is built from changed_body and compared byte for byte.
                    EXPECT_EQ(sent, kind.wire(kind.changed_body));
                } else {
                    // Otherwise the bytes sent are received afresh and the field read back must
                    // equal the value given.
                    EXPECT_TRUE(kind.receive(sent).get() == kind.changed);
                }

                // Skipped only when the decoded value was none and assigning none does not unset
                // the field.
                if (decoded.is_none() && !kind.unsets) continue;
                // Setting the decoded value back must give the received bytes exactly, whether the
                // body was empty, exact or longer.
                relay.set(decoded);
                EXPECT_EQ(relay.send(), wire);
            } catch (const std::exception& e) {
                // Prints the exception's message as the failure.
                ADD_FAILURE() << e.what();
            }
        }
    }
}

// A reply a relay has received, or one built, given values by the caller: whatever its
// class's encoding reads goes out, a body given included (the received one is the decoded
// outcome's and goes only while that outcome stands), and encoding changes none of the
// object's values.
TEST(Relays, ValuesGivenToAReplyGoOutAndEncodingChangesNone) {
    using Make = std::function<std::unique_ptr<RawDiagnosticResponse>()>;
    // The tag carries the class as std::type_identity<T>. The returned Make rebuilds the reply
    // from its wire on every call, so each row starts from a fresh object.
    const auto received_as = [](auto type_tag, int type, std::optional<Bytes> body) -> Make {
        using T = typename decltype(type_tag)::type;
        return [=] { return received<T>(response_wire(type, body)); };
    };
    // Writes the response body directly; a string value is given here as hex digits, for example
    // "0A0B", which row one expects as the bytes 0x0A 0x0B.
    const auto body = [](RawDiagnosticResponse& r, Value v) { r.response_body = std::move(v); };
    // Gives a failure code, or none to turn the reply into a success.
    const auto code = [](RawDiagnosticResponse& r, std::optional<DiagnosticFailureCodes> c) { r.set_failure_code(c); };
    using Fails = DiagnosticFailureCodes;
    // One reply: how it is made, what is changed, and the response type and body expected in the
    // message once encoded.
    struct Row {
        const char* name;
        Make make;
        std::function<void(RawDiagnosticResponse&)> change;
        int type;                  // sent
        // none means has_response_body must be false, which is distinct from an empty body.
        std::optional<Bytes> sent;  // sent body; none: absent
    };
    // The rows show what each class's encoding reads. The body given goes out when set, except in
    // the two rows that build a reply with HardReset or NetworkReset. A new code alone gives its
    // own byte: DOWNLOAD_NOT_ACTIVE goes out as 0x05.
    const Row rows[] = {
        {"ClearFaults success, a body given", received_as(std::type_identity<ClearFaultsResponse>{}, 0xA5, std::nullopt),
         [&](auto& r) { body(r, "0A0B"); }, 0xA5, Bytes{0x0A, 0x0B}},
        {"ClearFaults failure, a body given", received_as(std::type_identity<ClearFaultsResponse>{}, 0xE5, Bytes{0x02}),
         [&](auto& r) { body(r, Bytes{0x02, 0x00}); }, 0xE5, Bytes{0x02, 0x00}},
        {"AbortDownload failure, a body given", received_as(std::type_identity<AbortDownloadResponse>{}, 0xF0, Bytes{0x02}),
         [&](auto& r) { body(r, "05"); }, 0xF0, Bytes{0x05}},
        {"AbortDownload failure, another code and a body given",
         received_as(std::type_identity<AbortDownloadResponse>{}, 0xF0, Bytes{0x02}),
         [&](auto& r) {
             // A code and a body are both given; the expected body is 0x05 0x07, the body given,
             // not the code's byte alone.
             code(r, Fails::DOWNLOAD_NOT_ACTIVE);
             body(r, "0507");
         },
         0xF0, Bytes{0x05, 0x07}},
        {"ClearFaults failure made a success with a body given",
         received_as(std::type_identity<ClearFaultsResponse>{}, 0xE5, Bytes{0x02}),
         [&](auto& r) {
             // Clearing the code turns the failure into a success, so the type expected goes from
             // 0xE5 to 0xA5.
             code(r, std::nullopt);
             body(r, "AA");
         },
         0xA5, Bytes{0xAA}},
        {"AbortDownload failure, another code", received_as(std::type_identity<AbortDownloadResponse>{}, 0xF0, Bytes{0x02}),
         [&](auto& r) { code(r, Fails::DOWNLOAD_NOT_ACTIVE); }, 0xF0, Bytes{0x05}},
        {"ClearFaults failure made a success", received_as(std::type_identity<ClearFaultsResponse>{}, 0xE5, Bytes{0x02}),
         [&](auto& r) { code(r, std::nullopt); }, 0xA5, std::nullopt},
        {"RunFlash success, a body given", received_as(std::type_identity<RunFlashResponse>{}, 0xB5, std::nullopt),
         [&](auto& r) { body(r, "01"); }, 0xB5, Bytes{0x01}},
        {"RunFlash failure without a list, another code",
         received_as(std::type_identity<RunFlashResponse>{}, 0xF5, Bytes{0x00}),
         [&](auto& r) { code(r, Fails::IMAGE_CORRUPT); }, 0xF5, Bytes{0x08}},
        {"HardReset built, a body given",
         [] { return std::make_unique<HardResetResponse>(Value(Int(1)), Int(2), None, Fails::INCORRECT_LENGTH); },
         [&](auto& r) { body(r, "AB"); }, 0xC0, Bytes{0x02}},
        {"NetworkReset built as a success, a body given",
         [] { return std::make_unique<NetworkResetResponse>(Value(Int(1)), Int(2), None); },
         [&](auto& r) { body(r, "AB"); }, 0x81, std::nullopt},
        {"ReadMemory built", [] {
             // Built directly with start address 0x1234 and no change; the body expected is that
             // address as four bytes 00 00 12 34, then 0x01, then 0xAB.
             return std::make_unique<ReadMemoryResponse>(Value(Int(1)), Int(2), None, Int(0x1234), Value(Int(1)), Value("AB"));
         }, [](auto&) {}, 0xA0, Bytes{0x00, 0x00, 0x12, 0x34, 0x01, 0xAB}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            // A fresh reply for each row, so changes made in one row never reach another.
            std::unique_ptr<RawDiagnosticResponse> reply = row.make();
            row.change(*reply);
            // The body and the code are taken before encoding, so the checks below can show that
            // encoding changed neither.
            const Value body_before = reply->response_body;
            const auto code_before = reply->failure_code();
            reply->encode_message();
            // The body is printed through py_str when the comparison fails.
            EXPECT_TRUE(reply->response_body == body_before) << py_str(reply->response_body);
            EXPECT_EQ(reply->failure_code(), code_before);
            // Read from the message the reply now holds, not from serialized bytes.
            const pb::EventDiagnosticResponse& sent = reply->message().event().diagnostic_response();
            EXPECT_EQ(sent.response_type(), row.type);
            // Presence is checked separately, so an empty body cannot pass for an absent one.
            EXPECT_EQ(sent.has_response_body(), row.sent.has_value());
            if (row.sent) EXPECT_EQ(Bytes(sent.response_body().begin(), sent.response_body().end()), *row.sent);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

// A command to the gateway whose sub-message `field` is absent (none) or holds `content`,
// the sub-message's own bytes.
Bytes command_wire(int field, const std::optional<Bytes>& content) {
    // Builds a HostMessage with a gateway command whose sub-message is chosen by its field number.
    pb::HostMessage m;
    m.mutable_command()->set_target_type(pb::Command_TargetType_GATEWAY);
    if (content) {
        // The field is looked up by number through the descriptor, so one function serves every
        // kind of command's sub-message.
        const gpb::FieldDescriptor* f = pb::Command::descriptor()->FindFieldByNumber(field);
        // Obtaining the mutable sub-message makes it present even when content is empty, so empty
        // content gives a present but empty sub-message, unlike none.
        gpb::Message* sub = m.mutable_command()->GetReflection()->MutableMessage(m.mutable_command(), f);
        // A partial parse accepts content that leaves required fields unset.
        EXPECT_TRUE(sub->ParsePartialFromArray(content->data(), static_cast<int>(content->size())));
    }
    return serialize_checked(m);
}

// Commands, event requests and replies whose values a relay has not touched go out as
// they came, whatever their sub-message held (an id of 0 or none, a time or none); values
// changed and set back go out as received again. A reply of a class without a response
// type of its own goes out as received too.
TEST(Relays, UntouchedCommandsRequestsAndRepliesGoOutAsReceived) {
    // A templated lambda: T is deduced from the Field<T> passed, and the call goes on to
    // receive<T>.
    const auto sends = []<class T>(const Bytes& wire, Field<T> field) { return receive<T>(wire, field); };
    // The time is read and written as a Value member of SetTime, so none stands for a time that
    // was never sent.
    const Field<SetTime> time{[](SetTime& c) { return c.time; }, [](SetTime& c, const Value& v) { c.time = v; }};
    const Field<SetGroupMask> mask{[](SetGroupMask& c) { return Value(c.group_mask()); },
                                   [](SetGroupMask& c, const Value& v) { c.set_group_mask(v); }};
    const Field<SetReportingRate> rate{[](SetReportingRate& c) { return Value(c.reporting_rate()); },
                                       [](SetReportingRate& c, const Value& v) { c.set_reporting_rate(v); }};
    const Field<SetNetworkReporting> offset{[](SetNetworkReporting& c) { return c.offset; },
                                            [](SetNetworkReporting& c, const Value& v) { c.offset = v; }};
    struct Case {
        const char* name;
        Bytes wire;
        std::function<Relay(const Bytes&)> receive;
    };
    // Makes two cases for one command: its sub-message absent, and its sub-message holding
    // content.
    const auto commands = [&](const char* name, CommandRequestType kind, const Bytes& content, auto field) {
        std::vector<Case> out;
        // The first element is an empty optional, the second holds content.
        for (const std::optional<Bytes>& c : {std::optional<Bytes>(), std::optional(content)})
            out.push_back({name, command_wire(to_int(kind), c),
                           [&, field](const Bytes& w) { return sends(w, field); }});
        return out;
    };
    // Every field is set to its index plus one, so each value is distinct and none is zero.
    pb::CommandSetNetworkReporting table;  // every row of the table set
    for (int i = 0; i < table.GetDescriptor()->field_count(); ++i) {
        const gpb::FieldDescriptor* f = table.GetDescriptor()->field(i);
        // Fields that are not int32 are set as uint32.
        if (f->cpp_type() == gpb::FieldDescriptor::CPPTYPE_INT32) table.GetReflection()->SetInt32(&table, f, i + 1);
        else table.GetReflection()->SetUInt32(&table, f, static_cast<uint32_t>(i + 1));
    }
    std::vector<Case> cases;
    // Four commands, two cases each, give eight cases.
    for (auto rows : {commands("SetTime", CommandRequestType::SET_TIME, bytes({0x08, 0xF8, 0xF9, 0xB5, 0xE1, 0x84, 0x04}), time),
                      commands("SetGroupMask", CommandRequestType::SET_GROUP_MASK, bytes({0x08, 0x10}), mask),
                      commands("SetReportingRate", CommandRequestType::SET_REPORTING_RATE, bytes({0x40, 0x88, 0x0E}), rate),
                      commands("SetNetworkReporting", CommandRequestType::SET_NETWORK_REPORTING_VARS,
                               serialize_checked(table), offset)})
        cases.insert(cases.end(), rows.begin(), rows.end());
    // The generic DiagnosticResponse class receives a response of type 0x90 and relays its body as
    // it stands.
    const Field<DiagnosticResponse> body{[](DiagnosticResponse& r) { return r.response_body; },
                                         [](DiagnosticResponse& r, const Value& v) { r.response_body = v; }};
    cases.push_back({"DiagnosticResponse", response_wire(0x90, bytes({0x22, 0x01})),
                     [&](const Bytes& w) { return sends(w, body); }});
    const Field<DiagnosticRequest> open_body{[](DiagnosticRequest& r) { return r.request_body; },
                                             [](DiagnosticRequest& r, const Value& v) { r.request_body = v; }};
    // The generic DiagnosticRequest is tried with type 0x24 and an absent, an empty and a two-byte
    // body.
    for (const std::optional<Bytes>& request : {std::optional<Bytes>(), std::optional(Bytes{}), std::optional(bytes({0x01, 0x02}))})
        cases.push_back({"DiagnosticRequest", request_wire(0x24, request), [&](const Bytes& w) { return sends(w, open_body); }});
    const Field<GetEvents> start{[](GetEvents& r) { return Value(r.start_event_id()); },
                                 [](GetEvents& r, const Value& v) { r.set_start_event_id(v); }};
    // Three GetEvents contents in protobuf wire form: empty, field 1 holding 0, and field 1
    // holding 5 with field 2 holding 0. Explicit zeros must still be present when the message is
    // re-encoded.
    for (const Bytes& events : {bytes({}), bytes({0x08, 0x00}), bytes({0x08, 0x05, 0x10, 0x00})}) {
        pb::HostMessage m;
        // Parsing into the mutable sub-message makes get_events present even for empty bytes.
        EXPECT_TRUE(m.mutable_get_events()->ParseFromArray(events.data(), static_cast<int>(events.size())));
        cases.push_back({"GetEvents", serialize_checked(m), [&](const Bytes& w) { return sends(w, start); }});
    }
    const Field<CommandResponse> last{[](CommandResponse& r) { return Value(r.last_event_id); },
                                      [](CommandResponse& r, const Value& v) {
                                          r.last_event_id = v.is_none() ? std::nullopt : std::optional(v.get<Int>());
                                      }};
    // Two CommandResponse contents, one with both of its fields 0 and one with both nonzero; each
    // must go out unchanged.
    for (const Bytes& reply : {bytes({0x08, 0x00, 0x10, 0x00}), bytes({0x08, 0x01, 0x10, 0x07})}) {
        pb::GatewayMessage m;
        EXPECT_TRUE(m.mutable_command_response()->ParseFromArray(reply.data(), static_cast<int>(reply.size())));
        cases.push_back({"CommandResponse", serialize_checked(m), [&](const Bytes& w) { return sends(w, last); }});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(::testing::PrintToString(c.wire));
        try {
            Relay relay = c.receive(c.wire);
            // Sent twice, as in the first test, so encoding must not change what the next encoding
            // reads.
            EXPECT_EQ(relay.send(), c.wire);
            EXPECT_EQ(relay.send(), c.wire);
            // A request for events from 9 on, and back.
            if (std::string_view(c.name) != "GetEvents") continue;
            const Value decoded = relay.get();
            relay.set(Int(9));
            // The start id is read back by decoding the bytes sent.
            EXPECT_EQ(received<GetEvents>(relay.send())->start_event_id(), 9);
            relay.set(decoded);
            // Setting the decoded value back, none included, must give the received wire again.
            EXPECT_EQ(relay.send(), c.wire);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }

    // A time changed is sent; set back, the time goes as it came (here: none at all).
    const Bytes without = command_wire(to_int(CommandRequestType::SET_TIME), std::nullopt);
    // A SetTime command with no sub-message, so the time decodes as none.
    Relay relay = receive<SetTime>(without, time);
    const Value decoded = relay.get();
    // The expected wire after this is the SetTime content used in the case list, so this datetime
    // must encode to those exact bytes.
    relay.set(Value(make_datetime(2017, 5, 25, 12, 30, 3)));
    EXPECT_EQ(relay.send(), command_wire(to_int(CommandRequestType::SET_TIME),
                                         bytes({0x08, 0xF8, 0xF9, 0xB5, 0xE1, 0x84, 0x04})));
    relay.set(decoded);
    // Setting none back must drop the sub-message again, not send an empty one.
    EXPECT_EQ(relay.send(), without);

    // A reporting table given is sent; taken back, the table goes as it came.
    const Bytes with_table = command_wire(to_int(CommandRequestType::SET_NETWORK_REPORTING_VARS), serialize_checked(table));
    // Every field of the table was set to a distinct nonzero value above.
    auto reporting = received<SetNetworkReporting>(with_table);
    // Pairs each field's name with 7, one row for every field of the table.
    SetNetworkReporting::FieldTable rows;
    for (int i = 0; i < table.GetDescriptor()->field_count(); ++i) rows.emplace_back(table.GetDescriptor()->field(i)->name(), Int(7));
    // Assigning vardict replaces whatever the table held when received, and the next encoding
    // writes it.
    reporting->vardict = rows;
    reporting->encode_message();
    // One field of the table is checked to have taken the new value 7.
    EXPECT_EQ(reporting->message().command().set_network_reporting_vars().nrtbl_rowa_value(), 7);
    // With vardict reset, the next encoding must give back the received bytes unchanged.
    reporting->vardict.reset();
    reporting->encode_message();
    EXPECT_EQ(serialize_checked(reporting->message()), with_table);
}

}  // namespace
}  // namespace korrivan
