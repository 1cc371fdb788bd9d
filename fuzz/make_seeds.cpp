// Writes the seed corpus of the fuzz targets into <dir>/<target>/: the framing vectors,
// payloads of every direction, and KVX files as the sample download writes them; and line
// noise into <dir>/drain/<target>/.
#include <filesystem>
#include <initializer_list>
#include <fstream>
#include <string>
#include <vector>

#include "korrivan/krv3_binary.hpp"
#include "korrivan/krv3_commands.hpp"
#include "korrivan/krv3_events.hpp"

namespace fs = std::filesystem;
using korrivan::Bytes;
using korrivan::KRv3BinaryData;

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

// `payload` followed by an unknown length-delimited field (number 2047) of `n` bytes 0x41.
Bytes padded(const Bytes& payload, std::size_t n) {
    Bytes out = payload;
    out.push_back(0xFA);  // field 2047, wire type 2
    out.push_back(0x7F);
    for (std::size_t v = n;; v >>= 7) {
        out.push_back(static_cast<uint8_t>((v & 0x7F) | (v > 0x7F ? 0x80 : 0)));
        if (v <= 0x7F) break;
    }
    out.insert(out.end(), n, 0x41);
    return out;
}

// Payloads of `message` grown by an unknown field until their frames hold one byte less
// than the cap, the cap, and one byte more, each as a payload and as a frame.
void near_cap(const fs::path& dir, const std::string& name, const Bytes& message) {
    const KRv3BinaryData codec;
    const std::size_t cap = KRv3BinaryData::MAX_STORED_FRAME;
    for (long delta : {-1L, 0L, 1L}) {
        for (std::size_t n = cap - message.size() - 16; n < cap; ++n) {
            const Bytes payload = padded(message, n);
            const Bytes frame = codec._encode_to_hdlc(payload);
            if (static_cast<long>(frame.size() - 2) != static_cast<long>(cap) + delta) continue;
            const std::string suffix = delta < 0 ? "_under_cap" : delta == 0 ? "_at_cap" : "_over_cap";
            put(dir, name + "_payload" + suffix, payload);
            put(dir, name + "_frame" + suffix, frame);
            break;
        }
    }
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

    // Frames around the 64 KiB cap, plain and escaped, and a run without a delimiter past it
    // after which decoding must pick up again.
    const std::size_t cap = KRv3BinaryData::MAX_STORED_FRAME;
    const auto frame_of_run = [](std::size_t n, std::initializer_list<uint8_t> unit, bool closed) {
        Bytes out{0x7E};
        for (std::size_t i = 0; i < n; ++i) out.insert(out.end(), unit);
        if (closed) out.push_back(0x7E);
        out.insert(out.end(), {0x7E, 0x01, 0x7E});
        return out;
    };
    put(root / "fuzz_frames", "at_cap", with_prefix(5, frame_of_run(cap, {0x41}, true)));
    put(root / "fuzz_frames", "over_cap", with_prefix(9, frame_of_run(cap + 1, {0x41}, true)));
    put(root / "fuzz_frames", "escaped_at_cap", with_prefix(13, frame_of_run(cap / 2, {0x7D, 0x5E}, true)));
    put(root / "fuzz_frames", "escaped_over_cap", with_prefix(17, frame_of_run(cap / 2 + 1, {0x7D, 0x5D}, true)));
    put(root / "fuzz_frames", "unterminated_past_cap", with_prefix(21, frame_of_run(cap + 4, {0x42}, false)));

    // Line noise for <dir>/drain/<target>/: 256 KiB of one-byte frames, every one bad, which a
    // decoder must get through in time in proportion to them. scripts/fuzz runs these under a
    // limit of processor time, far above a linear drain's and far below a quadratic one's;
    // they stay out of the corpus, where their mutants would take most of the fuzzing time.
    Bytes noise{0x7E};
    while (noise.size() + 2 <= 256 * 1024) noise.insert(noise.end(), {0x00, 0x7E});
    put(root / "drain" / "fuzz_frames", "noise", with_prefix(3, noise));
    put(root / "drain" / "fuzz_gateway_stream", "noise", noise);
    put(root / "drain" / "fuzz_host_stream", "noise", noise);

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
    near_cap(root / "fuzz_gateway_stream", "login", login.message_to_binary());
    near_cap(root / "fuzz_gateway_stream", "sample", decoded.message_to_binary());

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
    near_cap(root / "fuzz_host_stream", "status", status.message_to_binary());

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
