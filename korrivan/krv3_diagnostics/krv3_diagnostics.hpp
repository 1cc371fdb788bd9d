// The remote diagnostics package: the request and response classes, the two ordered
// lists of the classes that can be received, the registries that find a received
// message's class by its type code, and the package's export list.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "korrivan/krv3_diagnostics/diagnostics_requests.hpp"
#include "korrivan/krv3_diagnostics/diagnostics_responses.hpp"
#include "korrivan/library_tools.hpp"

namespace korrivan::krv3_diagnostics {

using korrivan::DiagnosticReadFault;
using korrivan::DynamicClassExporter;

// A request class as the registry files it: its name, its code and how to build it
// around a received envelope (decode_message is then the caller's).
struct DiagRequestClass {
    std::string_view name;
    DiagnosticRequestTypes RequestType;
    std::unique_ptr<RawDiagnosticRequest> (*build)(std::shared_ptr<RawProtoBuffHostMessage> message);
};

// A response class as the registry files it, its response enumeration seen through
// ResponseTypeView and its accepted failure codes.
struct DiagResponseClass {
    std::string_view name;
    DiagnosticRequestTypes TypeDesc;
    DiagnosticResponseTraits::ResponseType ResponseType;
    std::span<const DiagnosticFailureCodes> ErrorCodes;
    std::unique_ptr<RawDiagnosticResponse> (*build)(std::shared_ptr<RawProtoBuffGatewayMessage> message);
};

template <class T>
inline constexpr DiagRequestClass diag_request_class{
    korrivan::detail::unqualified_type_name<T>(), T::RequestType,
    [](std::shared_ptr<RawProtoBuffHostMessage> message) -> std::unique_ptr<RawDiagnosticRequest> {
        return from_message<T>(std::move(message));
    }};

template <class T>
inline constexpr DiagResponseClass diag_response_class{
    korrivan::detail::unqualified_type_name<T>(), T::TypeDesc, response_type_of<typename T::ResponseType>(),
    std::span<const DiagnosticFailureCodes>(T::ErrorCodes),
    [](std::shared_ptr<RawProtoBuffGatewayMessage> message) -> std::unique_ptr<RawDiagnosticResponse> {
        return from_message<T>(std::move(message));
    }};

// A map from a type code (one byte) to the class filed under it. Calling it with a code
// gives that class, or null for a code it does not hold; it never raises.
template <class ClassDesc>
class SearchDiagnosticType {
public:
    constexpr SearchDiagnosticType() = default;

    constexpr const ClassDesc* operator()(Int request_type) const {
        return request_type >= 0 && request_type < static_cast<Int>(diagnostic_classes.size())
                   ? diagnostic_classes[static_cast<std::size_t>(request_type)]
                   : nullptr;
    }
    template <IntEnum E>
    constexpr const ClassDesc* operator()(E request_type) const {
        return (*this)(Int(to_int(request_type)));
    }
    // The number of codes filed.
    constexpr std::size_t size() const {
        std::size_t n = 0;
        for (const ClassDesc* c : diagnostic_classes) n += c != nullptr;
        return n;
    }

    std::array<const ClassDesc*, 256> diagnostic_classes{};

protected:
    // A later class filed under a code replaces the earlier one.
    constexpr void file(int code, const ClassDesc* cls) { diagnostic_classes.at(static_cast<std::size_t>(code)) = cls; }
};

// Request classes by request code.
class SearchRequestType : public SearchDiagnosticType<DiagRequestClass> {
public:
    constexpr explicit SearchRequestType(std::span<const DiagRequestClass* const> diagnostic_class_list) {
        for (const DiagRequestClass* cls : diagnostic_class_list) file(to_int(cls->RequestType), cls);
    }
};

// Response classes by both codes of their response enumeration, SUCCESS then FAILURE.
class SearchResponseType : public SearchDiagnosticType<DiagResponseClass> {
public:
    constexpr explicit SearchResponseType(std::span<const DiagResponseClass* const> diagnostic_class_list) {
        for (const DiagResponseClass* cls : diagnostic_class_list) {
            file(cls->ResponseType.success, cls);
            file(cls->ResponseType.failure, cls);
        }
    }
};

// The request classes that can be received, in order.
inline constexpr auto diagnostics_requests = std::to_array<const DiagRequestClass*>({
    &diag_request_class<HardReset>,      &diag_request_class<NetworkReset>,       &diag_request_class<ReadParameter>,
    &diag_request_class<WriteParameter>, &diag_request_class<ReadMemory>,         &diag_request_class<WriteMemory>,
    &diag_request_class<ReadFaults>,     &diag_request_class<ClearFaults>,        &diag_request_class<RadioCommand>,
    &diag_request_class<AbortDownload>,  &diag_request_class<PrepareForDownload>, &diag_request_class<TransferChunk>,
    &diag_request_class<RunFlash>,
});

// The response classes that can be received, in order.
inline constexpr auto diagnostics_responses = std::to_array<const DiagResponseClass*>({
    &diag_response_class<HardResetResponse>,          &diag_response_class<NetworkResetResponse>,
    &diag_response_class<ReadParameterResponse>,      &diag_response_class<WriteParameterResponse>,
    &diag_response_class<ReadMemoryResponse>,         &diag_response_class<WriteMemoryResponse>,
    &diag_response_class<ReadFaultsResponse>,         &diag_response_class<ClearFaultsResponse>,
    &diag_response_class<RadioCommandResponse>,       &diag_response_class<AbortDownloadResponse>,
    &diag_response_class<PrepareForDownloadResponse>, &diag_response_class<TransferChunkResponse>,
    &diag_response_class<RunFlashResponse>,
});

inline constexpr SearchRequestType GetDiagRequestClass{diagnostics_requests};
inline constexpr SearchResponseType GetDiagResponseClass{diagnostics_responses};

// The package's export list: the request class names, then the response class names.
const DynamicClassExporter& package_exports();

}  // namespace korrivan::krv3_diagnostics
