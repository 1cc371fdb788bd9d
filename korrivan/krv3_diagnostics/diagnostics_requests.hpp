// The diagnostics requests: one host command class per request code. Each writes its
// fields into the request body as hexadecimal text when encoded and reads them back from
// the received body bytes when decoded. Range checks are the builder's: a received field
// is kept as it came, and a body too short for a field leaves it as constructed (a
// memory request's unset). A received request encoded again goes out with the body it
// came with while its fields are the decoded ones, and with what they hold once changed.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "korrivan/krv3_commands.hpp"
#include "korrivan/krv3_uplink.hpp"
#include "korrivan/pytypes.hpp"

namespace spdlog {
class logger;
}

namespace korrivan::krv3_diagnostics {

// This module's logger, "korrivan.krv3_diagnostics.diagnostics_requests"; it discards, and
// nothing here writes to it.
spdlog::logger& requests_logger();

using korrivan::DiagnosticRequest;
using RawDiagnosticRequest = korrivan::detail::RawDiagnosticRequest;
using RequestTypeValue = korrivan::detail::RequestTypeValue;

namespace detail {

// A request without a body of its own: its constructor only hands the target on.
template <class Derived, DiagnosticRequestTypes Code>
class BodilessRequest : public MessageClass<Derived, RawDiagnosticRequest, CommandRequestType::DIAGNOSTIC_REQUEST> {
    using Layer = MessageClass<Derived, RawDiagnosticRequest, CommandRequestType::DIAGNOSTIC_REQUEST>;

public:
    static constexpr DiagnosticRequestTypes RequestType = Code;

    explicit BodilessRequest(std::optional<TargetType> target_type = std::nullopt, const Value& target_address = None)
        : Layer(typename Layer::ClassConstants{RequestType, std::nullopt}, target_type, target_address,
                RequestTypeValue{}, None) {}
    BodilessRequest(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message)
        : Layer(typename Layer::ClassConstants{RequestType, std::nullopt}, from_envelope, std::move(message)) {}
};

}  // namespace detail

// Resets the target's main processor (a node also restarts its network chip).
class HardReset : public detail::BodilessRequest<HardReset, DiagnosticRequestTypes::HARD_RESET> {
public:
    using BodilessRequest::BodilessRequest;
};
// Performs a network reset on the target.
class NetworkReset : public detail::BodilessRequest<NetworkReset, DiagnosticRequestTypes::NETWORK_RESET> {
public:
    using BodilessRequest::BodilessRequest;
};
// Clears the fault log that ReadFaults reads.
class ClearFaults : public detail::BodilessRequest<ClearFaults, DiagnosticRequestTypes::CLEAR_FAULTS> {
public:
    using BodilessRequest::BodilessRequest;
};
// Aborts the firmware download under way.
class AbortDownload : public detail::BodilessRequest<AbortDownload, DiagnosticRequestTypes::ABORT_DOWNLOAD> {
public:
    using BodilessRequest::BodilessRequest;
};
// Flashes the image the firmware download transferred.
class RunFlash : public detail::BodilessRequest<RunFlash, DiagnosticRequestTypes::RUN_FLASH> {
public:
    using BodilessRequest::BodilessRequest;
};

// Reads one parameter by its id. Body: the id (1 byte).
class ReadParameter : public MessageClass<ReadParameter, RawDiagnosticRequest, CommandRequestType::DIAGNOSTIC_REQUEST> {
public:
    static constexpr DiagnosticRequestTypes RequestType = DiagnosticRequestTypes::READ_PARAMETER;

    explicit ReadParameter(std::optional<TargetType> target_type = std::nullopt, const Value& target_address = None,
                           const Value& param_id = None);
    ReadParameter(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message);

    std::optional<Int> parameter() const { return _parameter; }
    // Hexadecimal text (with or without "0x"), an integer 0..0xFF, or none (unset).
    void set_parameter(const Value& param_id);

    void encode_message() override;
    void decode_message() override;
    // "... param_id=0x{:0>2X}".
    std::string str() override;

    // The values encoding reads, compared with the decoded ones before a received request
    // is sent as it came.
    auto _values() const { return std::tie(_parameter); }

private:
    std::optional<Int> _parameter;
};

// Writes one parameter. Body: the id and the value, given together as hexadecimal text.
class WriteParameter
    : public MessageClass<WriteParameter, RawDiagnosticRequest, CommandRequestType::DIAGNOSTIC_REQUEST> {
public:
    static constexpr DiagnosticRequestTypes RequestType = DiagnosticRequestTypes::WRITE_PARAMETER;

    explicit WriteParameter(std::optional<TargetType> target_type = std::nullopt, const Value& target_address = None,
                            const Value& parameter = None);
    WriteParameter(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message);

    const std::optional<std::string>& parameter() const { return _parameter; }
    // Text (blanks removed), an integer (its decimal digits, at least four, read as
    // hexadecimal when sent), or none (no change).
    void set_parameter(const Value& parameter);

    // KvxException "Parameter value not set" without a parameter.
    void encode_message() override;
    void decode_message() override;
    // "... write_parameter=0x{text}".
    std::string str() override;

    // The values encoding reads, compared with the decoded ones before a received request
    // is sent as it came.
    auto _values() const { return std::tie(_parameter); }

private:
    std::optional<std::string> _parameter;
};

// Reads one entry of the fault log (0 the oldest, at most 8). Body: the index (1 byte).
class ReadFaults : public MessageClass<ReadFaults, RawDiagnosticRequest, CommandRequestType::DIAGNOSTIC_REQUEST> {
public:
    static constexpr DiagnosticRequestTypes RequestType = DiagnosticRequestTypes::READ_FAULT;

    explicit ReadFaults(std::optional<TargetType> target_type = std::nullopt, const Value& target_address = None,
                        const Value& fault_no = 0);
    ReadFaults(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message);

    std::optional<Int> fault_number() const { return _fault_number; }
    // A number (text as process_input_number reads it) up to 8, or none (unset);
    // KvxException "System does not store more than 8 faults" above.
    void set_fault_number(const Value& fault_no);

    void encode_message() override;
    void decode_message() override;
    // "... fault_no=0x{:0>2X}".
    std::string str() override;

    const Int _max_faults = 8;

    // The values encoding reads, compared with the decoded ones before a received request
    // is sent as it came.
    auto _values() const { return std::tie(_fault_number); }

private:
    std::optional<Int> _fault_number;
};

// Passes one command byte to the target's radio chip. Body: the byte.
class RadioCommand : public MessageClass<RadioCommand, RawDiagnosticRequest, CommandRequestType::DIAGNOSTIC_REQUEST> {
public:
    static constexpr DiagnosticRequestTypes RequestType = DiagnosticRequestTypes::RADIO_COMMAND;

    explicit RadioCommand(std::optional<TargetType> target_type = std::nullopt, const Value& target_address = None,
                          const Value& raw_command = None);
    RadioCommand(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message);

    std::optional<Int> raw_command() const { return _raw_command; }
    // A number 0..0xFF as process_input_number reads it; none changes nothing.
    void set_raw_command(const Value& raw_command);

    // ValueError "Raw Radio Command not set." without a command.
    void encode_message() override;
    void decode_message() override;
    // "... raw_command=0x{:0>2X}".
    std::string str() override;

    // The values encoding reads, compared with the decoded ones before a received request
    // is sent as it came.
    auto _values() const { return std::tie(_raw_command); }

private:
    std::optional<Int> _raw_command;
};

// Reads up to MaxDataSize bytes of memory. Body: start address (4 bytes), count (1).
class ReadMemory : public MessageClass<ReadMemory, RawDiagnosticRequest, CommandRequestType::DIAGNOSTIC_REQUEST> {
public:
    static constexpr DiagnosticRequestTypes RequestType = DiagnosticRequestTypes::READ_MEMORY;

    explicit ReadMemory(std::optional<TargetType> target_type = std::nullopt, const Value& target_address = None,
                        const Value& start_addr = 0, const Value& no_bytes = 0);
    ReadMemory(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message);

    std::optional<Int> start_addr() const { return _start_addr; }
    // Hexadecimal text (with or without "0x") or an integer, 32 bits; none unsets it.
    void set_start_addr(const Value& start_addr);
    std::optional<Int> no_bytes() const { return _no_bytes; }
    // A number as process_input_number reads it; none changes nothing; KvxException
    // "Cannot read more than: 64 , trying read: {n}" above MaxDataSize.
    void set_no_bytes(const Value& no_bytes);

    void encode_message() override;
    void decode_message() override;
    // "... start_addr=0x{:0>4X} no_bytes={}".
    std::string str() override;

    // The values encoding reads, compared with the decoded ones before a received request
    // is sent as it came.
    auto _values() const { return std::tie(_start_addr, _no_bytes); }

private:
    std::optional<Int> _start_addr;
    std::optional<Int> _no_bytes;
};

// Writes up to MaxDataSize bytes of memory. Body: start address (4 bytes), the data.
class WriteMemory : public MessageClass<WriteMemory, RawDiagnosticRequest, CommandRequestType::DIAGNOSTIC_REQUEST> {
public:
    static constexpr DiagnosticRequestTypes RequestType = DiagnosticRequestTypes::WRITE_MEMORY;

    explicit WriteMemory(std::optional<TargetType> target_type = std::nullopt, const Value& target_address = None,
                         const Value& start_addr = 0, const Value& write_data = 0);
    WriteMemory(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message);

    std::optional<Int> start_addr() const { return _start_addr; }
    // A number as process_input_number reads it, 32 bits; none unsets it.
    void set_start_addr(const Value& start_addr);
    const std::optional<Bytes>& write_data() const { return _write_data; }
    // An integer, "0x" and hexadecimal digits (leading zero bytes kept, an odd digit count
    // padded on the left), decimal text, or bytes; none unsets it. TypeError "Cannot write
    // more than 64 bytes per request, trying to write: {value}" for more than MaxDataSize.
    void set_write_data(const Value& write_data);

    void encode_message() override;
    void decode_message() override;
    // "... start_addr=0x{:0>8X} write_data=0x{data}".
    std::string str() override;

    // The values encoding reads, compared with the decoded ones before a received request
    // is sent as it came.
    auto _values() const { return std::tie(_start_addr, _write_data); }

private:
    std::optional<Int> _start_addr;
    std::optional<Bytes> _write_data;
};

// Announces a firmware download of `no_chunks` chunks. Body: the count (2 bytes).
class PrepareForDownload
    : public MessageClass<PrepareForDownload, RawDiagnosticRequest, CommandRequestType::DIAGNOSTIC_REQUEST> {
public:
    static constexpr DiagnosticRequestTypes RequestType = DiagnosticRequestTypes::PREPARE_FOR_DOWNLOAD;

    explicit PrepareForDownload(std::optional<TargetType> target_type = std::nullopt,
                                const Value& target_address = None, const Value& no_chunks = 0);
    PrepareForDownload(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message);

    std::optional<Int> no_chunks() const { return _no_chunks; }
    // Hexadecimal text (with or without "0x") or an integer, 16 bits.
    void set_no_chunks(const Value& no_chunks);

    void encode_message() override;
    void decode_message() override;
    // "... no_chunks={}".
    std::string str() override;

    // The values encoding reads, compared with the decoded ones before a received request
    // is sent as it came.
    auto _values() const { return std::tie(_no_chunks); }

private:
    std::optional<Int> _no_chunks;
};

// Carries one chunk of a firmware image, to the gateway or to every node. Body: the
// chunk id (2 bytes), then the chunk's bytes.
class TransferChunk : public MessageClass<TransferChunk, RawDiagnosticRequest, CommandRequestType::DIAGNOSTIC_REQUEST> {
public:
    static constexpr DiagnosticRequestTypes RequestType = DiagnosticRequestTypes::TRANSFER_CHUNK;

    // AttributeError "target_type should be either: broadcast or gateway" for unicast and groups.
    explicit TransferChunk(std::optional<TargetType> target_type = std::nullopt, const Value& target_address = None,
                           const Value& chunk_id = None, const Value& chunk_data = None);
    TransferChunk(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message);

    std::optional<Int> chunk_id() const { return _chunk_id; }
    // A number as process_input_number reads it, 16 bits; none unsets it.
    void set_chunk_id(const Value& chunk_id);
    // None, text or bytes. Bytes are sent as given; text is sent as its characters, less
    // one leading "0x". A received chunk is the bytes received.
    const Value& chunk_data() const { return _chunk_data; }
    void set_chunk_data(const Value& chunk_data);

    void encode_message() override;
    void decode_message() override;
    // "... chunk_id={:0>2X} chunk_data=0x{text, or the bytes in hexadecimal}"; " body=***"
    // in place of both when the message holds a secret (holds_secret).
    std::string str() override;

    // The values encoding reads, compared with the decoded ones before a received request
    // is sent as it came.
    auto _values() const { return std::tie(_chunk_id, _chunk_data); }

private:
    std::optional<Int> _chunk_id;
    Value _chunk_data;
};

}  // namespace korrivan::krv3_diagnostics
