// Writes the seed corpus of the fuzz targets into <dir>/<target>/: the framing vectors,
// payloads of every direction, and KVX files as the sample download writes them.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "korrivan/krv3_binary.hpp"
#include "korrivan/krv3_commands.hpp"
#include "korrivan/krv3_events.hpp"

namespace fs = std::filesystem;
using korrivan::Bytes;

namespace {

void put(const fs::path& dir, const std::string& name, const Bytes& content) {
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

Bytes with_prefix(uint8_t first, const Bytes& rest) {
    Bytes out{first};
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const fs::path root = argv[1];
    korrivan::KRv3BinaryData codec;

    const std::vector<Bytes> frame_vectors = {
        {0x7E, '1', '2', '3', '4', '5', '6', '7', '8', '9', 0x6E, 0x90, 0x7E},
        {0x7E, 0x1B, 0x00, 0x7D, 0x5E, 0x7D, 0x5E, 0x7E},
        {0x7E, 0x00, 0x00, 0x7E},
        {0x41, 0x42, 0x7E, 0x01, 0x02, 0x7E},
        {0x7E, 0x01, 0x7D, 0x5E, 0x7E},
        {0x7E, 0x7E, 0x7E, 0x01, 0x7E, 0x02, 0x7E},
        {0x7E, 0x7D, 0x41, 0x7D, 0x5D, 0x5E, 0x7E},
    };
    for (std::size_t i = 0; i < frame_vectors.size(); ++i)
        put(root / "fuzz_frames", "vector" + std::to_string(i), with_prefix(static_cast<uint8_t>(i * 37), frame_vectors[i]));

    const auto time = korrivan::make_datetime(2024, 3, 5, 14, 7, 9);
    korrivan::DataSample plain(korrivan::Value(korrivan::Int(0x01020304A8050607)), 1, korrivan::Value(time), 42, 7,
                               255, 1, korrivan::Value(korrivan::Int(0x102)));
    korrivan::DataSample decoded(korrivan::Value(korrivan::Int(0x0004A30B001A2B3C)), 2, korrivan::Value(time), 43, 3,
                                 1, 4, korrivan::Value(korrivan::Int(0x7E7D)));
    korrivan::CommandResponse response(false, korrivan::CommandResponseCodes::BUSY);
    korrivan::GatewayLogin login(korrivan::Value(korrivan::Int(5)), Bytes{'p', 'w'});
    std::vector<korrivan::GatewayMessage*> gateway{&plain, &decoded, &response, &login};
    for (std::size_t i = 0; i < gateway.size(); ++i) {
        put(root / "fuzz_gateway_stream", "payload" + std::to_string(i), gateway[i]->message_to_binary());
        put(root / "fuzz_gateway_stream", "frame" + std::to_string(i), codec.encode(*gateway[i]));
    }
    put(root / "fuzz_gateway_stream", "empty", {});

    korrivan::SetTime set_time(korrivan::gateway, korrivan::None, korrivan::Value(time));
    korrivan::GetStatus status(korrivan::unicast, korrivan::Value("0102030405060708"));
    korrivan::SetGroupMask mask(korrivan::groups, korrivan::Value(3), korrivan::Value(7));
    korrivan::GetEvents events(korrivan::Value(1), korrivan::Value(9));
    korrivan::LoginFailure failure;
    std::vector<korrivan::HostMessage*> host{&set_time, &status, &mask, &events, &failure};
    for (std::size_t i = 0; i < host.size(); ++i) {
        put(root / "fuzz_host_stream", "payload" + std::to_string(i), host[i]->message_to_binary());
        put(root / "fuzz_host_stream", "frame" + std::to_string(i), codec.encode(*host[i]));
    }

    // A KVX file as the sample download writes it, read in steps of 1 + the first byte.
    const fs::path kvx = root / "download.kvx";
    {
        korrivan::KRv3GatewayFile file(1, 0xFFFFFFFFFFFFFFFFull, kvx.string());
        file.open(kvx.string());
        file.write(plain);
        file.write(decoded);
        file.close();
    }
    std::ifstream in(kvx, std::ios::binary);
    const Bytes content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (uint8_t step : {0, 6, 99, 255}) put(root / "fuzz_kvx_reader", "download" + std::to_string(step), with_prefix(step, content));
    fs::remove(kvx);
    return 0;
}
