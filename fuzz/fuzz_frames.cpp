// The frame layer under arbitrary chunking: the first byte seeds the chunk sizes, the rest
// is the stream. Cutting a stream anywhere must give the frames of the stream read whole
// (the frame cap included, and the frames over it counted alike), and every frame must
// survive framing again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "korrivan/krv3_binary.hpp"
#include "stream_fuzz.hpp"

using korrivan::Bytes;
using korrivan::KRv3BinaryData;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    uint32_t state = data[0] * 2654435761u + 1;
    const std::span<const uint8_t> stream(data + 1, size - 1);

    KRv3BinaryData whole;
    const std::vector<Bytes> expected = whole._decode_hdlc(stream);

    KRv3BinaryData chunked;
    std::vector<Bytes> got;
    for (std::size_t pos = 0; pos < stream.size();) {
        state = state * 1103515245u + 12345u;
        const std::size_t n = std::min<std::size_t>(1 + (state >> 16) % 23, stream.size() - pos);
        for (Bytes& frame : chunked._decode_hdlc(stream.subspan(pos, n))) got.push_back(std::move(frame));
        pos += n;
    }
    // One frame cap however the stream is cut: the same frames, the same unfinished tail.
    if (got != expected) __builtin_trap();
    if (whole.stored_raw_string() != chunked.stored_raw_string()) __builtin_trap();
    // The frames over the cap are counted, once each, however the stream is cut.
    const std::size_t over_cap = stream_fuzz::over_cap_frames(stream);
    if (whole.bad_frames() != over_cap || chunked.bad_frames() != over_cap) __builtin_trap();

    KRv3BinaryData codec;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Bytes& frame = expected[i];
        if (i > 0 && frame == expected[i - 1]) continue;  // checked already (line noise repeats)
        KRv3BinaryData again;
        const Bytes framed = codec._encode_hdlc(frame);
        const std::vector<Bytes> back = again._decode_hdlc(framed);
        // Escaping again can lengthen a frame past the cap, which the reader then drops.
        if (framed.size() - 2 > KRv3BinaryData::MAX_STORED_FRAME) {
            if (!back.empty()) __builtin_trap();
            continue;
        }
        if (back.size() != 1 || back[0] != frame) __builtin_trap();
        // Checked payloads come out exactly as they went in (when the CRC still fits).
        KRv3BinaryData reader;
        const Bytes checked_frame = codec._encode_to_hdlc(frame);
        const std::vector<Bytes> payloads = reader._decode_from_hdlc(checked_frame);
        if (checked_frame.size() - 2 > KRv3BinaryData::MAX_STORED_FRAME) {
            if (!payloads.empty()) __builtin_trap();
            continue;
        }
        if (payloads.size() != 1 || payloads[0] != frame) __builtin_trap();
    }
    KRv3BinaryData checked;
    (void)checked._decode_from_hdlc(stream);
    return 0;
}
