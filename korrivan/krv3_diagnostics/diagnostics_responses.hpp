// The diagnostics responses: one event class per request answered, plus a generic one.
// Each builds its body from its fields when encoded and reads its fields from the received
// body when decoded; a received body too short for its fields raises ValueError. A received
// response encoded again goes out with the record it came with while every value its
// encoding reads (its _values(), outcome and failure code) is the decoded one, and with what
// they hold once one has changed. Encoding changes none of the object's values.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "korrivan/krv3_events.hpp"
#include "korrivan/krv3_uplink.hpp"
#include "korrivan/pytypes.hpp"

namespace spdlog {
class logger;
}

namespace korrivan::krv3_diagnostics {

// This module's logger, "korrivan.krv3_diagnostics.diagnostics_responses"; it discards, and
// nothing here writes to it.
spdlog::logger& responses_logger();

using RawDiagnosticResponse = korrivan::RawDiagnosticResponse;
using korrivan::SoftwareVersion;
using korrivan::VersionArg;

using korrivan::DiagnosticResponseClass;
using korrivan::DiagnosticResponseTraits;

using FailureCode = std::optional<DiagnosticFailureCodes>;

// A generic response, in no registry: it takes every failure code.
class DiagnosticResponse : public MessageClass<DiagnosticResponse, RawDiagnosticResponse> {
public:
    static constexpr auto ErrorCodes = std::to_array<DiagnosticFailureCodes>({
        DiagnosticFailureCodes::INVALID_PARAMETER,     DiagnosticFailureCodes::NO_VALUE_SET,
        DiagnosticFailureCodes::INCORRECT_LENGTH,      DiagnosticFailureCodes::MESSAGE_TOO_SHORT,
        DiagnosticFailureCodes::INVALID_ADDRESS,       DiagnosticFailureCodes::DOWNLOAD_NOT_ACTIVE,
        DiagnosticFailureCodes::CHUNK_ID_OUT_OF_RANGE, DiagnosticFailureCodes::CHUNKS_MISSING,
        DiagnosticFailureCodes::IMAGE_CORRUPT,         DiagnosticFailureCodes::SYSTEM_BUSY,
        DiagnosticFailureCodes::NOT_IMPLEMENTED,       DiagnosticFailureCodes::NO_FAILURE,
    });

    explicit DiagnosticResponse(const Value& node_id = None, std::optional<Int> event_id = std::nullopt,
                                const Value& time = None, std::optional<int> response_type = std::nullopt,
                                const Value& response_body = None, FailureCode failure_code = std::nullopt);
    DiagnosticResponse(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);

private:
    static const DiagnosticResponseTraits traits;
};

namespace detail {

// A response that carries nothing but its outcome: a failure is the code's one byte.
template <class Derived, class Enum, DiagnosticFailureCodes... Codes>
class StatusResponse : public DiagnosticResponseClass<Derived, RawDiagnosticResponse, Enum, Codes...> {
    using Base = DiagnosticResponseClass<Derived, RawDiagnosticResponse, Enum, Codes...>;

public:
    explicit StatusResponse(const Value& node_id = None, std::optional<Int> event_id = std::nullopt,
                            const Value& time = None, FailureCode failure_code = std::nullopt)
        : Base(node_id, event_id, time, std::nullopt, None, failure_code) {}
    StatusResponse(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
        : Base(from_envelope, std::move(message)) {}

    // A failure's code is its first byte; a success's body is not read.
    void decode_message() override;
    // A received response whose outcome or code has changed goes without its received
    // body: a success without one, a failure with its code's byte. What it compares: the
    // body (ClearFaults and AbortDownload send response_body as given).
    void encode_message() override;
};

}  // namespace detail

using Fails = DiagnosticFailureCodes;

// Answer to HardReset. Only a failure can be encoded.
class HardResetResponse
    : public detail::StatusResponse<HardResetResponse, DiagnosticHardReset, Fails::INVALID_PARAMETER,
                                    Fails::NOT_IMPLEMENTED, Fails::INCORRECT_LENGTH> {
public:
    using StatusResponse::StatusResponse;
    // ResponseFailureException "Only failure code responses are valid messages" for a success.
    void encode_message() override;
    // The body is the code's byte: encoding reads no value but the outcome and the code.
    auto _values() const { return std::tuple<>(); }
};

// Answer to NetworkReset. A success is sent without a body.
class NetworkResetResponse
    : public detail::StatusResponse<NetworkResetResponse, DiagnosticNetworkReset, Fails::INVALID_PARAMETER,
                                    Fails::NOT_IMPLEMENTED, Fails::INCORRECT_LENGTH> {
public:
    using StatusResponse::StatusResponse;
    void encode_message() override;
    // The body is none or the code's byte: encoding reads no value but the outcome and the code.
    auto _values() const { return std::tuple<>(); }
};

// Answer to ClearFaults.
class ClearFaultsResponse
    : public detail::StatusResponse<ClearFaultsResponse, DiagnosticClear, Fails::INCORRECT_LENGTH> {
public:
    using StatusResponse::StatusResponse;
};

// Answer to AbortDownload.
class AbortDownloadResponse : public detail::StatusResponse<AbortDownloadResponse, DiagnosticAbortDownload,
                                                            Fails::INCORRECT_LENGTH, Fails::DOWNLOAD_NOT_ACTIVE> {
public:
    using StatusResponse::StatusResponse;
};

// Answer to ReadParameter: the id and the value's bytes ([id, code] on failure).
class ReadParameterResponse
    : public DiagnosticResponseClass<ReadParameterResponse, RawDiagnosticResponse, DiagnosticReadPrarameter,
                                     Fails::INVALID_PARAMETER, Fails::NOT_IMPLEMENTED, Fails::INCORRECT_LENGTH> {
public:
    explicit ReadParameterResponse(const Value& node_id = None, std::optional<Int> event_id = std::nullopt,
                                   const Value& time = None, std::optional<Int> param_id = std::nullopt,
                                   std::optional<std::string> param_value = std::nullopt,
                                   FailureCode failure_code = std::nullopt);
    ReadParameterResponse(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);

    // ValueError "Not all values have been set please check documentation" without an id.
    void encode_message() override;
    void decode_message() override;
    // "... param_id=0x{:0>2X}[ param_value={}]", a secret parameter's value as "***".
    std::string str() override;

    std::optional<Int> param_id;
    // Hexadecimal text, the value's bytes in order.
    std::optional<std::string> param_value;

    // What encoding reads besides the outcome and the failure code, compared with the
    // decoded values before a received response is sent as it came.
    auto _values() const { return std::tie(param_id, param_value); }
};

// Answer to WriteParameter: the id ([id, code] on failure).
class WriteParameterResponse
    : public DiagnosticResponseClass<WriteParameterResponse, RawDiagnosticResponse, DiagnosticWriteParameter,
                                     Fails::INVALID_PARAMETER, Fails::NOT_IMPLEMENTED, Fails::INCORRECT_LENGTH,
                                     Fails::SYSTEM_BUSY> {
public:
    explicit WriteParameterResponse(const Value& node_id = None, std::optional<Int> event_id = std::nullopt,
                                    const Value& time = None, const Value& param_id = None,
                                    FailureCode failure_code = std::nullopt);
    WriteParameterResponse(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);

    std::optional<Int> param_id() const { return _param_id; }
    // A number as process_input_number reads it, or none.
    void set_param_id(const Value& param_id);

    void encode_message() override;
    void decode_message() override;
    // "... param_id=0x{:0>2X}".
    std::string str() override;

    // What encoding reads besides the outcome and the failure code, compared with the
    // decoded values before a received response is sent as it came.
    auto _values() const { return std::tie(_param_id); }

private:
    std::optional<Int> _param_id;
};

// Answer to ReadMemory: address, length and the data ([address, length, code] on failure).
class ReadMemoryResponse
    : public DiagnosticResponseClass<ReadMemoryResponse, RawDiagnosticResponse, DiagnosticReadMemory,
                                     Fails::INVALID_PARAMETER, Fails::NOT_IMPLEMENTED, Fails::MESSAGE_TOO_SHORT,
                                     Fails::INVALID_ADDRESS, Fails::INCORRECT_LENGTH> {
public:
    // The most bytes a built answer may announce: an uplink message holds no more.
    static constexpr Int MaxReadLength = 44;

    explicit ReadMemoryResponse(const Value& node_id = None, std::optional<Int> event_id = std::nullopt,
                                const Value& time = None, std::optional<Int> start_addr = std::nullopt,
                                const Value& read_length = None, const Value& read_memory = None,
                                FailureCode failure_code = std::nullopt);
    ReadMemoryResponse(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);

    std::optional<Int> read_length() const { return _read_length; }
    // An integer or decimal text, or none; a built answer refuses more than 44 with
    // ValueError "The maximum number of bytes read from the controller is limited to 44
    // bytes due to the limitation of the uplink message length."
    void set_read_length(const Value& read_length);
    const std::optional<std::string>& read_memory() const { return _read_memory; }
    // Hexadecimal text, an integer (its upper-case digits), or none.
    void set_read_memory(const Value& read_memory);

    void encode_message() override;
    void decode_message() override;
    // "... start_addr=0x{:0>8X} read_length=0x{:0>2X}[ read_memory=0x{}]".
    std::string str() override;

    std::optional<Int> start_addr;

    // What encoding reads besides the outcome and the failure code, compared with the
    // decoded values before a received response is sent as it came.
    auto _values() const { return std::tie(start_addr, _read_length, _read_memory); }

private:
    std::optional<Int> _read_length;
    std::optional<std::string> _read_memory;
};

// Answer to WriteMemory: address and length ([address, code] on failure).
class WriteMemoryResponse
    : public DiagnosticResponseClass<WriteMemoryResponse, RawDiagnosticResponse, DiagnosticWriteMemory,
                                     Fails::INVALID_PARAMETER, Fails::NOT_IMPLEMENTED, Fails::INCORRECT_LENGTH,
                                     Fails::INVALID_ADDRESS> {
public:
    explicit WriteMemoryResponse(const Value& node_id = None, std::optional<Int> event_id = std::nullopt,
                                 const Value& time = None, std::optional<Int> start_addr = std::nullopt,
                                 std::optional<Int> write_length = std::nullopt,
                                 FailureCode failure_code = std::nullopt);
    WriteMemoryResponse(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);

    void encode_message() override;
    void decode_message() override;
    // "... start_addr=0x{:0>8X}[ write_length=0x{:0>2X}]"; " body=***" in place of both
    // when the message holds a secret (holds_secret).
    std::string str() override;

    std::optional<Int> start_addr;
    std::optional<Int> write_length;

    // What encoding reads besides the outcome and the failure code, compared with the
    // decoded values before a received response is sent as it came.
    auto _values() const { return std::tie(start_addr, write_length); }
};

// Answer to ReadFaults: one fault record ([number, code] on failure).
class ReadFaultsResponse
    : public DiagnosticResponseClass<ReadFaultsResponse, RawDiagnosticResponse, DiagnosticReadFault,
                                     Fails::INVALID_PARAMETER, Fails::INCORRECT_LENGTH, Fails::MESSAGE_TOO_SHORT> {
public:
    // firmware_version: none, a SoftwareVersion, or its text ("00.10", "01.02-3").
    explicit ReadFaultsResponse(const Value& node_id = None, std::optional<Int> event_id = std::nullopt,
                                const Value& time = None, std::optional<Int> fault_number = std::nullopt,
                                std::optional<Int> fault_count = std::nullopt, const Value& fault_time = None,
                                std::optional<Int> fault_addr = std::nullopt,
                                std::optional<Int> fault_line = std::nullopt,
                                std::optional<Int> fault_data = std::nullopt, const VersionArg& firmware_version = None,
                                std::optional<Int> fault_type = std::nullopt, FailureCode failure_code = std::nullopt);
    ReadFaultsResponse(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);

    // ValueError "Not all values have been set please check documentation" when a success
    // lacks a field or a failure carries more than the fault number.
    void encode_message() override;
    void decode_message() override;
    // On success "... fault_number={:0>2X} fault_count={:0>2X} fault_time={} ...".
    std::string str() override;

    std::optional<Int> fault_number;
    // As sent; a received record's count is the byte less one.
    std::optional<Int> fault_count;
    // A network time (milliseconds) to send, or the date-time of a received record.
    Value fault_time;
    std::optional<Int> fault_addr;
    std::optional<Int> fault_line;
    std::optional<Int> fault_data;
    std::optional<SoftwareVersion> firmware_version;
    std::optional<Int> fault_type;

    // What encoding reads besides the outcome and the failure code, compared with the
    // decoded values before a received response is sent as it came.
    auto _values() const {
        return std::tie(fault_number, fault_count, fault_time, fault_addr, fault_line, fault_data, firmware_version,
                        fault_type);
    }
};

// Answer to RadioCommand: the radio's reply bytes ([address, length, code] on failure).
class RadioCommandResponse : public DiagnosticResponseClass<RadioCommandResponse, RawDiagnosticResponse,
                                                            DiagnosticRadioCommand, Fails::INCORRECT_LENGTH> {
public:
    explicit RadioCommandResponse(const Value& node_id = None, std::optional<Int> event_id = std::nullopt,
                                  const Value& time = None, std::optional<std::string> radio_response = std::nullopt,
                                  std::optional<Int> start_addr = std::nullopt,
                                  std::optional<Int> write_length = std::nullopt,
                                  FailureCode failure_code = std::nullopt);
    RadioCommandResponse(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);

    void encode_message() override;
    void decode_message() override;
    // "... radio_response={}" or "... start_addr=0x{:0>8X} write_length=0x{:0>2X}".
    std::string str() override;

    // Hexadecimal text of the reply bytes (success).
    std::optional<std::string> radio_response;
    std::optional<Int> start_addr;
    std::optional<Int> write_length;

    // What encoding reads besides the outcome and the failure code, compared with the
    // decoded values before a received response is sent as it came.
    auto _values() const { return std::tie(radio_response, start_addr, write_length); }
};

// Answer to PrepareForDownload: the number of chunks ([code] on failure).
class PrepareForDownloadResponse
    : public DiagnosticResponseClass<PrepareForDownloadResponse, RawDiagnosticResponse, DiagnosticPrepareForDownload,
                                     Fails::INVALID_PARAMETER, Fails::INCORRECT_LENGTH> {
public:
    explicit PrepareForDownloadResponse(const Value& node_id = None, std::optional<Int> event_id = std::nullopt,
                                        const Value& time = None, std::optional<Int> no_chunks = std::nullopt,
                                        FailureCode failure_code = std::nullopt);
    PrepareForDownloadResponse(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);

    void encode_message() override;
    void decode_message() override;
    // "... no_chunks={}" on success.
    std::string str() override;

    std::optional<Int> no_chunks;

    // What encoding reads besides the outcome and the failure code, compared with the
    // decoded values before a received response is sent as it came.
    auto _values() const { return std::tie(no_chunks); }
};

// Answer to TransferChunk: the chunk id's two bytes ([id, code] on failure). Built, its
// body is response_body as given.
class TransferChunkResponse
    : public DiagnosticResponseClass<TransferChunkResponse, RawDiagnosticResponse, DiagnosticTransferChunk,
                                     Fails::INVALID_PARAMETER, Fails::NOT_IMPLEMENTED, Fails::INCORRECT_LENGTH,
                                     Fails::DOWNLOAD_NOT_ACTIVE, Fails::CHUNK_ID_OUT_OF_RANGE> {
public:
    explicit TransferChunkResponse(const Value& node_id = None, std::optional<Int> event_id = std::nullopt,
                                   const Value& time = None, std::optional<int> response_type = std::nullopt,
                                   const Value& response_body = None, FailureCode failure_code = std::nullopt);
    TransferChunkResponse(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);

    void decode_message() override;

    // The first two body bytes, as received.
    std::optional<Bytes> chunk_id;
};

// Answer to RunFlash: on failure, the code and the ids of the chunks still missing.
class RunFlashResponse
    : public DiagnosticResponseClass<RunFlashResponse, RawDiagnosticResponse, DiagnosticRunFlash,
                                     Fails::INVALID_PARAMETER, Fails::NOT_IMPLEMENTED, Fails::INCORRECT_LENGTH,
                                     Fails::DOWNLOAD_NOT_ACTIVE, Fails::CHUNKS_MISSING, Fails::IMAGE_CORRUPT> {
public:
    explicit RunFlashResponse(const Value& node_id = None, std::optional<Int> event_id = std::nullopt,
                              const Value& time = None, const Value& missing_chunks = None,
                              FailureCode failure_code = std::nullopt);
    RunFlashResponse(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);

    const std::optional<std::vector<Int>>& missing_chunks() const { return _missing_chunks; }
    // A list of 1 to 36 ids (ValueError "Error number of chunks is invalid, {n}"), or none;
    // another kind raises TypeError "Missing chunks needs to be a list of integers".
    void set_missing_chunks(const Value& missing_chunks);
    void set_missing_chunks(const std::vector<Int>& missing_chunks);

    void encode_message() override;
    void decode_message() override;
    // "...[ missing_chunks=[3, 17, 300]]".
    std::string str() override;

    const std::size_t _max_list_size = 36;

    // What encoding reads besides the outcome and the failure code (the body, for a received
    // response without a list), compared with the decoded values before a received
    // response is sent as it came.
    auto _values() const { return std::tie(_missing_chunks, response_body); }

private:
    std::optional<std::vector<Int>> _missing_chunks;
};

}  // namespace korrivan::krv3_diagnostics
