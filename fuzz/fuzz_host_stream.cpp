// The host stream decoder on arbitrary payloads and byte streams: only the errors each
// entry point declares may come out; anything else (a crash, another exception, a frame
// lost or reported twice) is a finding.
// The frame layer's debug lines are on (into the logger's discarding sink), so that the
// masking of requests that carry a key runs on every frame.
#include <cstddef>
#include <cstdint>

#include <spdlog/spdlog.h>

#include "korrivan/logging.hpp"
#include "stream_fuzz.hpp"

namespace {
const bool debug_lines = [] {
    korrivan::module_logger("korrivan.krv3_binary")->set_level(spdlog::level::debug);
    return true;
}();
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz_stream<korrivan::KRv3HostStream>({data, size});
    return 0;
}
