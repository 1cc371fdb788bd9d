#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <time.h>

#include "korrivan/krv3_binary.hpp"
#include "korrivan/krv3_diagnostics/krv3_diagnostics.hpp"
#include "korrivan/krv3_parameters/krv3_parameters.hpp"
#include "log_capture.hpp"
#include "test_helpers.hpp"

namespace korrivan {
namespace {

using testing::LogCapture;

using korrivan::testing::bytes;
Bytes ascii(std::string_view text) { return Bytes(text.begin(), text.end()); }

using korrivan::testing::error_text;

// ================================================================ CRC

TEST(Crc16, TableAndPublishedCheckValues) {
    EXPECT_EQ(CRC_TABLE[0], 0x0000);
    EXPECT_EQ(CRC_TABLE[1], 0x1189);
    EXPECT_EQ(CRC_TABLE[2], 0x2312);
    EXPECT_EQ(CRC_TABLE[128], 0x8408);
    EXPECT_EQ(CRC_TABLE[255], 0x0F78);

    const Bytes digits = ascii("123456789");
    EXPECT_EQ(crc16_x25(digits), 0x906E);
    EXPECT_EQ(calc_crc16(digits, KRv3BinaryData::_MESSAGE_CRC_SEED), (std::array<uint8_t, 2>{0x6E, 0x90}));
    EXPECT_EQ(calc_crc16({}, KRv3BinaryData::_MESSAGE_CRC_SEED), (std::array<uint8_t, 2>{0x00, 0x00}));
    // Another seed, given as bytes most significant first.
    EXPECT_EQ(calc_crc16(digits, bytes({0x12, 0x34})),
              (std::array<uint8_t, 2>{static_cast<uint8_t>(crc16_x25(digits, 0x1234) & 0xFF),
                                      static_cast<uint8_t>(crc16_x25(digits, 0x1234) >> 8)}));
}

// The table-per-byte form, as a constant expression, against the run-time form that takes
// several bytes per step, over every length up to a few steps and every cut of the steps.
constexpr std::array<uint8_t, 40> kCrcBytes = [] {
    std::array<uint8_t, 40> a{};
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>(i * 37 + 11);
    return a;
}();
constexpr std::array<uint16_t, 41> kCrcByLength = [] {
    std::array<uint16_t, 41> out{};
    for (std::size_t n = 0; n <= 40; ++n) out[n] = crc16_x25(std::span<const uint8_t>(kCrcBytes.data(), n), 0x1D0F);
    return out;
}();

TEST(Crc16, SeveralBytesPerStepGiveTheSameCrc) {
    for (std::size_t n = 0; n <= 40; ++n)
        EXPECT_EQ(crc16_x25(std::span<const uint8_t>(kCrcBytes.data(), n), 0x1D0F), kCrcByLength[n]) << n;
}

TEST(Crc16, AppendAndCheck) {
    KRv3BinaryData codec;
    EXPECT_EQ(codec._encode_crc(Bytes{}), bytes({0x00, 0x00}));
    EXPECT_EQ(codec._encode_crc(ascii("123456789")), bytes({'1', '2', '3', '4', '5', '6', '7', '8', '9', 0x6E, 0x90}));
    EXPECT_EQ(codec._decode_crc(bytes({0x00, 0x00})), Bytes{});
    EXPECT_EQ(codec._decode_crc(bytes({'1', '2', '3', '4', '5', '6', '7', '8', '9', 0x6E, 0x90})), ascii("123456789"));

    // CRC bytes swapped. The bytes of a broken frame are never quoted: any of them may
    // have been flipped out of a key.
    EXPECT_EQ(error_text<DecodeCRCFailure>(
                  [&] { codec._decode_crc(bytes({'1', '2', '3', '4', '5', '6', '7', '8', '9', 0x90, 0x6E})); }),
              "Invalid checksum. calc=36974, msg=28304, raw_msg=b'***'");
    EXPECT_EQ(error_text<DecodeCRCFailure>([&] { codec._decode_crc(bytes({0x00, 0x01})); }),
              "Invalid checksum. calc=0, msg=256, raw_msg=b'***'");
    try {
        codec._decode_crc(bytes({0x0A}));
        FAIL() << "no error";
    } catch (const DecodeCRCFailure& e) {
        EXPECT_EQ(e.values(), (std::vector<std::string>{"Message too short", "b'0a'"}));
    }
}

// ================================================================ text form

TEST(ByteStringText, QuotesEscapesAndHex) {
    struct Row { Bytes in; std::string out; };
    const Row rows[] = {
        {{}, "b''"},
        {ascii("abc"), "b'abc'"},
        {ascii("it's"), "b\"it's\""},
        {ascii("'\""), "b'\\'\"'"},
        {ascii("a\\b"), "b'a\\\\b'"},
        {bytes({0x09, 0x0A, 0x0D, 0x00, 0x7F, 0x80, 0xFF, 0x7E}), "b'\\t\\n\\r\\x00\\x7f\\x80\\xff~'"},
    };
    for (const auto& row : rows) EXPECT_EQ(bytes_repr(row.in), row.out);
    EXPECT_EQ(hex_repr(bytes({0x08, 0x01, 0xAB})), "b'0801ab'");
}

// ================================================================ framing

TEST(HdlcFraming, FramesOfKnownPayloads) {
    KRv3BinaryData codec;
    struct Row { Bytes payload; Bytes frame; };
    const Row rows[] = {
        {ascii("123456789"), bytes({0x7E, '1', '2', '3', '4', '5', '6', '7', '8', '9', 0x6E, 0x90, 0x7E})},
        // The CRC of 1B 00 is 7E 7E: both escaped.
        {bytes({0x1B, 0x00}), bytes({0x7E, 0x1B, 0x00, 0x7D, 0x5E, 0x7D, 0x5E, 0x7E})},
        {{}, bytes({0x7E, 0x00, 0x00, 0x7E})},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(codec._encode_to_hdlc(row.payload), row.frame);
        KRv3BinaryData reader;
        EXPECT_EQ(reader._decode_from_hdlc(row.frame), std::vector<Bytes>{row.payload});
    }
    EXPECT_EQ(codec._encode_hdlc(bytes({0x7D, 0x7E})), bytes({0x7E, 0x7D, 0x5D, 0x7D, 0x5E, 0x7E}));
    EXPECT_EQ(codec._encode_hdlc(bytes({0x7D, 0x5E})), bytes({0x7E, 0x7D, 0x5D, 0x5E, 0x7E}));
    EXPECT_EQ(codec._encode_hdlc(Bytes{}), bytes({0x7E, 0x7E}));
    KRv3BinaryData reader;
    EXPECT_EQ(reader._decode_hdlc(bytes({0x7E, 0x7D, 0x5D, 0x5E, 0x7E})), std::vector<Bytes>{bytes({0x7D, 0x5E})});
}

TEST(HdlcFraming, ChunkSequences) {
    struct Step { Bytes chunk; std::vector<Bytes> frames; Bytes stored; };
    struct Row { const char* what; std::vector<Step> steps; };
    const Row rows[] = {
        {"bytes before the first delimiter are dropped",
         {{bytes({0x41, 0x42, 0x7E, 0x01, 0x02, 0x7E}), {bytes({0x01, 0x02})}, {}}}},
        {"leading bytes are kept until the first delimiter, then dropped",
         {{bytes({0x41, 0x42}), {}, bytes({0x41, 0x42})}, {bytes({0x7E, 0x01, 0x7E}), {bytes({0x01})}, {}}}},
        {"a frame split across chunks",
         {{bytes({0x7E, 0x01, 0x02}), {}, bytes({0x01, 0x02})}, {bytes({0x03, 0x7E}), {bytes({0x01, 0x02, 0x03})}, {}}}},
        {"an escape split across chunks",
         {{bytes({0x7E, 0x01, 0x7D}), {}, bytes({0x01, 0x7D})}, {bytes({0x5E, 0x7E}), {bytes({0x01, 0x7E})}, {}}}},
        {"delimiters alone make no frame", {{bytes({0x7E, 0x7E, 0x7E}), {}, {}}}},
        {"frames share a delimiter",
         {{bytes({0x7E, 0x01, 0x7E, 0x02, 0x7E}), {bytes({0x01}), bytes({0x02})}, {}}}},
        {"an escape before another byte stays",
         {{bytes({0x7E, 0x7D, 0x41, 0x7D, 0x7E}), {bytes({0x7D, 0x41, 0x7D})}, {}}}},
        {"an empty chunk changes nothing", {{{}, {}, {}}, {bytes({0x7E, 0x05}), {}, bytes({0x05})}, {{}, {}, bytes({0x05})}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        KRv3BinaryData codec;
        for (const auto& step : row.steps) {
            EXPECT_EQ(codec._decode_hdlc(step.chunk), step.frames);
            EXPECT_EQ(codec.stored_raw_string(), step.stored);
        }
    }
}

// The unescaping of the reference: every 7D 5E becomes 7E, then every 7D 5D becomes 7D,
// each pass left to right over non-overlapping pairs.
Bytes two_pass_unescape(const Bytes& in) {
    auto replace = [](const Bytes& s, uint8_t second, uint8_t with) {
        Bytes out;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == 0x7D && i + 1 < s.size() && s[i + 1] == second) {
                out.push_back(with);
                ++i;
            } else {
                out.push_back(s[i]);
            }
        }
        return out;
    };
    return replace(replace(in, 0x5E, 0x7E), 0x5D, 0x7D);
}

TEST(HdlcFraming, UnescapingMatchesTheTwoReplacementsOnAnyBytes) {
    std::mt19937 rng(7);
    const uint8_t alphabet[] = {0x7D, 0x5D, 0x5E, 0x41, 0x00};
    for (int round = 0; round < 2000; ++round) {
        Bytes body(rng() % 12);
        for (auto& b : body) b = alphabet[rng() % sizeof alphabet];
        Bytes stream{0x7E};
        stream.insert(stream.end(), body.begin(), body.end());
        stream.push_back(0x7E);
        // Cut anywhere: the result does not depend on the chunking.
        const std::size_t cut = rng() % (stream.size() + 1);
        KRv3BinaryData codec;
        auto frames = codec._decode_hdlc(std::span<const uint8_t>(stream).first(cut));
        auto rest = codec._decode_hdlc(std::span<const uint8_t>(stream).subspan(cut));
        frames.insert(frames.end(), rest.begin(), rest.end());
        if (body.empty()) {
            EXPECT_TRUE(frames.empty());
        } else {
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_EQ(frames[0], two_pass_unescape(body));
        }
    }
}

TEST(HdlcFraming, AnOverlongUnfinishedFrameIsDroppedAndDecodingResumes) {
    LogCapture log("korrivan.krv3_binary", spdlog::level::warn);
    KRv3BinaryData codec;
    const Bytes good = codec._encode_to_hdlc(ascii("after"));
    EXPECT_TRUE(codec._decode_hdlc(bytes({0x7E})).empty());
    const Bytes junk(4096, 0x41);
    std::size_t fed = 0;
    while (fed <= KRv3BinaryData::MAX_STORED_FRAME) {
        EXPECT_TRUE(codec._decode_hdlc(junk).empty());
        EXPECT_LE(codec.stored_raw_string().size(), KRv3BinaryData::MAX_STORED_FRAME);
        fed += junk.size();
    }
    EXPECT_TRUE(codec.stored_raw_string().empty());
    EXPECT_EQ(log.lines_starting("warning Decode:dropped:").size(), 1u);
    // The rest of the over-long frame and its delimiter are skipped; the next frame is whole.
    Bytes tail(100, 0x42);
    tail.insert(tail.end(), good.begin(), good.end());
    EXPECT_EQ(codec._decode_from_hdlc(tail), std::vector<Bytes>{ascii("after")});
}

// Text given where bytes are wanted does not compile.
template <class T>
concept TakesText = requires(T& c, std::string_view s) { c._decode_hdlc(s); } ||
                    requires(T& c, std::string_view s) { c._encode_hdlc(s); } ||
                    requires(T& c, std::string_view s) { c.decode(s); };
static_assert(!TakesText<KRv3BinaryData>);
static_assert(!TakesText<KRv3GatewayStream>);

TEST(HdlcFraming, TextIsRefusedAndChangesNothing) {
    KRv3BinaryData codec;
    codec._decode_hdlc(bytes({0x7E, 0x01}));
    const std::string text = "Data string should be of type string, not '<class 'str'>'";
    EXPECT_EQ(error_text<TypeError>([&] { codec._decode_hdlc(Value("text")); }), text);
    EXPECT_EQ(error_text<TypeError>([&] { codec._encode_hdlc(Value("text")); }), text);
    EXPECT_EQ(error_text<TypeError>([&] { codec._encode_crc(Value("text")); }), text);
    EXPECT_EQ(error_text<TypeError>([&] { codec._decode_crc(Value("text")); }), text);
    EXPECT_EQ(error_text<TypeError>([&] { codec._decode_from_hdlc(Value(1)); }),
              "Data string should be of type string, not '<class 'int'>'");
    EXPECT_EQ(codec.stored_raw_string(), bytes({0x01}));
    EXPECT_TRUE(codec.start_esc_char());
    EXPECT_EQ(codec._decode_hdlc(Value(bytes({0x7E}))), std::vector<Bytes>{bytes({0x01})});
}

TEST(HdlcFraming, LogLinesAtDebugLevel) {
    LogCapture log("korrivan.krv3_binary");
    KRv3BinaryData codec;
    // An empty event (or command): a message in both directions, with no unknown field.
    codec._encode_crc(bytes({0x0A, 0x00}));
    codec._decode_hdlc(bytes({0x7E, 0x41, 0x7E, 0x42}));
    codec._decode_crc(bytes({0x00, 0x00}));
    // 08 01 is no message of either direction (a number where the envelope's sub-message
    // belongs): its bytes are not quoted.
    codec._encode_crc(bytes({0x08, 0x01}));
    const auto crc = calc_crc16(bytes({0x0A, 0x00}), KRv3BinaryData::_MESSAGE_CRC_SEED);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "debug Encode:packet: MSG=b'0a00' CRC=" + bytes_repr(crc),
                               "debug Decode:binary: b'A'",
                               "debug Decode:stored: 1 bytes",  // a part of a frame shows by its length
                               "debug Decode packet: MSG=b'', CRC=0",
                               "debug Encode:packet: MSG=b'***' CRC=b'***'",
                           }));
}

// ================================================================ codec

// A gateway codec whose payload decoder records its payloads and builds a plain message.
struct RecordingCodec : KRv3MessageCodec<GatewayMessage> {
    std::vector<Bytes> payloads;
    std::function<void(const Bytes&)> fail;
    Object _decode_object(std::span<const uint8_t> raw_string) override {
        payloads.emplace_back(raw_string.begin(), raw_string.end());
        if (fail) fail(payloads.back());
        return std::make_unique<UnknownGatewayMessage>();
    }
};

TEST(MessageCodec, DecodeDeliversObjectsInFrameOrderAcrossCalls) {
    RecordingCodec codec;
    EXPECT_TRUE(codec.decode().empty());
    EXPECT_TRUE(codec.decode(Bytes{}).empty());
    Bytes two = codec._encode_to_hdlc(ascii("one"));
    const Bytes second = codec._encode_to_hdlc(ascii("two"));
    two.insert(two.end(), second.begin(), second.end());
    EXPECT_EQ(codec.decode(two).size(), 2u);
    EXPECT_EQ(codec.payloads, (std::vector<Bytes>{ascii("one"), ascii("two")}));

    const Bytes frame = codec._encode_to_hdlc(ascii("split"));
    const std::size_t half = frame.size() / 2;
    EXPECT_TRUE(codec.decode(std::span<const uint8_t>(frame).first(half)).empty());
    EXPECT_EQ(codec.decode(std::span<const uint8_t>(frame).subspan(half)).size(), 1u);
    EXPECT_EQ(codec.payloads.back(), ascii("split"));
}

Bytes three_frames_middle_bad(const KRv3BinaryData& codec) {
    Bytes out = codec._encode_to_hdlc(ascii("first"));
    Bytes bad = codec._encode_to_hdlc(ascii("second"));
    bad[2] ^= 0x01;  // spoils the CRC
    const Bytes third = codec._encode_to_hdlc(ascii("third"));
    out.insert(out.end(), bad.begin(), bad.end());
    out.insert(out.end(), third.begin(), third.end());
    return out;
}

// A message that remembers the payload it was decoded from.
struct Tagged : UnknownGatewayMessage {
    explicit Tagged(std::string tag) : tag(std::move(tag)) {}
    std::string tag;
};

// A codec whose payload decoder tags each object with its payload and refuses payloads
// that begin with "!obj".
struct TaggingCodec : KRv3MessageCodec<GatewayMessage> {
    std::vector<std::string> decoded;
    Object _decode_object(std::span<const uint8_t> raw_string) override {
        std::string tag(raw_string.begin(), raw_string.end());
        decoded.push_back(tag);
        if (tag.starts_with("!obj")) throw DecodeMessageFailure("refused " + tag);
        return std::make_unique<Tagged>(tag);
    }
};

// A frame whose body is one byte over the cap.
Bytes over_cap_frame() {
    Bytes frame(KRv3BinaryData::MAX_STORED_FRAME + 3, 0x41);
    frame.front() = frame.back() = KRv3BinaryData::_RECORD_TERMINATOR;
    return frame;
}

// The frames of `tags`, in order; a tag that begins with "!crc" gets a spoilt CRC, and
// "!cap" stands for a frame over the cap.
Bytes frames_of(const KRv3BinaryData& codec, const std::vector<std::string>& tags) {
    Bytes out;
    for (const std::string& tag : tags) {
        Bytes frame = tag == "!cap" ? over_cap_frame() : codec._encode_to_hdlc(ascii(tag));
        if (tag.starts_with("!crc")) frame[frame.size() - 2] ^= 0x01;
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

// What each decode call gave: the error it raised, or the tags of the objects returned.
std::string call_result(TaggingCodec& codec, std::span<const uint8_t> chunk) {
    try {
        std::string out;
        for (const auto& object : codec.decode(chunk)) out += (out.empty() ? "" : " ") + dynamic_cast<Tagged&>(*object).tag;
        return "[" + out + "]";
    } catch (const DecodeCRCFailure& e) {
        return e.values().front() == "Message too long" ? "too long" : "crc";
    } catch (const DecodeMessageFailure& e) {
        return e.what();
    }
}

const std::string kCrcLine = "warning Decode:binary:Decoding message CRC Failure";
const std::string kRefusedLine = "warning Decode:object:Decoding message Failure";
const std::string kOverCapLine =
    fmt::format("warning Decode:dropped: {} bytes without a delimiter", KRv3BinaryData::MAX_STORED_FRAME + 1);

// A call gives every valid frame it completes, whatever bad frames stand around them; each
// bad frame is passed with its warning line and counted. Only a call that has nothing valid
// raises, and then the first bad frame's error in stream order. Nothing stays behind.
TEST(MessageCodec, OneStepDecodeGivesEveryValidFrameAndReportsEachBadOne) {
    struct Case {
        std::vector<std::string> frames;
        std::string result;
        std::vector<std::string> lines;  // CRC lines come first: every CRC is tested before any payload
    };
    const Case cases[] = {
        {{"first", "!crc", "third"}, "[first third]", {kCrcLine}},
        {{"first", "!obj", "third"}, "[first third]", {kRefusedLine}},
        {{"!crc", "second"}, "[second]", {kCrcLine}},
        {{"first", "!obj"}, "[first]", {kRefusedLine}},
        {{"a", "!crc", "b", "!obj1", "c", "!obj2"}, "[a b c]", {kCrcLine, kRefusedLine, kRefusedLine}},
        {{"!crc", "!crc"}, "crc", {kCrcLine, kCrcLine}},
        {{"!obj1", "!obj2"}, "refused !obj1", {kRefusedLine, kRefusedLine}},
        {{"!obj1", "!crc"}, "refused !obj1", {kCrcLine, kRefusedLine}},
        {{"!crc", "!obj1"}, "crc", {kCrcLine, kRefusedLine}},
        {{"one", "two"}, "[one two]", {}},
        // A frame over the cap is a bad frame like the others; its line comes as the frames
        // are cut, before any CRC is tested.
        {{"!cap"}, "too long", {kOverCapLine}},
        {{"first", "!cap", "third"}, "[first third]", {kOverCapLine}},
        {{"!cap", "!crc"}, "too long", {kOverCapLine, kCrcLine}},
        {{"!crc", "!cap"}, "crc", {kOverCapLine, kCrcLine}},
        {{"!obj1", "!cap"}, "refused !obj1", {kOverCapLine, kRefusedLine}},
        {{"!cap", "!obj1", "!cap"}, "too long", {kOverCapLine, kOverCapLine, kRefusedLine}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.frames));
        LogCapture log("korrivan.krv3_binary", spdlog::level::warn);
        TaggingCodec codec;
        EXPECT_EQ(call_result(codec, frames_of(codec, c.frames)), c.result);
        EXPECT_EQ(log.lines(), c.lines);
        EXPECT_EQ(codec.bad_frames(), c.lines.size());
        // Each frame that passed its CRC was decoded once, in stream order.
        std::vector<std::string> passed;
        for (const std::string& tag : c.frames)
            if (!tag.starts_with("!crc") && tag != "!cap") passed.push_back(tag);
        EXPECT_EQ(codec.decoded, passed);
        EXPECT_EQ(call_result(codec, {}), "[]");  // nothing is held, nothing given twice
        EXPECT_TRUE(codec.stored_raw_string().empty());
    }
}

// A frame over the cap counts in the call whose delimiter completes it, however the
// stream was cut, and that call raises when it has nothing valid; the two-step decode
// counts it and raises nothing. Both streams alike.
TEST(MessageCodec, AFrameOverTheCapIsCountedAndRaisedWhenNothingValidCame) {
    const Bytes frame = over_cap_frame();
    const auto pieces = [&](std::size_t piece) {
        std::vector<std::span<const uint8_t>> out;
        for (std::size_t at = 0; at < frame.size(); at += piece)
            out.push_back(std::span(frame).subspan(at, std::min(piece, frame.size() - at)));
        return out;
    };
    for (std::size_t piece : {frame.size(), std::size_t{4096}, frame.size() - 1}) {
        SCOPED_TRACE(::testing::Message() << "pieces of " << piece);
        const auto check = [&](auto& stream) {
            LogCapture log("korrivan.krv3_binary", spdlog::level::warn);
            const auto cut = pieces(piece);
            for (std::size_t i = 0; i + 1 < cut.size(); ++i) EXPECT_TRUE(stream.decode(cut[i]).empty());
            EXPECT_EQ(stream.bad_frames(), 0u);
            EXPECT_EQ(error_text<DecodeCRCFailure>([&] { stream.decode(cut.back()); }),
                      fmt::format("Message too long; more than {} bytes escaped", KRv3BinaryData::MAX_STORED_FRAME));
            EXPECT_EQ(stream.bad_frames(), 1u);
            EXPECT_EQ(log.lines_starting("warning Decode:dropped:").size(), 1u);
            EXPECT_TRUE(stream.decode(Bytes{}).empty());  // nothing held, nothing raised again
            EXPECT_EQ(stream.bad_frames(), 1u);
        };
        KRv3GatewayStream gateway;
        check(gateway);
        KRv3HostStream host;
        check(host);

        KRv3BinaryData two_step;
        for (const auto& p : pieces(piece)) EXPECT_TRUE(two_step._decode_from_hdlc(p).empty());
        EXPECT_EQ(two_step.bad_frames(), 1u);
    }
}

// The reader of a noisy link: one decode per chunk, the declared error caught, on to the
// next chunk. Every chunk carries a bad frame; cut at frame pairs or anywhere, each valid
// frame reaches the reader no later than the call after the one that completed it, and the
// stream keeps no more than the unfinished frame.
TEST(MessageCodec, AReaderThatCatchesTheErrorGetsEveryValidFrameInTime) {
    std::vector<std::string> tags;
    for (int i = 0; i < 200; ++i) {
        tags.push_back(i % 2 ? "!crc" : "!obj");
        tags.push_back("g" + std::to_string(i));
    }
    TaggingCodec encoder;
    Bytes stream;
    std::vector<std::size_t> closing;  // per frame, the offset of its closing delimiter
    std::size_t longest = 0;
    for (const std::string& tag : tags) {
        const Bytes frame = frames_of(encoder, {tag});
        stream.insert(stream.end(), frame.begin(), frame.end());
        closing.push_back(stream.size() - 1);
        longest = std::max(longest, frame.size());
    }
    for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{64}}) {
        SCOPED_TRACE(cut ? "chunks of " + std::to_string(cut) + " bytes" : "a bad and a good frame per chunk");
        LogCapture log("korrivan.krv3_binary", spdlog::level::warn);
        TaggingCodec codec;
        std::vector<std::size_t> chunk_ends;  // a chunk ends before this offset
        if (cut == 0)
            for (std::size_t f = 1; f < closing.size(); f += 2) chunk_ends.push_back(closing[f] + 1);
        else
            for (std::size_t end = cut; end < stream.size() + cut; end += cut) chunk_ends.push_back(std::min(end, stream.size()));
        std::map<std::string, std::size_t> arrived;  // tag -> the call that gave it
        std::size_t errors = 0;
        for (std::size_t call = 0, begin = 0; call < chunk_ends.size(); begin = chunk_ends[call++]) {
            try {
                for (const auto& object : codec.decode(std::span(stream).subspan(begin, chunk_ends[call] - begin)))
                    EXPECT_TRUE(arrived.emplace(dynamic_cast<Tagged&>(*object).tag, call).second);
            } catch (const DecodeCRCFailure&) {
                ++errors;
            } catch (const DecodeMessageFailure&) {
                ++errors;
            }
            EXPECT_LT(codec.stored_raw_string().size(), longest);
        }
        if (cut == 0) {
            EXPECT_EQ(errors, 0u);  // every call had a valid frame to give
        }
        for (std::size_t f = 1; f < tags.size(); f += 2) {
            const std::size_t completed = static_cast<std::size_t>(
                std::upper_bound(chunk_ends.begin(), chunk_ends.end(), closing[f]) - chunk_ends.begin());
            const auto it = arrived.find(tags[f]);
            ASSERT_NE(it, arrived.end()) << tags[f] << " never arrived";
            EXPECT_LE(it->second, completed + 1) << tags[f];
        }
        EXPECT_EQ(call_result(codec, {}), "[]");
        // Every bad frame was reported.
        EXPECT_EQ(codec.bad_frames(), tags.size() / 2);
        EXPECT_EQ(log.lines().size(), tags.size() / 2);
    }
}

// The processor time this thread has used: what other work on the machine takes of the
// core is left out, as waiting for it is.
double thread_seconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// The thread time to drain one chunk of `n` one-byte frames (line noise) as the decode's
// caller does: the chunk, then no bytes until a call returns; the least of `runs` runs, so
// that a run slowed by other work (a shared cache, an interrupt) does not count.
double drain_seconds(std::size_t n, int runs) {
    Bytes noise{0x7E};
    for (std::size_t i = 0; i < n; ++i) noise.insert(noise.end(), {0x00, 0x7E});
    double best = 1e9;
    KRv3GatewayStream stream;  // its buffers keep their size from one run to the next
    for (int run = 0; run < runs; ++run) {
        const double start = thread_seconds();
        std::span<const uint8_t> chunk = noise;
        for (std::size_t calls = 0; calls <= n; ++calls, chunk = {}) {
            try {
                stream.decode(chunk);
                break;
            } catch (const DecodeCRCFailure&) {
            }
        }
        best = std::min(best, thread_seconds() - start);
    }
    return best;
}

// Sizes 32 times apart: a linear drain costs about 32 times as much for the larger, a
// quadratic one about 1024 times. The bound, 32^1.5 (181), keeps a factor of 5.6 from
// either, and a ratio over it is measured again before it counts: a quadratic drain is
// over it every time, a linear one only while something disturbs it.
TEST(MessageCodec, DrainingBadFramesTakesTimeInProportionToTheirNumber) {
    const std::size_t n = 2048, factor = 32;
    const double bound = 181;
    double small = 0, large = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        small = drain_seconds(n, 5);
        large = drain_seconds(factor * n, 5);
        if (large < bound * small) break;
    }
    RecordProperty("seconds", fmt::format("{:.6f} for {} frames, {:.6f} for {}", small, n, large, factor * n));
    EXPECT_LT(large, bound * small) << small << " s for " << n << " bad frames, " << large << " s for " << factor
                                    << " times as many";
}

TEST(MessageCodec, TwoStepDecodeDropsTheBadFrame) {
    LogCapture log("korrivan.krv3_binary", spdlog::level::warn);
    RecordingCodec codec;
    const Bytes stream = three_frames_middle_bad(codec);
    EXPECT_EQ(codec._decode_from_hdlc(stream), (std::vector<Bytes>{ascii("first"), ascii("third")}));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"warning Messages: b'***'"});
    EXPECT_TRUE(codec._decode_from_hdlc(Bytes{}).empty());
}

TEST(MessageCodec, SecondStepWrapsAllButTheLibrarysOwnErrors) {
    RecordingCodec codec;
    EXPECT_TRUE(codec._decode_from_protobuf({}).empty());
    EXPECT_TRUE(codec.payloads.empty());

    codec.fail = [](const Bytes&) { throw DecodeMessageFailure("as raised"); };
    EXPECT_EQ(error_text<DecodeMessageFailure>([&] { codec._decode_from_protobuf({ascii("x")}); }), "as raised");

    codec.fail = [](const Bytes&) { throw ValueError("not a kvx error"); };
    try {
        codec._decode_from_protobuf({ascii("x")});
        FAIL() << "no error";
    } catch (const DecodeProtoBufFailure& e) {
        EXPECT_STREQ(e.what(), "not a kvx error");
        EXPECT_THROW(std::rethrow_exception(e.cause()), ValueError);
    }
}

// The second step gives the objects around a refused payload and reports it as the
// one-step decode does; only a list with nothing valid raises, the first refusal's error.
TEST(MessageCodec, SecondStepGivesThePayloadsAroundARefusedOne) {
    LogCapture log("korrivan.krv3_binary", spdlog::level::warn);
    RecordingCodec codec;
    codec.fail = [](const Bytes& payload) {
        if (payload == ascii("kvx")) throw DecodeMessageFailure("refused");
        if (payload == ascii("other")) throw ValueError("not a kvx error");
    };
    EXPECT_EQ(codec._decode_from_protobuf({ascii("a"), ascii("kvx"), ascii("b"), ascii("other"), ascii("c")}).size(), 3u);
    EXPECT_EQ(codec.bad_frames(), 2u);
    EXPECT_EQ(log.lines(), std::vector<std::string>(2, kRefusedLine));
    EXPECT_EQ(error_text<DecodeProtoBufFailure>([&] { codec._decode_from_protobuf({ascii("other"), ascii("kvx")}); }),
              "not a kvx error");
    EXPECT_EQ(error_text<DecodeMessageFailure>([&] { codec._decode_from_protobuf({ascii("kvx"), ascii("other")}); }),
              "refused");
    EXPECT_EQ(codec.bad_frames(), 6u);
}

TEST(MessageCodec, EncodeMakesOneFrameOfTheMessageBytes) {
    RecordingCodec codec;
    CommandResponse response(false, CommandResponseCodes::BUSY);
    const Bytes frame = codec.encode(response);
    EXPECT_EQ(frame.front(), 0x7E);
    EXPECT_EQ(frame.back(), 0x7E);
    EXPECT_EQ(codec.decode(frame).size(), 1u);
    EXPECT_EQ(codec.payloads, std::vector<Bytes>{response.message_to_binary()});
}

TEST(MessageCodec, TheBareCodecEncodesButCannotDecode) {
    KRv3MessageCodec<GatewayMessage> codec;
    CommandResponse response;
    const Bytes frame = codec.encode(response);
    EXPECT_TRUE(codec.decode(std::span<const uint8_t>(frame).first(frame.size() - 1)).empty());
    EXPECT_THROW(codec.decode(bytes({0x7E})), NotImplementedError);
}

// A message that counts its one-line text forms.
struct CountingResponse : CommandResponse {
    int texts = 0;
    std::string message_to_string(const TextFormatOptions& options = {}) override {
        ++texts;
        return CommandResponse::message_to_string(options);
    }
};

TEST(MessageCodec, DebugTextIsBuiltOnlyWhenDebugIsOn) {
    RecordingCodec codec;
    CountingResponse response;
    {
        LogCapture log("korrivan.krv3_binary", spdlog::level::info);
        codec.encode(response);
        EXPECT_EQ(response.texts, 0);
        EXPECT_TRUE(log.lines().empty());
    }
    LogCapture log("korrivan.krv3_binary");
    const Bytes frame = codec.encode(response);
    EXPECT_EQ(response.texts, 1);
    EXPECT_EQ(log.lines_starting("debug Encode:object: ").size(), 1u);
    EXPECT_EQ(log.lines_starting("debug Encode:binary: "),
              std::vector<std::string>{"debug Encode:binary: " + hex_repr(frame)});
    codec.decode(frame);
    EXPECT_EQ(log.lines_starting("debug Decode:object: ").size(), 1u);
}

// ================================================================ one CRC, one frame cap, keys

// The CRC function as the Part gives it, one bit at a time with a seed of any width.
std::array<uint8_t, 2> bitwise_crc(std::span<const uint8_t> data, std::span<const uint8_t> seed_bytes) {
    uint64_t crc = 0;
    for (uint8_t b : seed_bytes) crc = (crc << 8) | b;
    for (uint8_t b : data) {
        uint64_t x = (crc ^ b) & 0xFF;
        for (int bit = 0; bit < 8; ++bit) x = (x & 1) ? (x >> 1) ^ 0x8408 : x >> 1;
        crc = (crc >> 8) ^ x;
    }
    const auto value = static_cast<uint16_t>((crc & 0xFFFF) ^ 0xFFFF);
    return {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
}

// calc_crc16 is crc16_x25 with its seed given as bytes: one function for encoding and
// checking, usable in constant expressions.
constexpr std::array<uint8_t, 9> kDigits{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
constexpr std::array<uint8_t, 2> kSeed{0xFF, 0xFF};
static_assert(calc_crc16(kDigits, kSeed) == std::array<uint8_t, 2>{0x6E, 0x90});

TEST(Crc16, OneFunctionEncodesAndChecksEveryLengthAndSeed) {
    const std::vector<Bytes> seeds = {bytes({0xFF, 0xFF}), bytes({}), bytes({0x12}), bytes({0x1D, 0x0F}),
                                      bytes({0xAB, 0xCD, 0xEF}), bytes({1, 2, 3, 4, 5, 6, 7, 8})};
    for (std::size_t n = 0; n <= kCrcBytes.size(); ++n) {
        const std::span<const uint8_t> data(kCrcBytes.data(), n);
        for (const Bytes& seed : seeds) {
            SCOPED_TRACE(::testing::Message() << n << " bytes, seed of " << seed.size());
            EXPECT_EQ(calc_crc16(data, seed), bitwise_crc(data, seed));
        }
        // What _encode_crc appends is what _decode_crc and the streams accept.
        KRv3BinaryData codec;
        const Bytes framed = codec._encode_crc(data);
        const uint16_t check = crc16_x25(data);
        EXPECT_EQ(framed[n] | (framed[n + 1] << 8), check);
        EXPECT_EQ(codec._decode_crc(framed), Bytes(data.begin(), data.end()));
    }
    EXPECT_THROW(calc_crc16(kCrcBytes, Bytes(9, 0)), ValueError);
}

// A frame body of `size` escaped bytes between two delimiters.
Bytes frame_of_size(std::size_t size) {
    Bytes frame(size + 2, 0x41);
    frame.front() = frame.back() = KRv3BinaryData::_RECORD_TERMINATOR;
    return frame;
}

TEST(HdlcFraming, TheFrameCapDoesNotDependOnHowTheStreamIsCut) {
    LogCapture log("korrivan.krv3_binary", spdlog::level::warn);
    for (std::size_t size : {KRv3BinaryData::MAX_STORED_FRAME, KRv3BinaryData::MAX_STORED_FRAME + 1}) {
        const Bytes frame = frame_of_size(size);
        const std::size_t expected = size <= KRv3BinaryData::MAX_STORED_FRAME ? 1 : 0;
        for (std::size_t piece : {frame.size(), std::size_t{1000}, std::size_t{4096}, frame.size() - 1}) {
            SCOPED_TRACE(::testing::Message() << size << " bytes in pieces of " << piece);
            KRv3BinaryData codec;
            std::size_t frames = 0;
            for (std::size_t at = 0; at < frame.size(); at += piece)
                frames += codec._decode_hdlc(std::span(frame).subspan(at, std::min(piece, frame.size() - at))).size();
            EXPECT_EQ(frames, expected);
            EXPECT_EQ(codec.bad_frames(), 1 - expected);  // counted once, however cut
            // Decoding goes on after the dropped frame.
            EXPECT_EQ(codec._decode_hdlc(bytes({0x42, 0x7E})), std::vector<Bytes>{bytes({0x42})});
        }
    }
    EXPECT_FALSE(log.lines_starting("warning Decode:dropped:").empty());
}

TEST(HdlcFraming, EncodingRefusesAFrameItsReaderWouldDrop) {
    KRv3BinaryData codec;
    // 20 bytes of envelope, field headers and CRC around the password.
    GatewayLogin fits(Value(Int(1)), Bytes(KRv3BinaryData::MAX_STORED_FRAME - 20, 0x41));
    const Bytes frame = codec.encode(fits);
    EXPECT_EQ(frame.size() - 2, KRv3BinaryData::MAX_STORED_FRAME);
    KRv3GatewayStream stream;
    EXPECT_EQ(stream.decode(frame).size(), 1u);
    GatewayLogin over(Value(Int(1)), Bytes(KRv3BinaryData::MAX_STORED_FRAME - 19, 0x41));
    EXPECT_EQ(error_text<ValueError>([&] { codec.encode(over); }),
              "Message too long for one frame: 65537 bytes escaped, at most 65536");
}

}  // namespace
}  // namespace korrivan
