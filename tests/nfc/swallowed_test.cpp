// The report of an exception that a worker catches and goes on from.

#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "NFC/swallowed.hpp"
#include "swallowed_log.hpp"

namespace {

// `report_swallowed` is called inside the handler, while the caught exception is still the current
// one. The cases below expect its message in the report, and a report made outside any handler
// reads differently.
void swallow(const std::function<void()>& step, std::string_view where) {
    try {
        step();
    } catch (...) {
        nfc::report_swallowed(where);
    }
}

// Dropping the logger first makes the report create it anew. The test then expects warning level
// and a single null sink, so reports made before any rerouting are discarded.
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

// Lets gtest print a failing parameter by its name rather than as raw bytes of the struct.
void PrintTo(const Thrown& thrown, std::ostream* out) { *out << thrown.name; }

class SwallowedReport : public testing::TestWithParam<Thrown> {};

TEST_P(SwallowedReport, NamesThePlaceAndTheFailure) {
    SwallowedLog log;
    swallow(GetParam().step, "card monitor");
    EXPECT_EQ(log.lines(), std::vector<std::string>{GetParam().line});
}

// The last argument names each instance after `Thrown::name`. Those names end up in test names,
// hence the underscores.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SwallowedReport,
    testing::Values(Thrown{"std_exception", [] { throw std::runtime_error("reader gone"); }, "card monitor: reader gone"},
                    Thrown{"bad_alloc", [] { throw std::bad_alloc(); }, "card monitor: std::bad_alloc"},
                    Thrown{"no_std_exception", [] { throw 7; },
                           "card monitor: an exception that is no std::exception"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Swallowed, OutsideACatchBlockItStillReportsAndNeverThrows) {
    SwallowedLog log;
    // Called with no exception in flight, it must still log a line and not throw: the report says
    // the exception is no std::exception.
    nfc::report_swallowed("task end step");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"task end step: an exception that is no std::exception"});
}

// Runs `step` with standard error going to a file and answers what it wrote there.
std::string stderr_of(const std::function<void()>& step) {
    // `mkstemp` rewrites the X's in `path` in place, so the same array later names the file to
    // read and remove.
    char path[] = "/tmp/swallowed_stderr_XXXXXX";
    const int file = mkstemp(path);
    EXPECT_GE(file, 0);
    // Flushing before the swap and again before the restore keeps buffered output on the side of
    // the swap where it was written. The duplicate in `saved` is what puts standard error back.
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(file, STDERR_FILENO);
    step();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(file);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(path);
    return text.str();
}

// The tool's start-up hands the reports to standard error: a failure the tool
// recovers from is told there, in place of the discarding logger made before.
TEST(Swallowed, ToStandardErrorTheReportsAreWrittenThereAtWarningLevel) {
    // The drop and the first swallow make the discarding logger exist before the reroute, so the
    // test shows `report_swallowed_to_stderr` replacing it. The "before" report must not reach the
    // file.
    const std::string name(nfc::SWALLOWED_LOGGER);
    spdlog::drop(name);
    swallow([] { throw std::runtime_error("before"); }, "reader monitor");
    const std::string written = stderr_of([] {
        nfc::report_swallowed_to_stderr();
        swallow([] { throw std::runtime_error("reader gone"); }, "card monitor");
        // An info line through the same logger must not appear, so the rerouted logger keeps the
        // warning level checked below.
        spdlog::get(std::string(nfc::SWALLOWED_LOGGER))->info("not a warning");
    });
    EXPECT_NE(written.find("card monitor: reader gone"), std::string::npos) << written;
    EXPECT_NE(written.find("warning"), std::string::npos) << written;
    EXPECT_EQ(written.find("not a warning"), std::string::npos) << written;
    EXPECT_EQ(spdlog::get(name)->level(), spdlog::level::warn);
    // Dropped again so later tests start with no logger under this name.
    spdlog::drop(name);
}

}  // namespace
