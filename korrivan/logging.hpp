// The library's loggers: one per module, named after its dotted module path
// ("korrivan.krv3_binary"), registered with spdlog so that an application or a test
// can find one with spdlog::get() and attach its own sinks. Each starts with one sink
// that discards and the level "warn", so debug text is not even built until a caller
// lowers the level.
#pragma once

#include <memory>
#include <string_view>

#include <spdlog/logger.h>

namespace korrivan {

// Every module that keeps a logger.
inline constexpr std::string_view LIBRARY_LOGGERS[] = {
    "korrivan.library_tools",
    "korrivan.krv3_uplink",
    "korrivan.krv3_commands",
    "korrivan.krv3_events",
    "korrivan.krv3_binary",
    "korrivan.krv3_msgfactory",
    "korrivan.node_info",
    "korrivan.krv3_datasamples.crack_sensors",
    "korrivan.krv3_datasamples.displacement_sensors",
    "korrivan.krv3_datasamples.internal_sensors",
    "korrivan.krv3_datasamples.small_signal_sensors",
    "korrivan.krv3_datasamples.tilt_sensors",
    "korrivan.krv3_datasamples.vw_sensors",
    "korrivan.krv3_diagnostics.diagnostics_requests",
    "korrivan.krv3_diagnostics.diagnostics_responses",
    "korrivan.krv3_parameters.common",
    "korrivan.krv3_parameters.read_requests",
    "korrivan.krv3_parameters.write_requests",
};

// The logger called `name`: the one already registered with spdlog under that name
// (an application may register its own first), else a new discarding one, registered.
std::shared_ptr<spdlog::logger> module_logger(std::string_view name);

// Creates the loggers of every module in LIBRARY_LOGGERS.
void setup_loggers();

}  // namespace korrivan
