// The uplink's receive path, each beside its floor in the same run:
//   GatewayStreamDecode      frames of data sample events through KRv3GatewayStream::decode
//   BareParse                ParsePartialFromArray of the same payloads into fresh envelopes
//   UnescapeAndCrc           frame cutting, unescaping and CRC checks into reused buffers
//   TwoStepPayloads          the same, with a byte string per payload (_decode_from_hdlc)
//   MemchrScan               a memchr scan for the delimiters of the same bytes
//   NoiseDrainOneStep/n      a chunk of n one-byte frames (line noise, every frame bad)
//                            through KRv3GatewayStream::decode, as its caller drains it
//   NoiseDrainTwoStep/n      the same chunk through _decode_from_hdlc and _decode_from_protobuf
//   DiagnosticsMixDecode     a gateway stream of one third data samples, one third command
//                            responses and one third parameter replies, decoded and let go
//   MemoryReadRepliesDecode  a gateway stream of memory-read replies, decoded and let go
// Counters: bytes/s and items/s (frames or payloads).
//
// For instruction counts, BENCH_UPLINK_ITERATIONS fixes the iterations of the two streams
// above (each iteration is one pass over 1,000 frames), and decode_and_drop is the function
// to count:
//   BENCH_UPLINK_ITERATIONS=60 valgrind --tool=callgrind --toggle-collect='*decode_and_drop*' \
//       build/bench/bench_uplink --benchmark_filter='^DiagnosticsMixDecode'

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "korrivan/krv3_binary.hpp"

namespace {

using korrivan::Bytes;

constexpr int kFrames = 1000;

// Data sample events as a gateway sends them: varied ports, sensor types and values,
// some of whose bytes need escaping.
std::vector<Bytes> sample_payloads() {
    std::mt19937_64 rng(42);
    std::vector<Bytes> payloads;
    for (int i = 0; i < kFrames; ++i) {
        korrivan::pb::GatewayMessage envelope;
        auto* event = envelope.mutable_event();
        event->set_event_id(1000 + i);
        event->set_time(356000000000ull + 60000ull * i);
        event->set_node_id(0x0004A30B001A2B3Cull + (i % 16));
        auto* sample = event->mutable_data_sample();
        sample->set_sample_number(i);
        sample->set_sensor_type(i % 24);
        sample->set_port_id(i % 5 == 0 ? 255 : i % 4);
        sample->set_channel_id(i % 16);
        sample->set_short_data(rng() >> 40);  // within what the sample decoders take
        Bytes payload(envelope.ByteSizeLong());
        envelope.SerializeToArray(payload.data(), static_cast<int>(payload.size()));
        payloads.push_back(std::move(payload));
    }
    return payloads;
}

Bytes stream_of(const std::vector<Bytes>& payloads) {
    korrivan::KRv3BinaryData codec;
    Bytes stream;
    for (const Bytes& p : payloads) {
        const Bytes frame = codec._encode_to_hdlc(p);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    return stream;
}

const std::vector<Bytes>& payloads() {
    static const std::vector<Bytes> p = sample_payloads();
    return p;
}
const Bytes& stream() {
    static const Bytes s = stream_of(payloads());
    return s;
}

void GatewayStreamDecode(benchmark::State& state) {
    const Bytes& bytes = stream();
    std::size_t objects = 0;
    korrivan::KRv3GatewayStream decoder;
    for (auto _ : state) {
        auto decoded = decoder.decode(bytes);
        objects += decoded.size();
        benchmark::DoNotOptimize(decoded.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(objects));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(GatewayStreamDecode);

void BareParse(benchmark::State& state) {
    const auto& all = payloads();
    std::size_t bytes = 0;
    for (const Bytes& p : all) bytes += p.size();
    for (auto _ : state) {
        for (const Bytes& p : all) {
            korrivan::pb::GatewayMessage envelope;
            benchmark::DoNotOptimize(envelope.ParsePartialFromArray(p.data(), static_cast<int>(p.size())));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * all.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BareParse);

// What decode does before the payload decoder: cut, unescape, check every CRC.
void UnescapeAndCrc(benchmark::State& state) {
    const Bytes& bytes = stream();
    korrivan::KRv3BinaryData codec;
    Bytes frames;
    std::vector<std::size_t> ends;
    for (auto _ : state) {
        frames.clear();
        ends.clear();
        codec._scan_hdlc(bytes, frames, ends);
        std::size_t start = 0, good = 0;
        for (std::size_t e : ends) {
            const std::span<const uint8_t> frame(frames.data() + start, e - start);
            good += korrivan::crc16_x25(frame.first(frame.size() - 2)) == (frame[frame.size() - 2] | (frame[frame.size() - 1] << 8));
            start = e;
        }
        benchmark::DoNotOptimize(good);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFrames));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(UnescapeAndCrc);

// The same with a byte string per checked payload, as the KVX reader takes them.
void TwoStepPayloads(benchmark::State& state) {
    const Bytes& bytes = stream();
    korrivan::KRv3BinaryData codec;
    for (auto _ : state) {
        auto payloads = codec._decode_from_hdlc(bytes);
        benchmark::DoNotOptimize(payloads.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFrames));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(TwoStepPayloads);

void MemchrScan(benchmark::State& state) {
    const Bytes& bytes = stream();
    for (auto _ : state) {
        std::size_t delimiters = 0;
        const uint8_t* p = bytes.data();
        const uint8_t* const end = p + bytes.size();
        while (p != end) {
            const auto* hit = static_cast<const uint8_t*>(std::memchr(p, 0x7E, static_cast<std::size_t>(end - p)));
            if (!hit) break;
            ++delimiters;
            p = hit + 1;
        }
        benchmark::DoNotOptimize(delimiters);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFrames));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(MemchrScan);

Bytes noise(std::size_t frames) {
    Bytes out{0x7E};
    for (std::size_t i = 0; i < frames; ++i) out.insert(out.end(), {0x00, 0x7E});
    return out;
}

// The caller catches the error and calls again without bytes until a call returns.
void NoiseDrainOneStep(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    const Bytes bytes = noise(frames);
    korrivan::KRv3GatewayStream decoder;
    for (auto _ : state) {
        std::span<const uint8_t> chunk = bytes;
        for (std::size_t calls = 0; calls <= frames; ++calls, chunk = {}) {
            try {
                benchmark::DoNotOptimize(decoder.decode(chunk).size());
                break;
            } catch (const korrivan::DecodeCRCFailure&) {
            }
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * frames));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(NoiseDrainOneStep)->Arg(1 << 14)->Arg(1 << 16)->Arg(1 << 18)->Unit(benchmark::kMillisecond);

void NoiseDrainTwoStep(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    const Bytes bytes = noise(frames);
    korrivan::KRv3GatewayStream decoder;
    for (auto _ : state) benchmark::DoNotOptimize(decoder._decode_from_protobuf(decoder._decode_from_hdlc(bytes)).size());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * frames));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(NoiseDrainTwoStep)->Arg(1 << 14)->Arg(1 << 16)->Arg(1 << 18)->Unit(benchmark::kMillisecond);

Bytes payload_of(const korrivan::pb::GatewayMessage& envelope) {
    Bytes payload(envelope.ByteSizeLong());
    envelope.SerializeToArray(payload.data(), static_cast<int>(payload.size()));
    return payload;
}

// An event of a node with the diagnostics reply `type` and `body`.
Bytes reply_payload(int i, int type, const Bytes& body) {
    korrivan::pb::GatewayMessage envelope;
    auto* event = envelope.mutable_event();
    event->set_event_id(5000 + i);
    event->set_time(356000000000ull + 60000ull * i);
    event->set_node_id(0x0004A30B001A2B3Cull + (i % 16));
    auto* reply = event->mutable_diagnostic_response();
    reply->set_response_type(static_cast<korrivan::pb::EventDiagnosticResponse_Type>(type));
    reply->set_response_body(body.data(), body.size());
    return payload_of(envelope);
}

// A gateway's traffic while it is serviced: data samples, answers to its commands and
// parameter replies, in turn.
std::vector<Bytes> mix_payloads() {
    using Response = korrivan::pb::EventDiagnosticResponse;
    std::mt19937_64 rng(7);
    const std::vector<Bytes>& samples = payloads();
    // Parameters read back (none of them a key): the id, then a value of 1 to 4 bytes.
    const uint8_t ids[] = {0x01, 0x02, 0x03, 0x05, 0x18, 0x19, 0x20, 0x24, 0x31, 0x40};
    std::vector<Bytes> out;
    for (int i = 0; i < kFrames; ++i) {
        switch (i % 3) {
        case 0: out.push_back(samples[static_cast<std::size_t>(i)]); break;
        case 1: {
            korrivan::pb::GatewayMessage envelope;
            auto* response = envelope.mutable_command_response();
            const bool ok = i % 7 != 1;
            response->set_response_code(ok ? korrivan::pb::CommandResponse::OK : korrivan::pb::CommandResponse::BUSY);
            if (ok) response->set_last_event_id(1000 + i);
            out.push_back(payload_of(envelope));
            break;
        }
        default: {
            if (i % 5 == 2) {
                out.push_back(reply_payload(i, Response::WRITE_PARAMETER_SUCCESS, Bytes{ids[i % 10]}));
                break;
            }
            Bytes body{ids[i % 10]};
            for (int n = 1 + i % 4; n > 0; --n) body.push_back(static_cast<uint8_t>(rng()));
            out.push_back(reply_payload(i, Response::READ_PARAMETER_SUCCESS, body));
        }
        }
    }
    return out;
}

// Memory read back: an address, a length of 8 to 44 and that many bytes.
std::vector<Bytes> memory_read_payloads() {
    std::mt19937_64 rng(11);
    std::vector<Bytes> out;
    for (int i = 0; i < kFrames; ++i) {
        const auto address = static_cast<uint32_t>(0x0FE08000u + 4u * (rng() % 0x200));
        const int length = 8 + static_cast<int>(rng() % 37);
        Bytes body{static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16),
                   static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address), static_cast<uint8_t>(length)};
        for (int n = 0; n < length; ++n) body.push_back(static_cast<uint8_t>(rng()));
        out.push_back(reply_payload(i, korrivan::pb::EventDiagnosticResponse::READ_MEMORY_SUCCESS, body));
    }
    return out;
}

// One pass: every frame decoded into its object, and every object let go, as a receiver
// that only reads does.
[[gnu::noinline]] std::size_t decode_and_drop(korrivan::KRv3GatewayStream& decoder, const Bytes& bytes) {
    const auto decoded = decoder.decode(bytes);
    benchmark::DoNotOptimize(decoded.data());
    return decoded.size();
}

void decode_stream(benchmark::State& state, const Bytes& bytes) {
    korrivan::KRv3GatewayStream decoder;
    std::size_t objects = 0;
    for (auto _ : state) objects += decode_and_drop(decoder, bytes);
    if (objects != static_cast<std::size_t>(state.iterations()) * kFrames) state.SkipWithError("a frame did not decode");
    state.SetItemsProcessed(static_cast<int64_t>(objects));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void fixed_iterations(benchmark::internal::Benchmark* b) {
    if (const char* n = std::getenv("BENCH_UPLINK_ITERATIONS")) b->Iterations(std::atoi(n));
}

void DiagnosticsMixDecode(benchmark::State& state) {
    static const Bytes bytes = stream_of(mix_payloads());
    decode_stream(state, bytes);
}
BENCHMARK(DiagnosticsMixDecode)->Apply(fixed_iterations);

void MemoryReadRepliesDecode(benchmark::State& state) {
    static const Bytes bytes = stream_of(memory_read_payloads());
    decode_stream(state, bytes);
}
BENCHMARK(MemoryReadRepliesDecode)->Apply(fixed_iterations);

}  // namespace

BENCHMARK_MAIN();
