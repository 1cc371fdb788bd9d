// Attaches a sink to one of the library's loggers for the life of the object and keeps
// the lines it receives as "level text".
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "korrivan/logging.hpp"

namespace korrivan::testing {

class LogCapture {
public:
    explicit LogCapture(std::string_view logger, spdlog::level::level_enum level = spdlog::level::debug)
        : logger_(module_logger(logger)), old_level_(logger_->level()), sink_(std::make_shared<Sink>()) {
        logger_->sinks().push_back(sink_);
        logger_->set_level(level);
    }
    ~LogCapture() {
        auto& sinks = logger_->sinks();
        std::erase(sinks, std::static_pointer_cast<spdlog::sinks::sink>(sink_));
        logger_->set_level(old_level_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard lock(sink_->lines_mutex);
        return sink_->lines;
    }
    // The lines that begin with `prefix` (level name included, e.g. "debug Decode:object").
    std::vector<std::string> lines_starting(std::string_view prefix) const {
        std::vector<std::string> out;
        for (const auto& line : lines())
            if (line.starts_with(prefix)) out.push_back(line);
        return out;
    }

private:
    struct Sink : spdlog::sinks::base_sink<std::mutex> {
        mutable std::mutex lines_mutex;
        std::vector<std::string> lines;
        void sink_it_(const spdlog::details::log_msg& msg) override {
            std::lock_guard lock(lines_mutex);
            lines.push_back(fmt::format("{} {}", spdlog::level::to_string_view(msg.level),
                                        std::string_view(msg.payload.data(), msg.payload.size())));
        }
        void flush_() override {}
    };

    std::shared_ptr<spdlog::logger> logger_;
    spdlog::level::level_enum old_level_;
    std::shared_ptr<Sink> sink_;
};

}  // namespace korrivan::testing
