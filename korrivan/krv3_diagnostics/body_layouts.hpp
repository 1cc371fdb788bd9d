// Wire layouts of the diagnostics request and response bodies, as pure functions over
// bytes. Every writer checks that a value fits its field; every reader checks the body's
// length before a fixed-offset read, so a short, empty or absent body raises ValueError
// and nothing is read out of bounds. Multi-byte numbers are big-endian throughout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korrivan/pytypes.hpp"

namespace korrivan::krv3_diagnostics::layouts {

using ByteView = std::span<const uint8_t>;

// The error of an encoding whose fields do not fit the outcome.
inline constexpr std::string_view NOT_ALL_SET = "Not all values have been set please check documentation";

// Two hexadecimal digits of either case per byte; ValueError "Odd-length string" or
// "Non-hexadecimal digit found".
Bytes unhexlify(std::string_view text);
// Two upper-case hexadecimal digits per byte.
std::string hexlify_upper(ByteView bytes);
// Two lower-case hexadecimal digits per byte.
std::string hexlify(ByteView bytes);

// Appends `value` in `width` bytes; ValueError "{field} out of range: {value}" when it
// does not fit.
void put_uint(Bytes& out, Int value, std::size_t width, std::string_view field);

// A received body. Reads past its end, and any read of an absent body, raise ValueError.
class BodyReader {
public:
    // `kind` names the body in error texts: "Request" or "Response".
    BodyReader(const Bytes* body, std::string_view kind) : _body(body), _kind(kind) {}

    bool present() const { return _body != nullptr; }
    std::size_t size() const { return _body ? _body->size() : 0; }
    // `width` bytes from `offset` as one number.
    Int uint(std::size_t offset, std::size_t width, std::string_view field) const;
    // The bytes from `offset` to the end; empty when the body ends before it.
    ByteView rest(std::size_t offset, std::string_view field) const;
    // The bytes from `offset` to the end, at least one of them, as one number: ValueError
    // when there is none, or more than fit an Int.
    Int number_from(std::size_t offset, std::string_view field) const;

private:
    void need(std::size_t end, std::string_view field) const;

    const Bytes* _body;
    std::string_view _kind;
};

// ================================================================ request bodies

// ReadParameter: the parameter id.
Bytes encode_read_parameter(Int param_id);
Int decode_read_parameter(const Bytes& body);

// ReadFaults: the index of the fault log entry.
Bytes encode_read_faults(Int fault_number);
Int decode_read_faults(const Bytes& body);

// RadioCommand: the raw command byte.
Bytes encode_radio_command(Int raw_command);
Int decode_radio_command(const Bytes& body);

// ReadMemory: start address (4 bytes), number of bytes (1). A body that ends after the
// address has no count, and is written back so.
struct MemoryRead {
    Int start_addr = 0;
    std::optional<Int> no_bytes;
};
Bytes encode_read_memory(Int start_addr, std::optional<Int> no_bytes);
MemoryRead decode_read_memory(const Bytes& body);

// WriteMemory: start address (4 bytes), then the data (1 or more bytes). A body that ends
// after the address has no data, and is written back so.
struct MemoryWrite {
    Int start_addr = 0;
    std::optional<Bytes> write_data;
};
Bytes encode_write_memory(Int start_addr, const std::optional<Bytes>& write_data);
MemoryWrite decode_write_memory(const Bytes& body);

// PrepareForDownload: the number of chunks (2 bytes). A received body is read whole as
// one number.
Bytes encode_prepare_for_download(Int no_chunks);
Int decode_prepare_for_download(const Bytes& body);

// TransferChunk: the chunk id (2 bytes), then the chunk's bytes unchanged.
struct ChunkTransfer {
    Int chunk_id = 0;
    Bytes chunk_data;
};
Bytes encode_transfer_chunk(Int chunk_id, ByteView chunk_data);
ChunkTransfer decode_transfer_chunk(const Bytes& body);

// ================================================================ response bodies
//
// Each encoder takes the outcome and the failure code's value (read only for a failure)
// and raises ValueError NOT_ALL_SET when the fields do not fit the outcome. Each decoder
// takes the outcome read from the response type and returns the fields the body carries,
// with the failure code's number for a failure.

// Hard reset, network reset, clear faults, abort download: a failure is [code].
Int decode_status_failure(const BodyReader& body);

// Parameter responses: [id] and the value (read success), [id] (write success),
// [id, code] (failure).
struct ParameterReply {
    Int param_id = 0;
    std::optional<std::string> param_value;  // read success: lower-case hex, maybe empty
    std::optional<Int> failure_code;
};
Bytes encode_read_parameter_response(std::optional<Int> param_id, const std::optional<std::string>& param_value,
                                     bool success, Int failure_code);
Bytes encode_write_parameter_response(std::optional<Int> param_id, bool success, Int failure_code);
// The failure code is everything after the id, read as one number.
ParameterReply decode_parameter_response(const BodyReader& body, bool success, bool with_value);

// ReadMemoryResponse: address (4), length (1), then the data (success) or [code] (failure).
struct ReadMemoryReply {
    Int start_addr = 0;
    Int read_length = 0;
    std::optional<std::string> read_memory;  // success: lower-case hex, maybe empty
    std::optional<Int> failure_code;
};
Bytes encode_read_memory_response(std::optional<Int> start_addr, std::optional<Int> read_length,
                                  const std::optional<std::string>& read_memory, bool success, Int failure_code);
ReadMemoryReply decode_read_memory_response(const BodyReader& body, bool success);

// WriteMemoryResponse: address (4), then the length (success) or the code (failure), 1 byte.
struct WriteMemoryReply {
    Int start_addr = 0;
    std::optional<Int> write_length;
    std::optional<Int> failure_code;
};
Bytes encode_write_memory_response(std::optional<Int> start_addr, std::optional<Int> write_length, bool success,
                                   Int failure_code);
WriteMemoryReply decode_write_memory_response(const BodyReader& body, bool success);

// RadioCommandResponse: the reply bytes (success); address (4), length (1), code (1) (failure).
struct RadioReply {
    std::optional<std::string> radio_response;  // success: lower-case hex, maybe empty
    std::optional<Int> start_addr;
    std::optional<Int> write_length;
    std::optional<Int> failure_code;
};
Bytes encode_radio_command_response(const std::optional<std::string>& radio_response, std::optional<Int> start_addr,
                                    std::optional<Int> write_length, bool success, Int failure_code);
RadioReply decode_radio_command_response(const BodyReader& body, bool success);

// ReadFaultsResponse: 26 bytes of one fault record (success); [number, code] (failure).
struct FirmwareVersion {
    Int major = 0;
    Int minor = 0;
    Int patch = 0;
    friend bool operator==(const FirmwareVersion&, const FirmwareVersion&) = default;
};
struct FaultRecord {
    std::optional<Int> fault_number;
    std::optional<Int> fault_count;  // as sent; decoding gives the byte less one
    std::optional<Int> fault_time;   // network time
    std::optional<Int> fault_addr;
    std::optional<Int> fault_line;
    std::optional<Int> fault_data;
    std::optional<FirmwareVersion> firmware_version;
    std::optional<Int> fault_type;
};
inline constexpr std::size_t FAULT_RECORD_SIZE = 26;
Bytes encode_read_faults_response(const FaultRecord& record, bool success, Int failure_code);
struct FaultReply {
    FaultRecord record;
    std::optional<Int> failure_code;
};
FaultReply decode_read_faults_response(const BodyReader& body, bool success);

// PrepareForDownloadResponse: the number of chunks, 2 bytes (success); [code] (failure).
struct PrepareReply {
    std::optional<Int> no_chunks;
    std::optional<Int> failure_code;
};
Bytes encode_prepare_for_download_response(std::optional<Int> no_chunks, bool success, Int failure_code);
PrepareReply decode_prepare_for_download_response(const BodyReader& body, bool success);

// TransferChunkResponse: the chunk id's two bytes, then the code (failure).
struct ChunkReply {
    Bytes chunk_id;
    std::optional<Int> failure_code;
};
ChunkReply decode_transfer_chunk_response(const BodyReader& body, bool success);

// RunFlashResponse: the failure code's value (1 byte) and 2 bytes per missing chunk id.
inline constexpr std::size_t MAX_MISSING_CHUNKS = 36;
Bytes encode_run_flash_response(const std::vector<Int>& missing_chunks, Int failure_code);
struct RunFlashReply {
    std::optional<std::vector<Int>> missing_chunks;
    std::optional<Int> failure_code;
};
RunFlashReply decode_run_flash_response(const BodyReader& body, bool success);

}  // namespace korrivan::krv3_diagnostics::layouts
