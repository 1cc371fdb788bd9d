// The KVX reader on arbitrary files: the first byte picks the read size, the rest is the
// file. A header failure at opening and the two declared decode errors at reading are the
// only errors; a decoded object always prints.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "korrivan/krv3_binary.hpp"

namespace {

const std::string& scratch_path() {
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("fuzz_kvx_" + std::to_string(::getpid()) + ".kvx")).string();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t read_size = 1 + data[0];
    {
        std::FILE* f = std::fopen(scratch_path().c_str(), "wb");
        if (!f) return 0;
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    }
    korrivan::KRv3GatewayFile file;
    try {
        file.open(scratch_path());
    } catch (const korrivan::DecodeHeaderFailure&) {
        return 0;
    }
    // Every read moves on; a file of n bytes is through after n / read_size + 1 reads. A
    // payload that is no message is passed; a read that has nothing else fails with one of
    // the two declared errors.
    for (std::size_t reads = 0; reads <= size / read_size + 1; ++reads) {
        try {
            for (auto& object : file.read(read_size)) (void)object->str();
        } catch (const korrivan::DecodeMessageFailure&) {
        } catch (const korrivan::DecodeProtoBufFailure&) {
        }
    }
    return 0;
}
