// The gateway stream decoder on arbitrary payloads and byte streams: the library's own
// errors are the only way out; anything else (a crash, another exception) is a finding.
#include <cstddef>
#include <cstdint>

#include "stream_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz_stream<korrivan::KRv3GatewayStream>({data, size});
    return 0;
}
