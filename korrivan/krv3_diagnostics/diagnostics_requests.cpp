/*
 * Turns loose input (hexadecimal or decimal text, integers, bytes) into checked request fields,
 * writes them as upper-case hexadecimal text into request_body before the base encoding runs, and
 * reads them back from the received body bytes on decoding. Each encode_message first asks
 * _send_as_received, which can end it with the stored body untouched. Requests built from an
 * envelope hold no decoded fields until decode_message runs. Some of those constructors seed zeros
 * that decoding either replaces or keeps when the body is empty. str appends the fields to the
 * base text and masks some of them when holds_secret reports a key.
 */
#include "korrivan/krv3_diagnostics/diagnostics_requests.hpp"

#include <fmt/format.h>
#include <spdlog/logger.h>

#include "korrivan/big_endian.hpp"
#include "korrivan/krv3_diagnostics/body_layouts.hpp"
#include "korrivan/library_tools.hpp"
#include "korrivan/logging.hpp"
#include "korrivan/protobuf_tools.hpp"

namespace korrivan::krv3_diagnostics {

// The logger sits in a function-local static, created on the first call (thread-safe under C++11)
// and held from then on, so the returned reference stays valid after the call.
spdlog::logger& requests_logger() {
    static const std::shared_ptr<spdlog::logger> logger =
        module_logger("korrivan.krv3_diagnostics.diagnostics_requests");
    return *logger;
}

namespace {

namespace layouts = krv3_diagnostics::layouts;

// Format text with one slot, filled with kind_name of the rejected value; the setters that take
// only text or integers share it.
constexpr std::string_view kNumberKinds = "Type should be hex string or integer not {}";
// A body that holds a key under a type that reads it as other fields shows none of them.
constexpr char kMaskedBody[] = " body=***";

// The body bytes a decoding left (empty when the wire carried none).
const Bytes& received_body(const RawDiagnosticRequest& request) {
    // The static empty vector lets the function return a reference even when the body is not
    // bytes, for instance after set_body has stored text, so callers read that case as no body.
    static const Bytes empty;
    const Bytes* body = request.request_body.get_if<Bytes>();
    return body ? *body : empty;
}

// The body as the base encoding takes it: two upper-case hexadecimal digits a byte.
void set_body(RawDiagnosticRequest& request, const Bytes& body) {
    // E.g. bytes {0x0A, 0xFF} become the text "0AFF"; from then on the body holds text, not bytes.
    request.request_body = Value(layouts::hexlify_upper(body));
}

// Both bounds are inclusive, so with max 0xFF the values 0 and 255 pass while 256 or -1 throw
// ValueError naming the field. The value is returned so callers can check and assign in one line.
Int in_range(Int value, Int max, std::string_view field) {
    if (value < 0 || value > max) throw ValueError(fmt::format("{} out of range: {}", field, value));
    return value;
}

// Text always hexadecimal, with or without "0x"; an integer unchanged.
Int hex_text_or_integer(const Value& value) {
    // Text is never read as decimal: "10" gives 16.
    if (const auto* text = value.get_if<std::string>()) return int_from_text(*text, 16);
    if (const auto* i = value.get_if<Int>()) return *i;
    throw TypeError(fmt::format(kNumberKinds, kind_name(value)));
}

// An empty text passes, so callers must reject emptiness themselves, as
// WriteParameter::encode_message does before calling this.
bool is_hex_text(std::string_view text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

// Only the space character is removed, e.g. "1A 2B" becomes "1A2B"; tabs stay and later fail the
// hexadecimal check.
std::string remove_blanks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ' ') out += c;
    return out;
}

// Decimal digits as big-endian bytes without leading zero bytes (at least one).
std::optional<Bytes> decimal_bytes(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    // Starting from one zero byte makes "0" yield {0x00}. Each digit multiplies the whole number
    // by ten and adds the digit, walking from the last byte up with the carry.
    Bytes out{0};
    for (char c : digits) {
        // Any non-digit, including a sign or "0x", rejects the whole text.
        if (c < '0' || c > '9') return std::nullopt;
        unsigned carry = static_cast<unsigned>(c - '0');
        for (std::size_t i = out.size(); i-- > 0;) {
            const unsigned v = out[i] * 10u + carry;
            out[i] = static_cast<uint8_t>(v & 0xFF);
            carry = v >> 8;
        }
        // A leftover carry becomes a new leading byte. Trace of "300": {3}, then {30}, then 300
        // gives byte 44 with carry 1, so {0x01, 0x2C}. Leading zero digits never grow the vector,
        // so "007" gives {0x07}.
        if (carry) out.insert(out.begin(), static_cast<uint8_t>(carry));
    }
    return out;
}

// Declared noreturn so callers can dereference the optional straight after the check, as the
// encode methods do.
[[noreturn]] void not_set(std::string_view field) {
    throw ValueError(fmt::format("{} not set", field));
}

}  // namespace

// ================================================================ ReadParameter

ReadParameter::ReadParameter(std::optional<TargetType> target_type, const Value& target_address, const Value& param_id)
    : MessageClass(ClassConstants{RequestType, std::nullopt}, target_type, target_address, RequestTypeValue{}, None) {
    // Runs once the base is built; a bad id throws from the constructor, and none leaves the id
    // unset, so encode_message fails until an id is given.
    set_parameter(param_id);
}

// Fields stay unset until decode_message reads the body.
ReadParameter::ReadParameter(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message)
    : MessageClass(ClassConstants{RequestType, std::nullopt}, from_envelope, std::move(message)) {
}

void ReadParameter::set_parameter(const Value& param_id) {
    // None clears an id set earlier rather than keeping it.
    if (param_id.is_none()) {
        _parameter.reset();
        return;
    }
    _parameter = in_range(hex_text_or_integer(param_id), 0xFF, "param_id");
}

void ReadParameter::encode_message() {
    // When _send_as_received reports the request goes out as it came, its stored body is kept and
    // no field check runs.
    if (_send_as_received(*this)) return;
    if (!_parameter) throw TypeError("param_id not set");
    // The body is stored before the base encoding runs, so that encoding sends it; id 0x2A goes
    // through encode_read_parameter and is then hexlified.
    set_body(*this, layouts::encode_read_parameter(*_parameter));
    RawDiagnosticRequest::encode_message();
}

void ReadParameter::decode_message() {
    // The base decoding runs first so the body bytes are in place before they are read.
    RawDiagnosticRequest::decode_message();
    // A received request is read as it came: no body leaves the id unset.
    const Bytes& body = received_body(*this);
    if (!body.empty()) _parameter = layouts::decode_read_parameter(body);
}

std::string ReadParameter::str() {
    std::string text = RawDiagnosticRequest::str();
    // At least two digits are shown: id 5 appears as "0x05". An unset id adds nothing.
    if (_parameter) text += fmt::format(" param_id=0x{:0>2X}", *_parameter);
    return text;
}

// ================================================================ WriteParameter

WriteParameter::WriteParameter(std::optional<TargetType> target_type, const Value& target_address,
                               const Value& parameter)
    : MessageClass(ClassConstants{RequestType, std::nullopt}, target_type, target_address, RequestTypeValue{}, None) {
    set_parameter(parameter);
}

WriteParameter::WriteParameter(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message)
    : MessageClass(ClassConstants{RequestType, std::nullopt}, from_envelope, std::move(message)) {
}

void WriteParameter::set_parameter(const Value& parameter) {
    // Unlike ReadParameter, none keeps the current value instead of clearing it.
    if (parameter.is_none()) return;
    if (const auto* text = parameter.get_if<std::string>()) {
        // Text is stored unchecked; encode_message rejects it later if it is not whole hexadecimal
        // pairs.
        _parameter = remove_blanks(*text);
        return;
    }
    if (const auto* i = parameter.get_if<Int>()) {
        if (*i < 0) throw ValueError(fmt::format("parameter out of range: {}", *i));
        // The decimal digits are padded to four and later taken as hexadecimal text. 1234 is
        // stored as "1234" and 5 as "0005", while 12345 gives five digits, which encode_message
        // rejects as an odd count.
        _parameter = fmt::format("{:0>4}", *i);
        return;
    }
    throw TypeError(fmt::format(kNumberKinds, kind_name(parameter)));
}

void WriteParameter::encode_message() {
    if (_send_as_received(*this)) return;
    if (!_parameter) throw KvxException("Parameter value not set");
    // The whole text goes or nothing: no request without a body, no digit dropped. The
    // texts do not quote the value, which may be a key.
    if (_parameter->empty()) throw ValueError("Parameter value is empty");
    // "1A2" fails on its length, "1G" on its characters.
    if (_parameter->size() % 2 || !is_hex_text(*_parameter))
        throw ValueError("Parameter value must be whole pairs of hexadecimal digits");
    // The text is already hexadecimal, so it becomes the body unchanged instead of going through
    // set_body.
    request_body = Value(*_parameter);
    RawDiagnosticRequest::encode_message();
}

void WriteParameter::decode_message() {
    RawDiagnosticRequest::decode_message();
    const Bytes& body = received_body(*this);
    // Received bytes {0x1A, 0x2B} become "1A2B", the same form set_parameter produces, so a later
    // encode accepts it.
    if (!body.empty()) _parameter = layouts::hexlify_upper(body);
}

std::string WriteParameter::str() {
    std::string text = RawDiagnosticRequest::str();
    // A key's value is masked; its parameter id stays.
    if (_parameter && holds_secret()) text += fmt::format(" write_parameter=0x{}***", _parameter->substr(0, 2));
    else if (_parameter) text += fmt::format(" write_parameter=0x{}", *_parameter);
    return text;
}

// ================================================================ ReadFaults

ReadFaults::ReadFaults(std::optional<TargetType> target_type, const Value& target_address, const Value& fault_no)
    : MessageClass(ClassConstants{RequestType, std::nullopt}, target_type, target_address, RequestTypeValue{}, None) {
    set_fault_number(fault_no);
}

ReadFaults::ReadFaults(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message)
    : MessageClass(ClassConstants{RequestType, std::nullopt}, from_envelope, std::move(message)) {
    // Seeds index 0, which decode_message keeps when the received body is empty.
    _fault_number = 0;
}

void ReadFaults::set_fault_number(const Value& fault_no) {
    if (fault_no.is_none()) {
        _fault_number.reset();
        return;
    }
    const Int number = process_input_number(fault_no);
    // Values above _max_faults throw KvxException here, so in_range below only catches negatives.
    // For example, 9 throws KvxException and -1 throws ValueError "fault_number out of range: -1".
    if (number > _max_faults) throw KvxException(fmt::format("System does not store more than {} faults", _max_faults));
    _fault_number = in_range(number, _max_faults, "fault_number");
}

void ReadFaults::encode_message() {
    if (_send_as_received(*this)) return;
    // This is a TypeError, not a ValueError, when the index was cleared with none.
    if (!_fault_number) throw TypeError("fault_no not set");
    set_body(*this, layouts::encode_read_faults(*_fault_number));
    RawDiagnosticRequest::encode_message();
}

void ReadFaults::decode_message() {
    RawDiagnosticRequest::decode_message();
    // The range check is the builder's: a received index is kept as it came.
    const Bytes& body = received_body(*this);
    if (!body.empty()) _fault_number = layouts::decode_read_faults(body);
}

std::string ReadFaults::str() {
    std::string text = RawDiagnosticRequest::str();
    if (_fault_number) text += fmt::format(" fault_no=0x{:0>2X}", *_fault_number);
    return text;
}

// ================================================================ RadioCommand

RadioCommand::RadioCommand(std::optional<TargetType> target_type, const Value& target_address, const Value& raw_command)
    : MessageClass(ClassConstants{RequestType, std::nullopt}, target_type, target_address, RequestTypeValue{}, None) {
    set_raw_command(raw_command);
}

RadioCommand::RadioCommand(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message)
    : MessageClass(ClassConstants{RequestType, std::nullopt}, from_envelope, std::move(message)) {
}

void RadioCommand::set_raw_command(const Value& raw_command) {
    if (raw_command.is_none()) return;
    // process_input_number reads the value first, then 0..0xFF is enforced: 256 throws ValueError
    // "raw_command out of range: 256".
    _raw_command = in_range(process_input_number(raw_command), 0xFF, "raw_command");
}

void RadioCommand::encode_message() {
    if (_send_as_received(*this)) return;
    if (!_raw_command) throw ValueError("Raw Radio Command not set.");
    set_body(*this, layouts::encode_radio_command(*_raw_command));
    // Finishes through _encode_request with the open body rule, rather than the base
    // encode_message the other requests call.
    _encode_request(korrivan::detail::BodyRule::open);
}

void RadioCommand::decode_message() {
    RawDiagnosticRequest::decode_message();
    const Bytes& body = received_body(*this);
    if (!body.empty()) _raw_command = layouts::decode_radio_command(body);
}

std::string RadioCommand::str() {
    std::string text = RawDiagnosticRequest::str();
    if (_raw_command) text += fmt::format(" raw_command=0x{:0>2X}", *_raw_command);
    return text;
}

// ================================================================ ReadMemory

ReadMemory::ReadMemory(std::optional<TargetType> target_type, const Value& target_address, const Value& start_addr,
                       const Value& no_bytes)
    : MessageClass(ClassConstants{RequestType, std::nullopt}, target_type, target_address, RequestTypeValue{}, None) {
    set_start_addr(start_addr);
    set_no_bytes(no_bytes);
}

ReadMemory::ReadMemory(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message)
    : MessageClass(ClassConstants{RequestType, std::nullopt}, from_envelope, std::move(message)) {
    // These zeros do not survive decode_message, which resets both fields before reading.
    _start_addr = 0;
    _no_bytes = 0;
}

void ReadMemory::set_start_addr(const Value& start_addr) {
    if (start_addr.is_none()) {
        _start_addr.reset();
        return;
    }
    // Only hexadecimal text is accepted: "1000" is 0x1000. The 32-bit limit admits 0xFFFFFFFF and
    // rejects 0x100000000.
    _start_addr = in_range(hex_text_or_integer(start_addr), 0xFFFFFFFF, "start_addr");
}

void ReadMemory::set_no_bytes(const Value& no_bytes) {
    if (no_bytes.is_none()) return;
    const Int count = process_input_number(no_bytes);
    // Large counts hit the KvxException first, so in_range below only rejects negatives.
    if (count > MaxDataSize)
        throw KvxException(fmt::format("Cannot read more than: {} , trying read: {}", MaxDataSize, count));
    _no_bytes = in_range(count, MaxDataSize, "no_bytes");
}

void ReadMemory::encode_message() {
    if (_send_as_received(*this)) return;
    if (!_start_addr) not_set("start_addr");
    // A received request that came without a count goes out without one.
    if (!_no_bytes && created_msg()) not_set("no_bytes");
    set_body(*this, layouts::encode_read_memory(*_start_addr, _no_bytes));
    RawDiagnosticRequest::encode_message();
}

void ReadMemory::decode_message() {
    RawDiagnosticRequest::decode_message();
    // Fields are read as far as the body holds them: an address alone leaves the count
    // unset, a body too short for the address leaves both unset. A count over MaxDataSize
    // is kept.
    const Bytes& body = received_body(*this);
    // Resetting first keeps an earlier value from surviving a short body.
    _start_addr.reset();
    _no_bytes.reset();
    if (body.size() >= 4) {
        const layouts::MemoryRead read = layouts::decode_read_memory(body);
        _no_bytes = read.no_bytes;
        _start_addr = read.start_addr;
    }
}

std::string ReadMemory::str() {
    std::string text = RawDiagnosticRequest::str();
    // A key hides both fields, leaving only the base text.
    if (holds_secret()) return text + kMaskedBody;
    // At least four digits are shown: 0x10 appears as "0x0010", while a full 32-bit address shows
    // all eight.
    text += _start_addr ? fmt::format(" start_addr=0x{:0>4X}", *_start_addr) : std::string(" start_addr=None");
    text += _no_bytes ? fmt::format(" no_bytes={}", *_no_bytes) : std::string(" no_bytes=None");
    return text;
}

// ================================================================ WriteMemory

WriteMemory::WriteMemory(std::optional<TargetType> target_type, const Value& target_address, const Value& start_addr,
                         const Value& write_data)
    : MessageClass(ClassConstants{RequestType, std::nullopt}, target_type, target_address, RequestTypeValue{}, None) {
    set_start_addr(start_addr);
    set_write_data(write_data);
}

WriteMemory::WriteMemory(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message)
    : MessageClass(ClassConstants{RequestType, std::nullopt}, from_envelope, std::move(message)) {
    _start_addr = 0;
    // A one-byte zero placeholder, reset by decode_message before it reads.
    _write_data = Bytes{0};
}

void WriteMemory::set_start_addr(const Value& start_addr) {
    if (start_addr.is_none()) {
        _start_addr.reset();
        return;
    }
    // Unlike ReadMemory::set_start_addr, the input goes through process_input_number rather than
    // hex_text_or_integer.
    _start_addr = in_range(process_input_number(start_addr), 0xFFFFFFFF, "start_addr");
}

void WriteMemory::set_write_data(const Value& write_data) {
    if (write_data.is_none()) {
        _write_data.reset();
        return;
    }
    // The error is built only when thrown, and it quotes the whole input as py_str renders it.
    const auto too_large = [&] {
        return TypeError(fmt::format("Cannot write more than {} bytes per request, trying to write: {}", MaxDataSize,
                                     py_str(write_data)));
    };
    Bytes data;
    if (const auto* i = write_data.get_if<Int>()) {
        if (*i < 0) throw ValueError(fmt::format("write_data out of range: {}", *i));
        data = minimal_big_endian_bytes(static_cast<UInt>(*i));
    } else if (const auto* raw = write_data.get_if<Bytes>()) {
        data = *raw;
    } else if (const auto* text = write_data.get_if<std::string>()) {
        const auto invalid = [&] {
            // The message follows the wording of Python's int(), naming base 16 for "0x" text and
            // 10 otherwise, with the text as py_repr shows it.
            return ValueError(fmt::format("invalid literal for int() with base {}: {}",
                                          text->starts_with("0x") ? 16 : 10, py_repr(*text)));
        };
        if (text->starts_with("0x")) {
            // Hexadecimal digits keep their leading zero bytes; an odd count is padded.
            std::string digits = text->substr(2);
            if (digits.empty()) throw invalid();
            // The length is checked before padding, so 2*MaxDataSize digits is the upper bound; an
            // odd count just below it still pads to MaxDataSize bytes.
            if (digits.size() > 2 * static_cast<std::size_t>(MaxDataSize)) throw too_large();
            // "0x123" becomes "0123" and then {0x01, 0x23}, while "0x0001" keeps both bytes {0x00,
            // 0x01}.
            if (digits.size() % 2) digits.insert(digits.begin(), '0');
            try {
                data = layouts::unhexlify(digits);
            } catch (const ValueError&) {
                // A non-hexadecimal character is reported with the int()-style message instead of
                // unhexlify's own.
                throw invalid();
            }
        } else {
            // 2^512 has 155 decimal digits: longer text cannot fit.
            if (text->size() > 155) throw too_large();
            // The length bound only screens the input; text within it can still convert to too
            // many bytes, and the size check after the branches decides.
            auto decimal = decimal_bytes(*text);
            if (!decimal) throw invalid();
            data = std::move(*decimal);
        }
    } else {
        throw TypeError("Value must be either string or integer");
    }
    // A branch that ends with no byte is rejected here, so stored data holds at least one byte.
    if (data.empty()) throw ValueError("write_data holds no byte");
    // The final bound applies to every input kind, including bytes given directly.
    if (data.size() > static_cast<std::size_t>(MaxDataSize)) throw too_large();
    _write_data = std::move(data);
}

void WriteMemory::encode_message() {
    if (_send_as_received(*this)) return;
    if (!_start_addr) not_set("start_addr");
    // A received request that came without data goes out without it.
    if (!_write_data && created_msg()) not_set("write_data");
    set_body(*this, layouts::encode_write_memory(*_start_addr, _write_data));
    RawDiagnosticRequest::encode_message();
}

void WriteMemory::decode_message() {
    RawDiagnosticRequest::decode_message();
    // Fields are read as far as the body holds them: an address alone leaves the data
    // unset, a body too short for the address leaves both unset. Data over MaxDataSize is
    // kept.
    const Bytes& body = received_body(*this);
    // As in ReadMemory, resetting first keeps an earlier value, or the construction placeholder,
    // from surviving a short body.
    _start_addr.reset();
    _write_data.reset();
    if (body.size() >= 4) {
        layouts::MemoryWrite write = layouts::decode_write_memory(body);
        _write_data = std::move(write.write_data);
        _start_addr = write.start_addr;
    }
}

std::string WriteMemory::str() {
    std::string text = RawDiagnosticRequest::str();
    if (holds_secret()) return text + kMaskedBody;
    // At least eight digits are shown: 0x10 appears as "0x00000010".
    text += _start_addr ? fmt::format(" start_addr=0x{:0>8X}", *_start_addr) : std::string(" start_addr=None");
    // Data is shown in upper-case hexadecimal, e.g. {0x00, 0xAB} as "0x00AB".
    text += _write_data ? " write_data=0x" + layouts::hexlify_upper(*_write_data) : std::string(" write_data=None");
    return text;
}

// ================================================================ PrepareForDownload

PrepareForDownload::PrepareForDownload(std::optional<TargetType> target_type, const Value& target_address,
                                       const Value& no_chunks)
    : MessageClass(ClassConstants{RequestType, std::nullopt}, target_type, target_address, RequestTypeValue{}, None) {
    set_no_chunks(no_chunks);
}

PrepareForDownload::PrepareForDownload(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message)
    : MessageClass(ClassConstants{RequestType, std::nullopt}, from_envelope, std::move(message)) {
    // Decoding overwrites this zero whatever the body length.
    _no_chunks = 0;
}

void PrepareForDownload::set_no_chunks(const Value& no_chunks) {
    // Text is only read as hexadecimal: "10" means 16 chunks. 0xFFFF is the largest count
    // accepted.
    _no_chunks = in_range(hex_text_or_integer(no_chunks), 0xFFFF, "no_chunks");
}

void PrepareForDownload::encode_message() {
    if (_send_as_received(*this)) return;
    // A count of zero is set and passes; only an unset optional fails.
    if (!_no_chunks) not_set("no_chunks");
    set_body(*this, layouts::encode_prepare_for_download(*_no_chunks));
    RawDiagnosticRequest::encode_message();
}

void PrepareForDownload::decode_message() {
    RawDiagnosticRequest::decode_message();
    // The whole body is the count, kept as it came (the 16-bit check is the builder's).
    _no_chunks = layouts::decode_prepare_for_download(received_body(*this));
}

std::string PrepareForDownload::str() {
    std::string text = RawDiagnosticRequest::str();
    if (holds_secret()) return text + kMaskedBody;
    text += _no_chunks ? fmt::format(" no_chunks={}", *_no_chunks) : std::string(" no_chunks=None");
    return text;
}

// ================================================================ TransferChunk

namespace {

std::optional<TargetType> broadcast_or_gateway(std::optional<TargetType> target_type) {
    // An empty optional compares unequal to both values, so a missing target passes.
    if (target_type == TargetType::unicast || target_type == TargetType::groups)
        throw AttributeError("target_type should be either: broadcast or gateway");
    return target_type;
}

}  // namespace

// broadcast_or_gateway runs while the base's arguments are evaluated, so a refused target throws
// before any base state exists.
TransferChunk::TransferChunk(std::optional<TargetType> target_type, const Value& target_address, const Value& chunk_id,
                             const Value& chunk_data)
    : MessageClass(ClassConstants{RequestType, std::nullopt}, broadcast_or_gateway(target_type), target_address,
                   RequestTypeValue{}, None) {
    set_chunk_id(chunk_id);
    set_chunk_data(chunk_data);
}

// This constructor skips the target check, so a received chunk keeps whatever target it came with.
TransferChunk::TransferChunk(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message)
    : MessageClass(ClassConstants{RequestType, std::nullopt}, from_envelope, std::move(message)) {
}

void TransferChunk::set_chunk_id(const Value& chunk_id) {
    if (chunk_id.is_none()) {
        _chunk_id.reset();
        return;
    }
    _chunk_id = in_range(process_input_number(chunk_id), 0xFFFF, "chunk_id");
}

void TransferChunk::set_chunk_data(const Value& chunk_data) {
    // None and bytes are stored as given.
    if (chunk_data.is_none() || chunk_data.is_bytes()) {
        _chunk_data = chunk_data;
        return;
    }
    if (const auto* text = chunk_data.get_if<std::string>()) {
        // Only one leading "0x" is removed, so "0x0xAB" becomes "0xAB". Other text, even
        // non-hexadecimal, is kept.
        _chunk_data = Value(text->starts_with("0x") ? text->substr(2) : *text);
        return;
    }
    throw TypeError(fmt::format(kNumberKinds, kind_name(chunk_data)));
}

void TransferChunk::encode_message() {
    if (_send_as_received(*this)) return;
    if (!_chunk_id) not_set("chunk_id");
    if (_chunk_data.is_none()) not_set("chunk_data");
    // Bytes go as given; text goes as its characters.
    const Bytes* raw = _chunk_data.get_if<Bytes>();
    Bytes chars;
    // Text is copied character by character, not read as hexadecimal: "AB" goes as bytes {0x41,
    // 0x42}, which set_body then writes as "4142".
    if (const auto* text = _chunk_data.get_if<std::string>()) chars.assign(text->begin(), text->end());
    set_body(*this, layouts::encode_transfer_chunk(*_chunk_id, raw ? *raw : chars));
    RawDiagnosticRequest::encode_message();
}

void TransferChunk::decode_message() {
    RawDiagnosticRequest::decode_message();
    // The whole body is decoded every time, so both fields are replaced, and the data becomes
    // bytes even if it had been set as text.
    layouts::ChunkTransfer chunk = layouts::decode_transfer_chunk(received_body(*this));
    _chunk_id = chunk.chunk_id;
    _chunk_data = Value(std::move(chunk.chunk_data));
}

std::string TransferChunk::str() {
    std::string text = RawDiagnosticRequest::str();
    if (holds_secret()) return text + kMaskedBody;
    // At least two digits are shown for the 16-bit id: 5 appears as "05" and 0x1234 as "1234",
    // with no "0x" prefix, unlike the data.
    text += _chunk_id ? fmt::format(" chunk_id={:0>2X}", *_chunk_id) : std::string(" chunk_id=None");
    // Text is printed as stored, after the "0x" it may have lost in set_chunk_data; bytes go
    // through layouts::hexlify.
    if (const auto* chars = _chunk_data.get_if<std::string>())
        text += " chunk_data=0x" + *chars;
    else if (const auto* data = _chunk_data.get_if<Bytes>())
        text += " chunk_data=0x" + layouts::hexlify(*data);
    else
        text += " chunk_data=None";
    return text;
}

}  // namespace korrivan::krv3_diagnostics
