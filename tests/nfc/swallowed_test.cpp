// The report of an exception that a worker catches and goes on from.

#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "NFC/swallowed.hpp"
#include "swallowed_log.hpp"

namespace {

void swallow(const std::function<void()>& step, std::string_view where) {
    try {
        step();
    } catch (...) {
        nfc::report_swallowed(where);
    }
}

TEST(Swallowed, TheLoggerIsRegisteredQuietAndDiscarding) {
    const std::string name(nfc::SWALLOWED_LOGGER);
    spdlog::drop(name);
    swallow([] { throw std::runtime_error("gone"); }, "card monitor");
    const auto logger = spdlog::get(name);
    ASSERT_NE(logger, nullptr);
    EXPECT_EQ(logger->level(), spdlog::level::warn);
    ASSERT_EQ(logger->sinks().size(), 1u);
    EXPECT_NE(std::dynamic_pointer_cast<spdlog::sinks::null_sink_mt>(logger->sinks()[0]), nullptr);
}

struct Thrown {
    const char* name;
    std::function<void()> step;
    const char* line;
};

void PrintTo(const Thrown& thrown, std::ostream* out) { *out << thrown.name; }

class SwallowedReport : public testing::TestWithParam<Thrown> {};

TEST_P(SwallowedReport, NamesThePlaceAndTheFailure) {
    SwallowedLog log;
    swallow(GetParam().step, "card monitor");
    EXPECT_EQ(log.lines(), std::vector<std::string>{GetParam().line});
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SwallowedReport,
    testing::Values(Thrown{"std_exception", [] { throw std::runtime_error("reader gone"); }, "card monitor: reader gone"},
                    Thrown{"bad_alloc", [] { throw std::bad_alloc(); }, "card monitor: std::bad_alloc"},
                    Thrown{"no_std_exception", [] { throw 7; },
                           "card monitor: an exception that is no std::exception"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Swallowed, OutsideACatchBlockItStillReportsAndNeverThrows) {
    SwallowedLog log;
    nfc::report_swallowed("task end step");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"task end step: an exception that is no std::exception"});
}

}  // namespace
