/*
 * Builds unencoded host and gateway message objects from a message kind, an optional target type,
 * a target address and a record of named values. Each supported kind has one row in a constant
 * table that pairs it with a builder function, and for host kinds also with a target rule. A call
 * scans the table for the row of its kind. On the host side, build_host enforces the row's target
 * rule before the builder reads its named values, refuses required ones that are missing and
 * constructs the message. Integer kinds are first turned into enum members, and the gateway
 * builders do their own checks.
 */
#include "korrivan/krv3_msgfactory.hpp"

#include <spdlog/logger.h>

#include "korrivan/krv3_commands.hpp"
#include "korrivan/krv3_diagnostics/krv3_diagnostics.hpp"
#include "korrivan/krv3_events.hpp"
#include "korrivan/logging.hpp"

namespace korrivan {

namespace krv3_msgfactory {

// The logger is created on the first call as a function-local static, which is thread-safe since
// C++11, and every later call returns the same object.
spdlog::logger& SYSTEM_LOGGER() {
    static const std::shared_ptr<spdlog::logger> logger = module_logger("korrivan.krv3_msgfactory");
    return *logger;
}

}  // namespace krv3_msgfactory

namespace {

using namespace krv3_diagnostics;
using HostObject = std::unique_ptr<HostMessage>;

// What a row reads: the target and the named values.
struct Request {
    std::optional<TargetType> target_type;
    // Both references point at the caller's arguments, so a Request must not outlive the
    // operator() call that builds it.
    const Value& target_address;
    const NamedValues& values;

    // Returns a copy of the stored value, or none when the name is absent, so an absent name and a
    // stored none look the same through this method.
    Value get(std::string_view name) const {
        const auto it = values.find(name);
        return it == values.end() ? Value(None) : it->second;
    }
    // True both for an absent name and for a name stored as none.
    bool missing(std::string_view name) const { return get(name).is_none(); }
};

// Every refusal raised by a host row goes through here, so all of them are AttributeError carrying
// the row's text.
[[noreturn]] void refuse(const char* text) { throw AttributeError(text); }

constexpr const char* kGatewayOnly = "target_type can only be gateway";
constexpr const char* kNotGateway = "target_type can only be: unicast, broadcast or groups";

// An unset target type is not equal to gateway, so gateway_only refuses it while not_gateway lets
// it through; with any, checks are left to the builder.
enum class TargetRule { any, gateway_only, not_gateway };

struct HostRow {
    HostMessageTypes kind;
    TargetRule rule;
    // The builders are captureless lambdas or template functions, which convert to plain function
    // pointers and let the table be a constant array.
    HostObject (*build)(const Request&);
};

template <class T>
HostObject targeted(const Request& r) {
    // Used by kinds that carry only a target: the named values are ignored.
    return std::make_unique<T>(r.target_type, r.target_address);
}

// The parameter text of a write: "{} {}" of the id and the value as text forms.
std::string parameter_text(const Value& param_id, const Value& param_val) {
    // If py_str renders the id 12 and the value 3 as "12" and "3", the result is "12 3", which the
    // write sends as one text value.
    return fmt::format("{} {}", py_str(param_id), py_str(param_val));
}

// A none vardict gives nullopt, while an empty list gives an empty table, which is not the same
// thing. [["a", 1], ["b", 2]] gives two entries, and any element that is not a two-item list with
// text first raises TypeError.
std::optional<SetNetworkReporting::FieldTable> field_table(const Value& vardict) {
    if (vardict.is_none()) return std::nullopt;
    SetNetworkReporting::FieldTable table;
    if (const auto* pairs = vardict.get_if<List>()) {
        for (const Value& pair : *pairs) {
            const auto* entry = pair.get_if<List>();
            if (!entry || entry->size() != 2 || !(*entry)[0].is_text())
                throw TypeError("vardict must be a list of (name, value) pairs");
            table.emplace_back((*entry)[0].get<std::string>(), (*entry)[1]);
        }
        return table;
    }
    throw TypeError(fmt::format("vardict must be a list of (name, value) pairs, not {}", kind_name(vardict)));
}

// One row per kind, in the order they are compared.
const HostRow kHostRows[] = {
    {HostMessageTypes::GetEvents, TargetRule::gateway_only,
     [](const Request& r) -> HostObject { return std::make_unique<GetEvents>(r.get("start_event_id"), r.get("end_event_id")); }},
    {HostMessageTypes::LoginFailure, TargetRule::gateway_only,
     [](const Request&) -> HostObject { return std::make_unique<LoginFailure>(); }},
    {HostMessageTypes::SetTime, TargetRule::gateway_only,
     [](const Request& r) -> HostObject { return std::make_unique<SetTime>(r.target_type, r.target_address, r.get("time")); }},
    {HostMessageTypes::GetStatus, TargetRule::any, &targeted<GetStatus>},
    {HostMessageTypes::GetReportingRate, TargetRule::not_gateway, &targeted<GetReportingRate>},
    {HostMessageTypes::GetSample, TargetRule::not_gateway, &targeted<GetSample>},
    {HostMessageTypes::SetReportingRate, TargetRule::any,
     [](const Request& r) -> HostObject {
         // Only the rate is required; an absent reporting_offset reaches the constructor as none.
         if (r.missing("reporting_rate")) refuse("reporting_rate not specified");
         return std::make_unique<SetReportingRate>(r.target_type, r.target_address, r.get("reporting_rate"),
                                                   r.get("reporting_offset"));
     }},
    {HostMessageTypes::GetNetworkReporting, TargetRule::any, &targeted<GetNetworkReporting>},
    {HostMessageTypes::SetNetworkReporting, TargetRule::any,
     [](const Request& r) -> HostObject {
         // No value is required here; absent ones pass as none. field_table is evaluated as an
         // argument, so its TypeError is raised before the constructor runs.
         return std::make_unique<SetNetworkReporting>(r.target_type, r.target_address, r.get("nptbl"),
                                                      r.get("reference_tuple"), r.get("offset"),
                                                      field_table(r.get("vardict")));
     }},
    {HostMessageTypes::SetGroupMask, TargetRule::any,
     [](const Request& r) -> HostObject {
         // The row's rule is any, so this builder refuses a gateway target itself. A missing
         // group_mask is refused with the same target text.
         if (r.target_type == TargetType::gateway || r.missing("group_mask")) refuse(kNotGateway);
         return std::make_unique<SetGroupMask>(r.target_type, r.target_address, r.get("group_mask"));
     }},
    {HostMessageTypes::EmptyMessage, TargetRule::any,
     [](const Request&) -> HostObject { return std::make_unique<EmptyHostMessage>(); }},
    {HostMessageTypes::DiagnosticRequest, TargetRule::any,
     [](const Request& r) -> HostObject {
         if (r.missing("request_type")) refuse("request_type not specified");
         // The request type is wrapped before construction; request_body may be none.
         return std::make_unique<DiagnosticRequest>(r.target_type, r.target_address,
                                                    korrivan::detail::RequestTypeValue(r.get("request_type")), r.get("request_body"));
     }},
    {HostMessageTypes::HardReset, TargetRule::any, &targeted<HardReset>},
    {HostMessageTypes::NetworkReset, TargetRule::any, &targeted<NetworkReset>},
    {HostMessageTypes::PerformHostConnection, TargetRule::gateway_only,
     // The address given is not passed on.
     [](const Request& r) -> HostObject { return std::make_unique<PerformHostConnection>(r.target_type, Value(None)); }},
    {HostMessageTypes::ReadParameter, TargetRule::any,
     [](const Request& r) -> HostObject {
         // Checked before construction so a missing id raises AttributeError instead of reaching
         // the constructor as none.
         if (r.missing("param_id")) refuse("param_id not specified");
         return std::make_unique<ReadParameter>(r.target_type, r.target_address, r.get("param_id"));
     }},
    {HostMessageTypes::WriteParameter, TargetRule::any,
     [](const Request& r) -> HostObject {
         if (r.missing("param_id") || r.missing("param_val")) refuse("param_id or param_val not specified");
         // The id and value are merged into one text value by parameter_text.
         return std::make_unique<WriteParameter>(r.target_type, r.target_address,
                                                 Value(parameter_text(r.get("param_id"), r.get("param_val"))));
     }},
    {HostMessageTypes::ReadMemory, TargetRule::any,
     [](const Request& r) -> HostObject {
         // Both the start address and the byte count must be present.
         if (r.missing("start_addr") || r.missing("no_bytes")) refuse("start_addr or no_bytes not specified");
         return std::make_unique<ReadMemory>(r.target_type, r.target_address, r.get("start_addr"), r.get("no_bytes"));
     }},
    {HostMessageTypes::WriteMemory, TargetRule::any,
     [](const Request& r) -> HostObject {
         // Both the start address and the data must be present.
         if (r.missing("start_addr") || r.missing("write_data")) refuse("start_addr or write_data not specified");
         return std::make_unique<WriteMemory>(r.target_type, r.target_address, r.get("start_addr"), r.get("write_data"));
     }},
    {HostMessageTypes::ReadFaults, TargetRule::any,
     [](const Request& r) -> HostObject {
         // fault_id must be present; the message reads no other named value.
         if (r.missing("fault_id")) refuse("fault_id not specified");
         return std::make_unique<ReadFaults>(r.target_type, r.target_address, r.get("fault_id"));
     }},
    {HostMessageTypes::ClearFaults, TargetRule::any, &targeted<ClearFaults>},
    {HostMessageTypes::RadioCommand, TargetRule::any,
     [](const Request&) -> HostObject { throw NotImplementedError(""); }},
    {HostMessageTypes::AbortDownload, TargetRule::any, &targeted<AbortDownload>},
    {HostMessageTypes::PrepareForDownload, TargetRule::any,
     [](const Request& r) -> HostObject {
         // The chunk count must be present before the download can be prepared.
         if (r.missing("no_chunks")) refuse("no_chunks not specified");
         return std::make_unique<PrepareForDownload>(r.target_type, r.target_address, r.get("no_chunks"));
     }},
    {HostMessageTypes::TransferChunk, TargetRule::any,
     [](const Request& r) -> HostObject {
         // The missing-value check comes first, so a unicast request that also lacks chunk_id is
         // refused with the missing-value text. An unset target type fails the second check.
         if (r.missing("chunk_id") || r.missing("chunk_data")) refuse("chunk_id or chunk_data not specified");
         if (r.target_type != TargetType::gateway && r.target_type != TargetType::broadcast)
             refuse("target_type should be either: broadcast or gateway");
         return std::make_unique<TransferChunk>(r.target_type, r.target_address, r.get("chunk_id"), r.get("chunk_data"));
     }},
    {HostMessageTypes::RunFlash, TargetRule::any, &targeted<RunFlash>},
    {HostMessageTypes::GetNetworkConfiguration, TargetRule::any, &targeted<GetNetworkConfiguration>},
    {HostMessageTypes::SetNetworkConfiguration, TargetRule::any,
     [](const Request& r) -> HostObject {
         // Unlike the other rows, this one reads values directly so that an absent backup list and
         // a none one can be told apart.
         if (r.missing("customer_key") || r.missing("network_id")) refuse("customer_key or network_id not specified");
         // Absent: a new empty list; given as none: none.
         const auto it = r.values.find("backup_network_ids");
         const Value backups = it == r.values.end() ? Value(List{}) : it->second;
         return std::make_unique<SetNetworkConfiguration>(r.target_type, r.target_address, r.get("customer_key"),
                                                          r.get("network_id"), backups);
     }},
};

// Applies the row's target rule, then calls its builder. For example, GetEvents with a unicast or
// unset target type raises kGatewayOnly before any named value is read.
HostObject build_host(const HostRow& row, const Request& request) {
    switch (row.rule) {
        case TargetRule::gateway_only:
            if (request.target_type != TargetType::gateway) refuse(kGatewayOnly);
            break;
        case TargetRule::not_gateway:
            if (request.target_type == TargetType::gateway) refuse(kNotGateway);
            break;
        case TargetRule::any:
            break;
    }
    return row.build(request);
}

[[noreturn]] void unknown_host_kind(std::string_view name) {
    throw Exception(fmt::format("Unknown gateway message type: {}", name));
}

}  // namespace

// Linear scan that returns at the first row of the kind. A kind with no row falls through to
// unknown_host_kind, which throws, so the function never returns without a message.
std::unique_ptr<HostMessage> HostMessageFactoryFunction::operator()(HostMessageTypes message_type,
                                                                    std::optional<TargetType> target_type,
                                                                    const Value& target_address,
                                                                    const NamedValues& values) const {
    const Request request{target_type, target_address, values};
    for (const HostRow& row : kHostRows)
        if (row.kind == message_type) return build_host(row, request);
    unknown_host_kind(name(message_type));
}

std::unique_ptr<HostMessage> HostMessageFactoryFunction::operator()(Int message_type,
                                                                    std::optional<TargetType> target_type,
                                                                    const Value& target_address,
                                                                    const NamedValues& values) const {
    // Converts the integer to its enum member and reuses the enum overload. An integer with no
    // member, such as 999, throws with the number as its name.
    if (const auto member = try_from_int<HostMessageTypes>(message_type))
        return (*this)(*member, target_type, target_address, values);
    unknown_host_kind(fmt::format("{}", message_type));
}

// ================================================================ gateway messages

namespace {

using GatewayObject = std::unique_ptr<GatewayMessage>;

struct GatewayRow {
    GatewayMessageTypes kind;
    // Gateway builders get no target address; each one decides what to do with the target type.
    GatewayObject (*build)(std::optional<TargetType>, const NamedValues&);
};

// Same lookup as Request::get: an absent name yields none.
Value named(const NamedValues& values, std::string_view name) {
    const auto it = values.find(name);
    return it == values.end() ? Value(None) : it->second;
}

// none gives nullopt and an Int gives its value; anything else raises TypeError naming the field
// and the kind it had.
std::optional<Int> optional_int(const Value& v, std::string_view what) {
    if (v.is_none()) return std::nullopt;
    if (const auto* i = v.get_if<Int>()) return *i;
    throw TypeError(fmt::format("{} must be an integer, not {}", what, kind_name(v)));
}

const GatewayRow kGatewayRows[] = {
    {GatewayMessageTypes::CommandResponse,
     [](std::optional<TargetType> target_type, const NamedValues& values) -> GatewayObject {
         // Only a failed response is built: there must be no target type, response_success must be
         // exactly the Boolean false (an integer 0 is refused), and response_code must be present.
         // Otherwise AttributeError is raised.
         const Value success = named(values, "response_success");
         const Value code = named(values, "response_code");
         const bool is_false = success.is_bool() && !success.get<bool>();
         if (target_type || !is_false || code.is_none())
             throw AttributeError("target_type or response_success not specified correctly");
         // code is known not to be none here, so optional_int either yields a value or throws, and
         // the dereference below always has a value. last_event_id may be absent.
         const auto code_value = optional_int(code, "response_code");
         return std::make_unique<CommandResponse>(false, from_int<CommandResponseCodes>(*code_value),
                                                  optional_int(named(values, "last_event_id"), "last_event_id"));
     }},
    {GatewayMessageTypes::LoginMessage,
     [](std::optional<TargetType>, const NamedValues& values) -> GatewayObject {
         // A bytes password is kept as it is, a text one is copied byte by byte, and none leaves
         // the secret unset; any other kind raises TypeError.
         const Value password = named(values, "password");
         std::optional<Bytes> secret;
         if (const auto* b = password.get_if<Bytes>()) secret = *b;
         else if (const auto* t = password.get_if<std::string>()) secret = Bytes(t->begin(), t->end());
         else if (!password.is_none())
             throw TypeError(fmt::format("password must be bytes or text, not {}", kind_name(password)));
         return std::make_unique<GatewayLogin>(named(values, "username"), std::move(secret));
     }},
    {GatewayMessageTypes::GatewayStatus,
     [](std::optional<TargetType>, const NamedValues&) -> GatewayObject { return std::make_unique<GatewayStatus>(); }},
};

}  // namespace

std::unique_ptr<GatewayMessage> GatewayMessageFactoryFunction::operator()(GatewayMessageTypes msg_type,
                                                                          std::optional<TargetType> target_type,
                                                                          const NamedValues& values) const {
    // No target rule is applied here; a matching row gets the target type and values unchanged.
    for (const GatewayRow& row : kGatewayRows)
        if (row.kind == msg_type) return row.build(target_type, values);
    throw KvxException(fmt::format("Unknown gateway message type: {}", name(msg_type)));
}

std::unique_ptr<GatewayMessage> GatewayMessageFactoryFunction::operator()(HostMessageTypes,
                                                                          std::optional<TargetType>,
                                                                          const NamedValues&) const {
    // A host kind is never accepted by the gateway factory, whatever the other arguments.
    throw KvxException("Uknown message types: <enum 'HostMessageTypes'>");
}

std::unique_ptr<GatewayMessage> GatewayMessageFactoryFunction::operator()(Int, std::optional<TargetType>,
                                                                          const NamedValues&) const {
    // An integer kind is likewise refused outright, without being converted to a member.
    throw KvxException("Uknown message types: <class 'int'>");
}

}  // namespace korrivan
