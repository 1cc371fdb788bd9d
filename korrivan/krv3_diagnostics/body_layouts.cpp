/*
 * Turns each diagnostics request and response body into bytes and back. Writers build a body by
 * appending fixed-width big-endian fields through put_uint, which rejects any value that does not
 * fit. Readers go through BodyReader, whose need check runs before every fixed-offset read, so a
 * short or absent body stops at the first field that does not fit. Response encoders first check
 * that the fields given match the outcome and raise NOT_ALL_SET otherwise. Response decoders take
 * the outcome from the caller and read the success layout or the failure layout.
 */
#include "korrivan/krv3_diagnostics/body_layouts.hpp"

#include <fmt/format.h>

#include "korrivan/big_endian.hpp"
#include "korrivan/krv3_errors.hpp"

namespace korrivan::krv3_diagnostics::layouts {

namespace {

// Returns -1 for any character that is not a hexadecimal digit, so unhexlify can reject the pair
// that holds it.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The high nibble comes first: the byte 0x3A gives "3A" with the upper-case table and "3a" with
// the lower-case one.
std::string hexlify_with(ByteView bytes, const char* digits) {
    std::string out(bytes.size() * 2, '0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
    return out;
}

// Marked noreturn so that callers can use it as the last branch of an encoder and still return the
// body built in the other branches.
[[noreturn]] void not_all_set() {
    throw ValueError(std::string(NOT_ALL_SET));
}

Bytes one_byte(Int value, std::string_view field) {
    Bytes out;
    put_uint(out, value, 1, field);
    return out;
}

}  // namespace

// The whole length is checked first, so an odd-length text fails before any byte is decoded;
// "0A1b" gives the bytes 0A 1B.
Bytes unhexlify(std::string_view text) {
    if (text.size() % 2 != 0) throw ValueError("Odd-length string");
    Bytes out(text.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int hi = hex_digit(text[2 * i]);
        const int lo = hex_digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) throw ValueError("Non-hexadecimal digit found");
        out[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return out;
}

std::string hexlify_upper(ByteView bytes) {
    return hexlify_with(bytes, "0123456789ABCDEF");
}

std::string hexlify(ByteView bytes) {
    return hexlify_with(bytes, "0123456789abcdef");
}

// Rejects negatives, and any value with a bit above the field's width: for a width of 1, 255
// passes but 256 >> 8 is 1 and fails. Only widths below 16 get the upper check.
void put_uint(Bytes& out, Int value, std::size_t width, std::string_view field) {
    if (value < 0 || (width < 16 && value >> (8 * width) != 0))
        throw ValueError(fmt::format("{} out of range: {}", field, value));
    // Appends after the bytes already there, so the order of calls is the order of the fields on
    // the wire.
    const std::size_t at = out.size();
    out.resize(at + width);
    write_big_endian(value, std::span<uint8_t>(out).subspan(at));
}

// ---------------------------------------------------------------- BodyReader

void BodyReader::need(std::size_t end, std::string_view field) const {
    // Presence is checked before length, so an absent body reports that it is missing and not that
    // it is too short.
    if (!_body) throw ValueError(fmt::format("{} body missing: no {}", _kind, field));
    if (_body->size() < end)
        throw ValueError(
            fmt::format("{} body too short for {}: {} bytes, {} needed", _kind, field, _body->size(), end));
}

// Reads big-endian: the bytes 01 02 at offset 0 with width 2 give 258.
Int BodyReader::uint(std::size_t offset, std::size_t width, std::string_view field) const {
    need(offset + width, field);
    return static_cast<Int>(read_big_endian<UInt>(ByteView(*_body).subspan(offset, width)));
}

// need(0) only checks that the body is present. An offset at or past the end gives an empty view
// instead of a subspan that would run past the end.
ByteView BodyReader::rest(std::size_t offset, std::string_view field) const {
    need(0, field);
    if (offset >= _body->size()) return {};
    return ByteView(*_body).subspan(offset);
}

// At least one byte must follow the offset. Leading zero bytes are skipped, so a zero-padded field
// such as 00 00 00 05 reads as 5 from a single byte. The size in the error counts from the offset,
// zeros included.
Int BodyReader::number_from(std::size_t offset, std::string_view field) const {
    need(offset + 1, field);
    std::size_t first = offset;
    while (first < _body->size() && (*_body)[first] == 0) ++first;
    // An Int holds 15 bytes with room to spare.
    if (_body->size() - first > 15)
        throw ValueError(fmt::format("{} body field {} too large: {} bytes", _kind, field, _body->size() - offset));
    return uint(first, _body->size() - first, field);
}

// ================================================================ request bodies

Bytes encode_read_parameter(Int param_id) {
    return one_byte(param_id, "param_id");
}

Int decode_read_parameter(const Bytes& body) {
    return BodyReader(&body, "Request").uint(0, 1, "param_id");
}

Bytes encode_read_faults(Int fault_number) {
    return one_byte(fault_number, "fault_number");
}

Int decode_read_faults(const Bytes& body) {
    return BodyReader(&body, "Request").uint(0, 1, "fault_number");
}

Bytes encode_radio_command(Int raw_command) {
    return one_byte(raw_command, "raw_command");
}

Int decode_radio_command(const Bytes& body) {
    return BodyReader(&body, "Request").uint(0, 1, "raw_command");
}

Bytes encode_read_memory(Int start_addr, std::optional<Int> no_bytes) {
    Bytes out;
    put_uint(out, start_addr, 4, "start_addr");
    if (no_bytes) put_uint(out, *no_bytes, 1, "no_bytes");
    return out;
}

// The count is read only when a fifth byte exists. Bytes after the fifth are ignored.
MemoryRead decode_read_memory(const Bytes& body) {
    const BodyReader reader(&body, "Request");
    MemoryRead out;
    out.start_addr = reader.uint(0, 4, "start_addr");
    if (body.size() > 4) out.no_bytes = reader.uint(4, 1, "no_bytes");
    return out;
}

Bytes encode_write_memory(Int start_addr, const std::optional<Bytes>& write_data) {
    // An empty payload would decode as no data at all, so it is refused here and the two cases
    // stay distinct on the wire.
    if (write_data && write_data->empty()) throw ValueError("write_data holds no byte");
    Bytes out;
    out.reserve(4 + (write_data ? write_data->size() : 0));
    put_uint(out, start_addr, 4, "start_addr");
    if (write_data) out.insert(out.end(), write_data->begin(), write_data->end());
    return out;
}

MemoryWrite decode_write_memory(const Bytes& body) {
    const BodyReader reader(&body, "Request");
    MemoryWrite out;
    out.start_addr = reader.uint(0, 4, "start_addr");
    const ByteView data = reader.rest(4, "write_data");
    if (!data.empty()) out.write_data.emplace(data.begin(), data.end());
    return out;
}

Bytes encode_prepare_for_download(Int no_chunks) {
    Bytes out;
    put_uint(out, no_chunks, 2, "no_chunks");
    return out;
}

// The whole body is read as one number, so a one-byte or a zero-padded body is also accepted.
Int decode_prepare_for_download(const Bytes& body) {
    return BodyReader(&body, "Request").number_from(0, "no_chunks");
}

// The chunk data may be empty; the body is then just the 2-byte id.
Bytes encode_transfer_chunk(Int chunk_id, ByteView chunk_data) {
    Bytes out;
    out.reserve(2 + chunk_data.size());
    put_uint(out, chunk_id, 2, "chunk_id");
    out.insert(out.end(), chunk_data.begin(), chunk_data.end());
    return out;
}

ChunkTransfer decode_transfer_chunk(const Bytes& body) {
    const BodyReader reader(&body, "Request");
    ChunkTransfer out;
    out.chunk_id = reader.uint(0, 2, "chunk_id");
    const ByteView data = reader.rest(2, "chunk_data");
    out.chunk_data.assign(data.begin(), data.end());
    return out;
}

// ================================================================ response bodies

Int decode_status_failure(const BodyReader& body) {
    return body.uint(0, 1, "failure_code");
}

// Only the id is required. A failure appends the code, a success appends the value's decoded
// bytes, and a success with no value stops after the id.
Bytes encode_read_parameter_response(std::optional<Int> param_id, const std::optional<std::string>& param_value,
                                     bool success, Int failure_code) {
    if (!param_id) not_all_set();
    Bytes out;
    put_uint(out, *param_id, 1, "param_id");
    if (!success) {
        put_uint(out, failure_code, 1, "failure_code");
    } else if (param_value) {
        const Bytes value = unhexlify(*param_value);
        out.insert(out.end(), value.begin(), value.end());
    }
    return out;
}

Bytes encode_write_parameter_response(std::optional<Int> param_id, bool success, Int failure_code) {
    if (!param_id) not_all_set();
    Bytes out;
    put_uint(out, *param_id, 1, "param_id");
    if (!success) put_uint(out, failure_code, 1, "failure_code");
    return out;
}

// For a failure the code is everything from byte 1, so the body needs at least two bytes.
ParameterReply decode_parameter_response(const BodyReader& body, bool success, bool with_value) {
    ParameterReply out;
    out.param_id = body.uint(0, 1, "param_id");
    if (!success)
        out.failure_code = body.number_from(1, "failure_code");
    else if (with_value)
        out.param_value = hexlify(body.rest(1, "param_value"));
    return out;
}

// read_length is written as given and is not compared with the number of data bytes.
Bytes encode_read_memory_response(std::optional<Int> start_addr, std::optional<Int> read_length,
                                  const std::optional<std::string>& read_memory, bool success, Int failure_code) {
    if (!start_addr || !read_length) not_all_set();
    Bytes out;
    put_uint(out, *start_addr, 4, "start_addr");
    put_uint(out, *read_length, 1, "read_length");
    if (!success) {
        put_uint(out, failure_code, 1, "failure_code");
    } else if (read_memory) {
        const Bytes data = unhexlify(*read_memory);
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

// On success the data may be empty. On failure only byte 5 is read, and any later byte is ignored.
ReadMemoryReply decode_read_memory_response(const BodyReader& body, bool success) {
    ReadMemoryReply out;
    out.start_addr = body.uint(0, 4, "start_addr");
    out.read_length = body.uint(4, 1, "read_length");
    if (success)
        out.read_memory = hexlify(body.rest(5, "read_memory"));
    else
        out.failure_code = body.uint(5, 1, "failure_code");
    return out;
}

// Success needs both the address and the length. Failure needs the address and no length, and
// writes the code where the length would go.
Bytes encode_write_memory_response(std::optional<Int> start_addr, std::optional<Int> write_length, bool success,
                                   Int failure_code) {
    Bytes out;
    if (success && start_addr && write_length) {
        put_uint(out, *start_addr, 4, "start_addr");
        put_uint(out, *write_length, 1, "write_length");
    } else if (!success && start_addr && !write_length) {
        put_uint(out, *start_addr, 4, "start_addr");
        put_uint(out, failure_code, 1, "failure_code");
    } else {
        not_all_set();
    }
    return out;
}

WriteMemoryReply decode_write_memory_response(const BodyReader& body, bool success) {
    WriteMemoryReply out;
    out.start_addr = body.uint(0, 4, "start_addr");
    if (success)
        out.write_length = body.uint(4, 1, "write_length");
    else
        out.failure_code = body.uint(4, 1, "failure_code");
    return out;
}

// A success with only a reply, and no address or length, is the reply's raw bytes. Anything else
// must be a failure with no reply but with both the address and the length. A success that also
// carries an address passes neither test and raises.
Bytes encode_radio_command_response(const std::optional<std::string>& radio_response, std::optional<Int> start_addr,
                                    std::optional<Int> write_length, bool success, Int failure_code) {
    if (success && radio_response && !start_addr && !write_length) return unhexlify(*radio_response);
    if (success || radio_response || !start_addr || !write_length) not_all_set();
    Bytes out;
    put_uint(out, *start_addr, 4, "start_addr");
    put_uint(out, *write_length, 1, "write_length");
    put_uint(out, failure_code, 1, "failure_code");
    return out;
}

// On success the whole body is the reply, shown as lower-case hex.
RadioReply decode_radio_command_response(const BodyReader& body, bool success) {
    RadioReply out;
    if (success) {
        out.radio_response = hexlify(body.rest(0, "radio_response"));
        return out;
    }
    out.start_addr = body.uint(0, 4, "start_addr");
    out.write_length = body.uint(4, 1, "write_length");
    out.failure_code = body.uint(5, 1, "failure_code");
    return out;
}

// The ten fields written on success add up to 26 bytes: 1+1+8+4+4+4+1+1+1+1. fault_count is
// written unchanged, so a record decoded from a count byte of 5 holds 4 and is written back as 4.
// A failure needs the number and none of the other fields.
Bytes encode_read_faults_response(const FaultRecord& r, bool success, Int failure_code) {
    const bool all_set = r.fault_number && r.fault_count && r.fault_time && r.fault_addr && r.fault_line &&
                         r.fault_data && r.firmware_version && r.fault_type;
    const bool others_unset = !r.fault_count && !r.fault_time && !r.fault_addr && !r.fault_line && !r.fault_data &&
                              !r.firmware_version && !r.fault_type;
    Bytes out;
    if (success && all_set) {
        out.reserve(FAULT_RECORD_SIZE);
        put_uint(out, *r.fault_number, 1, "fault_number");
        put_uint(out, *r.fault_count, 1, "fault_count");
        put_uint(out, *r.fault_time, 8, "fault_time");
        put_uint(out, *r.fault_addr, 4, "fault_addr");
        put_uint(out, *r.fault_line, 4, "fault_line");
        put_uint(out, *r.fault_data, 4, "fault_data");
        put_uint(out, r.firmware_version->major, 1, "firmware_version major");
        put_uint(out, r.firmware_version->minor, 1, "firmware_version minor");
        put_uint(out, r.firmware_version->patch, 1, "firmware_version patch");
        put_uint(out, *r.fault_type, 1, "fault_type");
    } else if (!success && r.fault_number && others_unset) {
        put_uint(out, *r.fault_number, 1, "fault_number");
        put_uint(out, failure_code, 1, "failure_code");
    } else {
        not_all_set();
    }
    return out;
}

// The failure layout is only two bytes. The success reads run in field order, so the last one, at
// offset 25, is what needs all 26 bytes.
FaultReply decode_read_faults_response(const BodyReader& body, bool success) {
    FaultReply out;
    FaultRecord& r = out.record;
    r.fault_number = body.uint(0, 1, "fault_number");
    if (!success) {
        out.failure_code = body.uint(1, 1, "failure_code");
        return out;
    }
    r.fault_count = body.uint(1, 1, "fault_count") - 1;  // the node counts one more than it holds
    r.fault_time = body.uint(2, 8, "fault_time");
    r.fault_addr = body.uint(10, 4, "fault_addr");
    r.fault_line = body.uint(14, 4, "fault_line");
    r.fault_data = body.uint(18, 4, "fault_data");
    r.firmware_version = FirmwareVersion{body.uint(22, 1, "firmware_version"), body.uint(23, 1, "firmware_version"),
                                         body.uint(24, 1, "firmware_version")};
    r.fault_type = body.uint(25, 1, "fault_type");
    return out;
}

Bytes encode_prepare_for_download_response(std::optional<Int> no_chunks, bool success, Int failure_code) {
    Bytes out;
    if (success && no_chunks)
        put_uint(out, *no_chunks, 2, "no_chunks");
    else if (!success && !no_chunks)
        put_uint(out, failure_code, 1, "failure_code");
    else
        not_all_set();
    return out;
}

// An empty body fails in the two-byte read. A body longer than two bytes is read from its first
// two bytes only.
PrepareReply decode_prepare_for_download_response(const BodyReader& body, bool success) {
    PrepareReply out;
    if (!success) out.failure_code = body.uint(0, 1, "failure_code");
    // A one-byte body gives that byte's value.
    else
        out.no_chunks = body.size() == 1 ? body.uint(0, 1, "no_chunks") : body.uint(0, 2, "no_chunks");
    return out;
}

// The discarded uint read only checks that two bytes exist, so the first(2) call that follows
// stays in bounds. The id is kept as its raw two bytes.
ChunkReply decode_transfer_chunk_response(const BodyReader& body, bool success) {
    ChunkReply out;
    body.uint(0, 2, "chunk_id");
    const ByteView id = body.rest(0, "chunk_id").first(2);
    out.chunk_id.assign(id.begin(), id.end());
    if (!success) out.failure_code = body.uint(2, 1, "failure_code");
    return out;
}

// Up to 36 ids fit in one message. The code comes first, then each id in 2 bytes, so 3 ids give a
// 7-byte body.
Bytes encode_run_flash_response(const std::vector<Int>& missing_chunks, Int failure_code) {
    if (missing_chunks.size() > MAX_MISSING_CHUNKS)
        throw ValueError(fmt::format("Maximum number of missing chunks per message is {}", MAX_MISSING_CHUNKS));
    Bytes out;
    out.reserve(1 + 2 * missing_chunks.size());
    put_uint(out, failure_code, 1, "failure_code");
    for (Int id : missing_chunks) put_uint(out, id, 2, "missing chunk id");
    return out;
}

// A success returns without reading the body. On failure, ids are read only when more than two
// bytes exist: a 2-byte body leaves missing_chunks empty (none). A 4-byte body gives one 2-byte id
// at offset 1 and one 1-byte id at offset 3.
RunFlashReply decode_run_flash_response(const BodyReader& body, bool success) {
    RunFlashReply out;
    if (success) return out;
    out.failure_code = body.uint(0, 1, "failure_code");
    if (body.size() > 2) {
        std::vector<Int> ids;
        ids.reserve(body.size() / 2);
        // Two bytes an id; a last single byte gives that byte's value.
        for (std::size_t i = 1; i < body.size(); i += 2)
            ids.push_back(i + 2 <= body.size() ? body.uint(i, 2, "missing_chunks") : body.uint(i, 1, "missing_chunks"));
        out.missing_chunks = std::move(ids);
    }
    return out;
}

}  // namespace korrivan::krv3_diagnostics::layouts
