// The gateway stream decoder on arbitrary payloads and byte streams: only the errors each
// entry point declares may come out; anything else (a crash, another exception, a frame
// lost or reported twice) is a finding.
#include <cstddef>
#include <cstdint>

#include "stream_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz_stream<korrivan::KRv3GatewayStream>({data, size});
    return 0;
}
