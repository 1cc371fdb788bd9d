/*
 * Gives each named library logger an spdlog logger that discards output, set to warn level and
 * registered so later lookups share it.
 */
#include "korrivan/logging.hpp"

#include <mutex>
#include <string>

#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

namespace korrivan {

std::shared_ptr<spdlog::logger> module_logger(std::string_view name) {
    static std::mutex creating;
    const std::string key(name);
    // Holding the lock makes the lookup and the registration one step, so two threads cannot both
    // register the same name.
    std::lock_guard lock(creating);
    if (auto existing = spdlog::get(key)) return existing;
    auto logger = std::make_shared<spdlog::logger>(key, std::make_shared<spdlog::sinks::null_sink_mt>());
    logger->set_level(spdlog::level::warn);
    spdlog::register_logger(logger);
    return logger;
}

void setup_loggers() {
    for (std::string_view name : LIBRARY_LOGGERS) module_logger(name);
}

}  // namespace korrivan
