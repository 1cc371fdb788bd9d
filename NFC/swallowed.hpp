#pragma once
// Where a worker catches everything around a step and goes on, the failure is
// still told: to the logger SWALLOWED_LOGGER, which discards everything until
// the tool or a test gives it a sink (spdlog::get). Standard headers only, so
// that every layer of the tool may include it.

#include <string_view>

namespace nfc {

inline constexpr std::string_view SWALLOWED_LOGGER = "valtrone_nfc.swallowed";

// Reports the exception being handled, with its what() when it is a
// std::exception, at warning level. Call it inside a catch block; never throws.
void report_swallowed(std::string_view where) noexcept;

// Sends the reports to standard error from now on, at warning level, in place
// of any sink the logger had. The tool's start-up calls it; nothing goes to a file.
void report_swallowed_to_stderr();

}  // namespace nfc
