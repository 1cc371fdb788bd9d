#include "NFC/swallowed.hpp"

#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace nfc {

namespace {

// The one registered under the name (a test or the tool may register its own
// first), else a new discarding one at level "warn", registered.
std::shared_ptr<spdlog::logger> swallowed_logger() {
    static std::mutex creating;
    const std::string name(SWALLOWED_LOGGER);
    std::lock_guard lock(creating);
    if (auto existing = spdlog::get(name)) return existing;
    auto logger = std::make_shared<spdlog::logger>(name, std::make_shared<spdlog::sinks::null_sink_mt>());
    logger->set_level(spdlog::level::warn);
    spdlog::register_logger(logger);
    return logger;
}

std::string describe(const std::exception_ptr& failure) {
    constexpr const char* other = "an exception that is no std::exception";
    if (!failure) return other;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return other;
    }
}

}  // namespace

void report_swallowed_to_stderr() {
    const std::string name(SWALLOWED_LOGGER);
    auto logger = std::make_shared<spdlog::logger>(name, std::make_shared<spdlog::sinks::stderr_sink_mt>());
    logger->set_level(spdlog::level::warn);
    // A warning is written at once: the tool may end any moment after it.
    logger->flush_on(spdlog::level::warn);
    spdlog::drop(name);
    spdlog::register_logger(logger);
}

void report_swallowed(std::string_view where) noexcept {
    try {
        swallowed_logger()->warn("{}: {}", where, describe(std::current_exception()));
    } catch (...) {
        // Out of memory while reporting: the report is lost, the worker goes on.
    }
}

}  // namespace nfc
