/*
 * Builds and reads the bodies of diagnostic responses: most response classes turn their typed
 * fields into a body with a layouts encoder in encode_message, and fill those fields back from a
 * received body with the matching layouts decoder in decode_message. Every decode_message here
 * runs the base RawDiagnosticResponse decode first, then reads the body according to succeeded,
 * and passes any failure code found to _decode_failure_code. Every encode_message here returns
 * early when _send_as_received reports true, so only built or changed responses get a new body.
 * The str methods add fields to the base text, and those that check holds_secret show a masked
 * body instead.
 */
#include "korrivan/krv3_diagnostics/diagnostics_responses.hpp"

#include <fmt/format.h>
#include <spdlog/logger.h>

#include "korrivan/krv3_diagnostics/body_layouts.hpp"
#include "korrivan/library_tools.hpp"
#include "korrivan/logging.hpp"
#include "korrivan/protobuf_tools.hpp"

namespace korrivan::krv3_diagnostics {

// Shared logger for this module, fetched once on the first call and then returned by reference for
// the life of the program.
spdlog::logger& responses_logger() {
    // A function-local static makes the lookup happen once, and its initialisation is thread-safe
    // under the language rules.
    static const std::shared_ptr<spdlog::logger> logger =
        module_logger("korrivan.krv3_diagnostics.diagnostics_responses");
    return *logger;
}

namespace {

// A body that holds a key under a type that reads it as other fields shows none of them.
constexpr char kMaskedBody[] = " body=***";

namespace layouts = krv3_diagnostics::layouts;

// ---- what the classes take from the response base

// The received body, or null when the event carried none.
layouts::BodyReader received_body(const RawDiagnosticResponse& response) {
    // get_if gives null when the body holds no Bytes, for example when it is None, so each decoder
    // gets a reader over nothing rather than an error here.
    return layouts::BodyReader(response.response_body.get_if<Bytes>(), "Response");
}

// Every branch below between success and failure layouts turns on this test.
bool succeeded(const RawDiagnosticResponse& response) {
    // Only a value equal to true counts as success; anything else reads as failure.
    return response.response_success == true;
}

// The number of the failure code (of the SUCCESS member for a success).
Int failure_value(const RawDiagnosticResponse& response) {
    // Gives 0 when no failure code is set at all, so encoders always get a number.
    const auto code = response.failure_code();
    return code ? code->value : 0;
}

// Empty values print as "None"; otherwise the format is applied at runtime, e.g. 0x1A with
// "{:0>2X}" gives "1A" and 5 with "{:0>8X}" gives "00000005".
std::string optional_hex(std::optional<Int> value, std::string_view format) {
    return value ? fmt::format(fmt::runtime(format), *value) : std::string("None");
}

}  // namespace

// ================================================================ generic

const DiagnosticResponseTraits DiagnosticResponse::traits{std::nullopt, DiagnosticResponse::ErrorCodes};

// Passes the shared traits to MessageClass, so the generic response takes the type and body
// exactly as given.
DiagnosticResponse::DiagnosticResponse(const Value& node_id, std::optional<Int> event_id, const Value& time,
                                       std::optional<int> response_type, const Value& response_body,
                                       FailureCode failure_code)
    : MessageClass(traits, node_id, event_id, time, response_type, response_body, failure_code) {
}

// Builds from a received envelope; the fields are filled later by decode_message.
DiagnosticResponse::DiagnosticResponse(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : MessageClass(traits, from_envelope, std::move(message)) {
}

// ================================================================ status-only

template <class Derived, class Enum, DiagnosticFailureCodes... Codes>
void detail::StatusResponse<Derived, Enum, Codes...>::decode_message() {
    // The base decode must run first, because it sets the success flag and the body that the next
    // line reads.
    RawDiagnosticResponse::decode_message();
    // A success leaves the failure code untouched; only a failure reads its code from the status
    // body.
    if (!succeeded(*this)) this->_decode_failure_code(layouts::decode_status_failure(received_body(*this)));
}

template <class Derived, class Enum, DiagnosticFailureCodes... Codes>
void detail::StatusResponse<Derived, Enum, Codes...>::encode_message() {
    // The downcast lets the shared base helpers compare this object as the concrete response type.
    const auto& self = static_cast<const Derived&>(*this);
    if (this->_send_as_received(self)) return;
    // A received body still as decoded is the decoded outcome's: once the outcome or the
    // code has changed, the new outcome goes without it (a failure with its code's byte).
    // A body given since goes as given.
    const Derived* decoded = this->_as_decoded(self);
    // An empty Value means no body is given, so the encoder builds the body from the outcome and
    // code alone.
    this->_encode_response(decoded && this->response_body == decoded->response_body ? Value() : this->response_body);
}

// Explicit instantiations are needed because the template members are defined only in this file;
// each one pairs a response with its own list of failure codes.
template class detail::StatusResponse<HardResetResponse, DiagnosticHardReset, Fails::INVALID_PARAMETER,
                                      Fails::NOT_IMPLEMENTED, Fails::INCORRECT_LENGTH>;
template class detail::StatusResponse<NetworkResetResponse, DiagnosticNetworkReset, Fails::INVALID_PARAMETER,
                                      Fails::NOT_IMPLEMENTED, Fails::INCORRECT_LENGTH>;
// ClearFaultsResponse is instantiated with a single code.
template class detail::StatusResponse<ClearFaultsResponse, DiagnosticClear, Fails::INCORRECT_LENGTH>;
template class detail::StatusResponse<AbortDownloadResponse, DiagnosticAbortDownload, Fails::INCORRECT_LENGTH,
                                      Fails::DOWNLOAD_NOT_ACTIVE>;

// Overrides the shared status encode, so a body given by the caller is never sent for a hard
// reset.
void HardResetResponse::encode_message() {
    if (_send_as_received(*this)) return;
    // A hard reset response can only be encoded as a failure, so a successful one throws instead
    // of sending an empty body.
    if (succeeded(*this)) throw ResponseFailureException("Only failure code responses are valid messages");
    // The body is the failure code's number as one byte, e.g. failure value 3 gives the body
    // {0x03}.
    _encode_response(Bytes{static_cast<uint8_t>(failure_value(*this))});
}

void NetworkResetResponse::encode_message() {
    if (_send_as_received(*this)) return;
    // A success sends no body, and a failure sends its code's number as a single byte, as in the
    // hard reset encode.
    _encode_response(succeeded(*this) ? Value() : Value(Bytes{static_cast<uint8_t>(failure_value(*this))}));
}

// ================================================================ parameters

ReadParameterResponse::ReadParameterResponse(const Value& node_id, std::optional<Int> event_id, const Value& time,
                                             std::optional<Int> param_id, std::optional<std::string> param_value,
                                             FailureCode failure_code)
    : DiagnosticResponseClass(node_id, event_id, time, std::nullopt, None, failure_code),
      param_id(param_id),
      param_value(std::move(param_value)) {
}

// Fields stay unset until decode_message reads the envelope's body.
ReadParameterResponse::ReadParameterResponse(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : DiagnosticResponseClass(from_envelope, std::move(message)) {
}

void ReadParameterResponse::encode_message() {
    if (_send_as_received(*this)) return;
    // The layouts encoder chooses the success or failure layout from the flag, and takes the
    // failure number along with it.
    _encode_response(
        layouts::encode_read_parameter_response(param_id, param_value, succeeded(*this), failure_value(*this)));
}

void ReadParameterResponse::decode_message() {
    RawDiagnosticResponse::decode_message();
    // Passes true where WriteParameterResponse passes false, so the shared parameter decoder can
    // tell the two replies apart.
    const layouts::ParameterReply reply =
        layouts::decode_parameter_response(received_body(*this), succeeded(*this), true);
    // param_id is always replaced, even by an empty value, while param_value below is replaced
    // only when the reply carries one.
    param_id = reply.param_id;
    if (reply.param_value) param_value = reply.param_value;
    // A failure code found in the body replaces the one held.
    if (reply.failure_code) _decode_failure_code(*reply.failure_code);
}

std::string ReadParameterResponse::str() {
    std::string text = RawDiagnosticResponse::str();
    // The id prints as two upper-case hex digits, e.g. 0x05 shows as "param_id=0x05".
    text += " param_id=0x" + optional_hex(param_id, "{:0>2X}");
    // A key or password read back shows masked, whether built or received.
    if (param_value) text += " param_value=" + (param_id && is_secret_parameter(*param_id) ? "***" : *param_value);
    return text;
}

WriteParameterResponse::WriteParameterResponse(const Value& node_id, std::optional<Int> event_id, const Value& time,
                                               const Value& param_id, FailureCode failure_code)
    : DiagnosticResponseClass(node_id, event_id, time, std::nullopt, None, failure_code) {
    // Goes through the setter so a number given as a Value is checked and converted the same way
    // as in later sets.
    set_param_id(param_id);
}

WriteParameterResponse::WriteParameterResponse(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : DiagnosticResponseClass(from_envelope, std::move(message)) {
}

void WriteParameterResponse::set_param_id(const Value& param_id) {
    // None clears the id; any other value must pass process_input_number.
    if (param_id.is_none())
        _param_id.reset();
    else
        _param_id = process_input_number(param_id);
}

void WriteParameterResponse::encode_message() {
    if (_send_as_received(*this)) return;
    // Unlike the read response, no parameter value is encoded, only the id and the outcome.
    _encode_response(layouts::encode_write_parameter_response(_param_id, succeeded(*this), failure_value(*this)));
}

void WriteParameterResponse::decode_message() {
    RawDiagnosticResponse::decode_message();
    const layouts::ParameterReply reply =
        layouts::decode_parameter_response(received_body(*this), succeeded(*this), false);
    // The id is overwritten on every decode, so an id set before decoding does not survive a body
    // without one.
    _param_id = reply.param_id;
    if (reply.failure_code) _decode_failure_code(*reply.failure_code);
}

std::string WriteParameterResponse::str() {
    return RawDiagnosticResponse::str() + " param_id=0x" + optional_hex(_param_id, "{:0>2X}");
}

// ================================================================ memory

ReadMemoryResponse::ReadMemoryResponse(const Value& node_id, std::optional<Int> event_id, const Value& time,
                                       std::optional<Int> start_addr, const Value& read_length,
                                       const Value& read_memory, FailureCode failure_code)
    : DiagnosticResponseClass(node_id, event_id, time, std::nullopt, None, failure_code), start_addr(start_addr) {
    // The setters run after the base is built, so the length check can ask created_msg.
    set_read_length(read_length);
    set_read_memory(read_memory);
}

ReadMemoryResponse::ReadMemoryResponse(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : DiagnosticResponseClass(from_envelope, std::move(message)) {
}

// Takes a length as an Int or as a decimal string, e.g. "44" gives 44; None clears it.
void ReadMemoryResponse::set_read_length(const Value& read_length) {
    if (read_length.is_none()) {
        _read_length.reset();
        return;
    }
    Int length = 0;
    if (const auto* i = read_length.get_if<Int>())
        length = *i;
    else if (const auto* text = read_length.get_if<std::string>())
        length = int_from_text(*text, 10);
    else
        throw TypeError(fmt::format("Type should be decimal string or integer not {}", kind_name(read_length)));
    // The limit applies only to responses built on this side; a decoded response keeps whatever
    // length it received.
    if (created_msg() && length > MaxReadLength)
        throw ValueError(
            "The maximum number of bytes read from the controller is limited to 44 bytes due to the "
            "limitation of the uplink message length.");
    _read_length = length;
}

// An Int becomes upper-case hex with no padding, e.g. 255 gives "FF"; a string is stored as given,
// without checks.
void ReadMemoryResponse::set_read_memory(const Value& read_memory) {
    if (read_memory.is_none())
        _read_memory.reset();
    else if (const auto* i = read_memory.get_if<Int>())
        _read_memory = fmt::format("{:X}", *i);
    else if (const auto* text = read_memory.get_if<std::string>())
        _read_memory = *text;
    else
        throw TypeError(fmt::format("Type should be hex string or integer not {}", kind_name(read_memory)));
}

void ReadMemoryResponse::encode_message() {
    if (_send_as_received(*this)) return;
    // Address, length and memory all go to the encoder, which picks the layout from the success
    // flag.
    _encode_response(layouts::encode_read_memory_response(start_addr, _read_length, _read_memory, succeeded(*this),
                                                          failure_value(*this)));
}

void ReadMemoryResponse::decode_message() {
    RawDiagnosticResponse::decode_message();
    // The address and length are always overwritten, while the memory text is kept unless the
    // reply carries some.
    const layouts::ReadMemoryReply reply = layouts::decode_read_memory_response(received_body(*this), succeeded(*this));
    start_addr = reply.start_addr;
    _read_length = reply.read_length;
    if (reply.read_memory) _read_memory = reply.read_memory;
    if (reply.failure_code) _decode_failure_code(*reply.failure_code);
}

std::string ReadMemoryResponse::str() {
    std::string text = RawDiagnosticResponse::str();
    // A body holding a key shows none of its fields.
    if (holds_secret()) return text + kMaskedBody;
    text += " start_addr=0x" + optional_hex(start_addr, "{:0>8X}");
    text += " read_length=0x" + optional_hex(_read_length, "{:0>2X}");
    // Memory shows only on success, and an unset value prints as a bare "0x".
    if (succeeded(*this)) text += " read_memory=0x" + _read_memory.value_or("");
    return text;
}

// Both fields are stored as given, without the range checks the read response makes.
WriteMemoryResponse::WriteMemoryResponse(const Value& node_id, std::optional<Int> event_id, const Value& time,
                                         std::optional<Int> start_addr, std::optional<Int> write_length,
                                         FailureCode failure_code)
    : DiagnosticResponseClass(node_id, event_id, time, std::nullopt, None, failure_code),
      start_addr(start_addr),
      write_length(write_length) {
}

WriteMemoryResponse::WriteMemoryResponse(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : DiagnosticResponseClass(from_envelope, std::move(message)) {
}

// Same pattern as the read response, with no memory contents in the body.
void WriteMemoryResponse::encode_message() {
    if (_send_as_received(*this)) return;
    _encode_response(
        layouts::encode_write_memory_response(start_addr, write_length, succeeded(*this), failure_value(*this)));
}

void WriteMemoryResponse::decode_message() {
    RawDiagnosticResponse::decode_message();
    const layouts::WriteMemoryReply reply =
        layouts::decode_write_memory_response(received_body(*this), succeeded(*this));
    start_addr = reply.start_addr;
    // The written length is replaced only when the reply has one, while the address is always
    // replaced.
    if (reply.write_length) write_length = reply.write_length;
    if (reply.failure_code) _decode_failure_code(*reply.failure_code);
}

std::string WriteMemoryResponse::str() {
    std::string text = RawDiagnosticResponse::str();
    if (holds_secret()) return text + kMaskedBody;
    text += " start_addr=0x" + optional_hex(start_addr, "{:0>8X}");
    // The length is meaningful only on success, so a failure prints just the address.
    if (succeeded(*this)) text += " write_length=0x" + optional_hex(write_length, "{:0>2X}");
    return text;
}

// ================================================================ fault log

ReadFaultsResponse::ReadFaultsResponse(const Value& node_id, std::optional<Int> event_id, const Value& time,
                                       std::optional<Int> fault_number, std::optional<Int> fault_count,
                                       const Value& fault_time, std::optional<Int> fault_addr,
                                       std::optional<Int> fault_line, std::optional<Int> fault_data,
                                       const VersionArg& firmware_version, std::optional<Int> fault_type,
                                       FailureCode failure_code)
    : DiagnosticResponseClass(node_id, event_id, time, std::nullopt, None, failure_code),
      fault_number(fault_number),
      fault_count(fault_count),
      fault_time(fault_time),
      fault_addr(fault_addr),
      fault_line(fault_line),
      fault_data(fault_data),
      fault_type(fault_type) {
    // Only the version held inside the argument is kept.
    this->firmware_version = firmware_version.version;
}

ReadFaultsResponse::ReadFaultsResponse(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : DiagnosticResponseClass(from_envelope, std::move(message)) {
}

void ReadFaultsResponse::encode_message() {
    if (_send_as_received(*this)) return;
    // The record is filled field by field so the layouts encoder sees one flat set of optional
    // values.
    layouts::FaultRecord record;
    record.fault_number = fault_number;
    record.fault_count = fault_count;
    // An Int is taken as a network time as it stands; a DateTime is converted first; None leaves
    // the field unset.
    if (const auto* ms = fault_time.get_if<Int>())
        record.fault_time = *ms;
    else if (const auto* t = fault_time.get_if<DateTime>())
        record.fault_time = Int(convert_to_korrivan_time(*t));
    else if (!fault_time.is_none())
        throw TypeError(fmt::format("fault_time should be a network time or a datetime not {}", kind_name(fault_time)));
    record.fault_addr = fault_addr;
    record.fault_line = fault_line;
    record.fault_data = fault_data;
    // A version missing a part is a field not set.
    if (firmware_version && !firmware_version->blank())
        record.firmware_version = layouts::FirmwareVersion{*firmware_version->major(), *firmware_version->minor(),
                                                           *firmware_version->patch()};
    else if (firmware_version)
        throw ValueError(std::string(layouts::NOT_ALL_SET));
    record.fault_type = fault_type;
    _encode_response(layouts::encode_read_faults_response(record, succeeded(*this), failure_value(*this)));
}

void ReadFaultsResponse::decode_message() {
    RawDiagnosticResponse::decode_message();
    // The decoder gives one record plus a failure code, whichever layout the body had.
    const layouts::FaultReply reply = layouts::decode_read_faults_response(received_body(*this), succeeded(*this));
    const layouts::FaultRecord& r = reply.record;
    // The fault number is read in both outcomes.
    fault_number = r.fault_number;
    if (reply.failure_code) {
        // On failure the other fault fields keep their earlier values.
        _decode_failure_code(*reply.failure_code);
    } else {
        fault_count = r.fault_count;
        try {
            // On success the decoder must have set fault_time and firmware_version, since both are
            // dereferenced without a check.
            fault_time = Value(convert_from_korrivan_time(*r.fault_time));
        } catch (const OverflowError&) {
            // The days counted from a body that holds a key tell the key's bytes.
            if (holds_secret()) throw OverflowError("date value out of range");
            throw;
        }
        fault_addr = r.fault_addr;
        fault_line = r.fault_line;
        fault_data = r.fault_data;
        // Each part is wrapped in a Value to match the SoftwareVersion constructor.
        firmware_version = SoftwareVersion(Value(r.firmware_version->major), Value(r.firmware_version->minor),
                                           Value(r.firmware_version->patch));
        fault_type = r.fault_type;
    }
}

std::string ReadFaultsResponse::str() {
    std::string text = RawDiagnosticResponse::str();
    if (holds_secret()) return text + kMaskedBody;
    // A failed read has no fault fields to show.
    if (!succeeded(*this)) return text;
    std::string time_text = "None";
    // A DateTime prints through datetime_str and a raw network time as a decimal number; anything
    // else prints "None".
    if (const auto* t = fault_time.get_if<DateTime>())
        time_text = datetime_str(*t);
    else if (const auto* ms = fault_time.get_if<Int>())
        time_text = fmt::format("{}", *ms);
    // These fields print as hex with no "0x" prefix, unlike the memory and parameter responses.
    text += " fault_number=" + optional_hex(fault_number, "{:0>2X}");
    text += " fault_count=" + optional_hex(fault_count, "{:0>2X}");
    text += " fault_time=" + time_text;
    text += " fault_addr=" + optional_hex(fault_addr, "{:0>8X}");
    text += " fault_line=" + optional_hex(fault_line, "{:0>2X}");
    text += " fault_data=" + optional_hex(fault_data, "{:0>8X}");
    text += " firmware_version=" + (firmware_version ? firmware_version->str() : std::string("None"));
    text += " fault_type=" + optional_hex(fault_type, "{:0>2X}");
    return text;
}

// ================================================================ radio

RadioCommandResponse::RadioCommandResponse(const Value& node_id, std::optional<Int> event_id, const Value& time,
                                           std::optional<std::string> radio_response, std::optional<Int> start_addr,
                                           std::optional<Int> write_length, FailureCode failure_code)
    : DiagnosticResponseClass(node_id, event_id, time, std::nullopt, None, failure_code),
      radio_response(std::move(radio_response)),
      start_addr(start_addr),
      write_length(write_length) {
}

RadioCommandResponse::RadioCommandResponse(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : DiagnosticResponseClass(from_envelope, std::move(message)) {
}

void RadioCommandResponse::encode_message() {
    if (_send_as_received(*this)) return;
    // All three fields go to the encoder, which picks the success or failure layout from the flag.
    _encode_response(layouts::encode_radio_command_response(radio_response, start_addr, write_length,
                                                            succeeded(*this), failure_value(*this)));
}

void RadioCommandResponse::decode_message() {
    RawDiagnosticResponse::decode_message();
    const layouts::RadioReply reply = layouts::decode_radio_command_response(received_body(*this), succeeded(*this));
    // Each field is replaced only when the reply carries it, so values set before decoding
    // otherwise stay.
    if (reply.radio_response) radio_response = reply.radio_response;
    if (reply.start_addr) start_addr = reply.start_addr;
    if (reply.write_length) write_length = reply.write_length;
    if (reply.failure_code) _decode_failure_code(*reply.failure_code);
}

std::string RadioCommandResponse::str() {
    std::string text = RawDiagnosticResponse::str();
    if (holds_secret()) return text + kMaskedBody;
    // A success shows only the radio reply; a failure shows the address and length instead.
    if (succeeded(*this)) return text + " radio_response=" + radio_response.value_or("None");
    text += " start_addr=0x" + optional_hex(start_addr, "{:0>8X}");
    text += " write_length=0x" + optional_hex(write_length, "{:0>2X}");
    return text;
}

// ================================================================ firmware download

PrepareForDownloadResponse::PrepareForDownloadResponse(const Value& node_id, std::optional<Int> event_id,
                                                       const Value& time, std::optional<Int> no_chunks,
                                                       FailureCode failure_code)
    : DiagnosticResponseClass(node_id, event_id, time, std::nullopt, None, failure_code), no_chunks(no_chunks) {
}

PrepareForDownloadResponse::PrepareForDownloadResponse(FromEnvelope,
                                                       std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : DiagnosticResponseClass(from_envelope, std::move(message)) {
}

void PrepareForDownloadResponse::encode_message() {
    if (_send_as_received(*this)) return;
    // The chunk count goes with the outcome and failure number into the encoder.
    _encode_response(layouts::encode_prepare_for_download_response(no_chunks, succeeded(*this), failure_value(*this)));
}

void PrepareForDownloadResponse::decode_message() {
    RawDiagnosticResponse::decode_message();
    const layouts::PrepareReply reply =
        layouts::decode_prepare_for_download_response(received_body(*this), succeeded(*this));
    // The count is replaced only when the reply has one.
    if (reply.no_chunks) no_chunks = reply.no_chunks;
    if (reply.failure_code) _decode_failure_code(*reply.failure_code);
}

std::string PrepareForDownloadResponse::str() {
    std::string text = RawDiagnosticResponse::str();
    if (holds_secret()) return text + kMaskedBody;
    // The count prints in decimal, unlike the hex fields elsewhere.
    if (succeeded(*this)) text += " no_chunks=" + (no_chunks ? fmt::format("{}", *no_chunks) : std::string("None"));
    return text;
}

// Unlike its siblings, this takes a response type and body from the caller and passes them
// straight to the base.
TransferChunkResponse::TransferChunkResponse(const Value& node_id, std::optional<Int> event_id, const Value& time,
                                             std::optional<int> response_type, const Value& response_body,
                                             FailureCode failure_code)
    : DiagnosticResponseClass(node_id, event_id, time, response_type, response_body, failure_code) {
}

TransferChunkResponse::TransferChunkResponse(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : DiagnosticResponseClass(from_envelope, std::move(message)) {
}

void TransferChunkResponse::decode_message() {
    RawDiagnosticResponse::decode_message();
    layouts::ChunkReply reply = layouts::decode_transfer_chunk_response(received_body(*this), succeeded(*this));
    // chunk_id is always replaced by the reply's, moved rather than copied.
    chunk_id = std::move(reply.chunk_id);
    if (reply.failure_code) _decode_failure_code(*reply.failure_code);
}

RunFlashResponse::RunFlashResponse(const Value& node_id, std::optional<Int> event_id, const Value& time,
                                   const Value& missing_chunks, FailureCode failure_code)
    : DiagnosticResponseClass(node_id, event_id, time, std::nullopt, None, failure_code) {
    // Goes through the Value setter, so a bad list throws during construction.
    set_missing_chunks(missing_chunks);
}

RunFlashResponse::RunFlashResponse(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : DiagnosticResponseClass(from_envelope, std::move(message)) {
}

// None clears the list; anything else must be a List whose every item is an Int.
void RunFlashResponse::set_missing_chunks(const Value& missing_chunks) {
    if (missing_chunks.is_none()) {
        _missing_chunks.reset();
        return;
    }
    const auto* list = missing_chunks.get_if<List>();
    if (!list) throw TypeError("Missing chunks needs to be a list of integers");
    std::vector<Int> ids;
    ids.reserve(list->size());
    for (const Value& id : *list) {
        const auto* i = id.get_if<Int>();
        if (!i) throw TypeError("Missing chunks needs to be a list of integers");
        ids.push_back(*i);
    }
    // Converted ids go through the vector overload so the size rule lives in one place.
    set_missing_chunks(ids);
}

void RunFlashResponse::set_missing_chunks(const std::vector<Int>& missing_chunks) {
    // An empty list or one longer than _max_list_size throws, e.g. [] gives "Error number of
    // chunks is invalid, 0".
    if (missing_chunks.empty() || missing_chunks.size() > _max_list_size)
        throw ValueError(fmt::format("Error number of chunks is invalid, {}", missing_chunks.size()));
    _missing_chunks = missing_chunks;
}

void RunFlashResponse::encode_message() {
    if (_send_as_received(*this)) return;
    // The body goes with the list; without one, a built response has none, and a received
    // one sends the body held, unless it is still the decoded outcome's (as StatusResponse).
    if (_missing_chunks) return _encode_response(layouts::encode_run_flash_response(*_missing_chunks, failure_value(*this)));
    // Null means the response was built rather than received, and such a response without a list
    // sends no body.
    const RunFlashResponse* decoded = _as_decoded(*this);
    _encode_response(!decoded || response_body == decoded->response_body ? Value() : response_body);
}

void RunFlashResponse::decode_message() {
    RawDiagnosticResponse::decode_message();
    // The decoder reads the body according to the success flag.
    layouts::RunFlashReply reply = layouts::decode_run_flash_response(received_body(*this), succeeded(*this));
    if (reply.failure_code) {
        // Missing chunks are taken only together with a failure code; a success leaves the held
        // list unchanged.
        _decode_failure_code(*reply.failure_code);
        // A received list goes through the size check too, so an empty or oversized list makes the
        // decode throw.
        if (reply.missing_chunks) set_missing_chunks(*reply.missing_chunks);
    }
}

std::string RunFlashResponse::str() {
    std::string text = RawDiagnosticResponse::str();
    if (holds_secret()) return text + kMaskedBody;
    // The ids are joined with ", ", e.g. [3, 7] shows as " missing_chunks=[3, 7]".
    if (_missing_chunks) text += fmt::format(" missing_chunks=[{}]", fmt::join(*_missing_chunks, ", "));
    return text;
}

}  // namespace korrivan::krv3_diagnostics
