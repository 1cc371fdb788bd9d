// The message factories: any host or gateway message built from its kind, its target
// and a keyed record of named values, and handed back unencoded.
#pragma once

#include <memory>
#include <optional>

#include "korrivan/krv3_uplink.hpp"
#include "korrivan/pytypes.hpp"

namespace spdlog {
class logger;
}

namespace korrivan {

namespace krv3_msgfactory {
// "korrivan.krv3_msgfactory": set up with a discarding sink; the factories log nothing.
spdlog::logger& SYSTEM_LOGGER();
}  // namespace krv3_msgfactory

// The message's own values by name. An absent name and a none value both count as
// missing; names the chosen kind does not read are ignored.
using NamedValues = Record;

// Builds a host message: the first argument is the message kind, the next two the target
// type and the target address, every other value is passed by name. Refusals raise
// AttributeError with the kind's text; RadioCommand raises NotImplementedError; a kind
// without a row (CloseConnection) raises the plain Exception "Unknown gateway message
// type: {name}". Errors of the class's constructor go on unchanged.
struct HostMessageFactoryFunction {
    std::unique_ptr<HostMessage> operator()(HostMessageTypes message_type, std::optional<TargetType> target_type,
                                            const Value& target_address = None,
                                            const NamedValues& values = {}) const;
    // A bare integer selects the row of the member of that value.
    std::unique_ptr<HostMessage> operator()(Int message_type, std::optional<TargetType> target_type,
                                            const Value& target_address = None,
                                            const NamedValues& values = {}) const;
};
inline constexpr HostMessageFactoryFunction HostMessageFactory{};
// A second name of the same function.
inline constexpr const HostMessageFactoryFunction& MessageFactory = HostMessageFactory;

// Builds a command response (only a failed one: response_success must be the Boolean
// false, response_code a CommandResponseCodes value, no target type), a gateway login
// (username, password) or an empty gateway status event. Any other member raises
// KvxException "Unknown gateway message type: {name}"; a kind that is no
// GatewayMessageTypes member raises KvxException "Uknown message types: {type}".
struct GatewayMessageFactoryFunction {
    std::unique_ptr<GatewayMessage> operator()(GatewayMessageTypes msg_type,
                                               std::optional<TargetType> target_type = std::nullopt,
                                               const NamedValues& values = {}) const;
    std::unique_ptr<GatewayMessage> operator()(HostMessageTypes msg_type,
                                               std::optional<TargetType> target_type = std::nullopt,
                                               const NamedValues& values = {}) const;
    std::unique_ptr<GatewayMessage> operator()(Int msg_type, std::optional<TargetType> target_type = std::nullopt,
                                               const NamedValues& values = {}) const;
};
inline constexpr GatewayMessageFactoryFunction GatewayMessageFactory{};

}  // namespace korrivan
