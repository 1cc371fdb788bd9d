/*
 * Registers a logger under nfc::SWALLOWED_LOGGER for as long as the object lives, writing into a
 * ring buffer with pattern "%v" so each line holds only the message. lines() returns them with
 * trailing CR and LF stripped. The constructor drops any logger of that name first, since spdlog
 * refuses to register a duplicate name.
 */
#pragma once
// Gives the swallowed-exception logger a sink while the object lives and
// hands back the lines it was told, newest last.

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <string>
#include <vector>

#include "NFC/swallowed.hpp"

class SwallowedLog {
public:
    SwallowedLog() {
        spdlog::drop(name());
        auto logger = std::make_shared<spdlog::logger>(name(), sink_);
        logger->set_pattern("%v");
        spdlog::register_logger(logger);
    }
    ~SwallowedLog() { spdlog::drop(name()); }
    SwallowedLog(const SwallowedLog&) = delete;
    SwallowedLog& operator=(const SwallowedLog&) = delete;

    std::vector<std::string> lines() const {
        auto lines = sink_->last_formatted();
        for (auto& line : lines)
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        return lines;
    }

private:
    static std::string name() { return std::string(nfc::SWALLOWED_LOGGER); }
    // Only the 64 newest lines are kept; older ones are discarded.
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
};
