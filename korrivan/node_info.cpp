/*
 * Defines the node_info module's logger accessor, built once on first call.
 */
#include "korrivan/node_info.hpp"

#include "korrivan/logging.hpp"

namespace korrivan {

spdlog::logger& node_info::SYSTEM_LOGGER() {
    // A function-local static, so the lookup or registration runs once and later calls reuse it.
    static const std::shared_ptr<spdlog::logger> logger = module_logger("korrivan.node_info");
    return *logger;
}

}  // namespace korrivan
