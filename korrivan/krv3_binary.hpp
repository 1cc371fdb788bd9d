// Uplink framing, streams and the KVX event log file.
//
// Every uplink message travels as its protobuf bytes followed by a CRC-16/X-25 (low byte
// first), escaped and wrapped in HDLC delimiters. KRv3BinaryData holds that frame layer;
// the stream classes turn frames into message objects of one direction; KRv3GatewayFile
// keeps gateway messages on disk behind a 16-byte header.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "korrivan/big_endian.hpp"
#include "korrivan/crc16.hpp"
#include "korrivan/krv3_errors.hpp"
#include "korrivan/krv3_uplink.hpp"
#include "korrivan/pytypes.hpp"

namespace spdlog {
class logger;
}

namespace korrivan {

namespace krv3_binary {
// The module's logger, "korrivan.krv3_binary": frames and objects at debug level,
// frames dropped for a bad CRC at warning level.
spdlog::logger& SYSTEM_LOGGER();
}  // namespace krv3_binary

// ================================================================ CRC

// The CRC of `data` from the seed `crc` (bytes, most significant first, at most 8),
// as two bytes, low byte first: crc16_x25, the one CRC function that frames are encoded
// and checked with. Bits of a seed wider than 16 shift down into the low 16 over the
// first bytes; from there on crc16_x25 computes it.
constexpr std::array<uint8_t, 2> calc_crc16(std::span<const uint8_t> data, std::span<const uint8_t> crc) {
    if (crc.size() > 8) throw ValueError("CRC seed longer than 8 bytes");
    uint64_t seed = read_big_endian(crc);
    std::size_t i = 0;
    for (; seed > 0xFFFF && i < data.size(); ++i) seed = (seed >> 8) ^ CRC_TABLE[(seed ^ data[i]) & 0xFF];
    const uint16_t value = crc16_x25(data.subspan(i), static_cast<uint16_t>(seed));
    return {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
}

// How a byte string shows inside log lines and error texts: b'...' with printable ASCII
// as is, \t \n \r, other bytes as \xhh, and the quote chosen as Python's repr() does.
std::string bytes_repr(std::span<const uint8_t> bytes);
// bytes_repr of the lower-case hexadecimal digits of `bytes`: b'0801'.
std::string hex_repr(std::span<const uint8_t> bytes);

// ================================================================ frame layer and codec

// The frame layer and the encoding half of the codec. An object keeps the decode state of
// one received byte stream (the unfinished frame between chunks), so each stream needs
// its own object.
class KRv3BinaryData {
public:
    static constexpr uint8_t _RECORD_TERMINATOR = 0x7E;
    static constexpr uint8_t _ESCAPE_CHARACTER = 0x7D;
    static constexpr uint8_t _ESCAPE_XOR_MASK = 0x20;
    static constexpr uint8_t _FILE_IDENT_BYTE_0 = 0xC5;
    static constexpr uint8_t _FILE_IDENT_BYTE_1 = 0x2A;
    static constexpr std::array<uint8_t, 2> _MESSAGE_CRC_SEED{0xFF, 0xFF};
    // The most escaped bytes a frame holds between its delimiters. A longer frame is
    // dropped with a warning however the stream was cut (decoding picks up again after its
    // closing delimiter) and counted in bad_frames() by the call its delimiter completes;
    // encode() and the KVX writer refuse to write one.
    static constexpr std::size_t MAX_STORED_FRAME = 64 * 1024;

    KRv3BinaryData() = default;
    virtual ~KRv3BinaryData() = default;

    // Delimiter, payload with 0x7D -> 7D 5D and 0x7E -> 7D 5E, delimiter.
    Bytes _encode_hdlc(std::span<const uint8_t> data_string) const;
    // The frames completed by this chunk, escapes undone, delimiters removed, in the
    // order their closing delimiters came. Bytes before the first delimiter ever seen
    // are dropped; the bytes after the last one are kept for the next call.
    std::vector<Bytes> _decode_hdlc(std::span<const uint8_t> data_string);
    // _decode_hdlc without a byte string per frame: each frame completed by this chunk is
    // unescaped onto the end of `frames`, and the offset where it ends appended to `ends`.
    void _scan_hdlc(std::span<const uint8_t> data_string, Bytes& frames, std::vector<std::size_t>& ends);
    // The payload followed by its CRC, low byte first.
    Bytes _encode_crc(std::span<const uint8_t> data_string) const;
    // The payload (all but the last two bytes) when the CRC matches; DecodeCRCFailure
    // "Message too short" (two values) or "Invalid checksum. calc=.., msg=.., raw_msg=b'***'"
    // (the bytes of a broken frame are never quoted).
    Bytes _decode_crc(std::span<const uint8_t> data_string) const;

    // _encode_hdlc(_encode_crc(protobuf_data)).
    Bytes _encode_to_hdlc(std::span<const uint8_t> protobuf_data) const;
    // The payloads of the frames this chunk completes; a frame that fails its CRC is
    // dropped with the warning "Messages: b'***'" (a frame too short for a CRC in hexadecimal)
    // and counted in bad_frames(), as a frame over the cap is. Nothing is raised.
    std::vector<Bytes> _decode_from_hdlc(std::span<const uint8_t> hdlc_data = {});
    // The object's payload (message_to_binary); the two are twins.
    Bytes _encode_to_protobuf(GatewayMessage& obj_message) const { return obj_message.message_to_binary(); }
    Bytes _encode_to_protobuf(HostMessage& obj_message) const { return obj_message.message_to_binary(); }
    Bytes _encode_object(GatewayMessage& obj_message) const { return obj_message.message_to_binary(); }
    Bytes _encode_object(HostMessage& obj_message) const { return obj_message.message_to_binary(); }
    // One object, one frame. Errors of the object's encoding go on unchanged; a frame
    // longer than MAX_STORED_FRAME raises ValueError. The debug lines of a message that
    // holds a secret (carries_secret) show neither its packet nor its frame.
    Bytes encode(GatewayMessage& data_object) const;
    Bytes encode(HostMessage& data_object) const;

    // Input whose kind is known only at run time: anything but bytes raises TypeError
    // "Data string should be of type string, not '{kind}'" and changes nothing.
    template <ValueArg V>
    std::vector<Bytes> _decode_hdlc(const V& data_string) {
        return _decode_hdlc(std::span<const uint8_t>(bytes_argument(data_string)));
    }
    template <ValueArg V>
    Bytes _encode_hdlc(const V& data_string) const {
        return _encode_hdlc(std::span<const uint8_t>(bytes_argument(data_string)));
    }
    template <ValueArg V>
    Bytes _encode_crc(const V& data_string) const {
        return _encode_crc(std::span<const uint8_t>(bytes_argument(data_string)));
    }
    template <ValueArg V>
    Bytes _decode_crc(const V& data_string) const {
        return _decode_crc(std::span<const uint8_t>(bytes_argument(data_string)));
    }
    template <ValueArg V>
    std::vector<Bytes> _decode_from_hdlc(const V& hdlc_data) {
        return _decode_from_hdlc(std::span<const uint8_t>(bytes_argument(hdlc_data)));
    }
    // Text is not a byte string.
    std::vector<Bytes> _decode_hdlc(std::string_view) = delete;
    Bytes _encode_hdlc(std::string_view) const = delete;
    Bytes _encode_crc(std::string_view) const = delete;
    Bytes _decode_crc(std::string_view) const = delete;
    std::vector<Bytes> _decode_from_hdlc(std::string_view) = delete;

    // The unfinished frame kept for the next chunk (still escaped) and whether the first
    // delimiter has been seen.
    const Bytes& stored_raw_string() const { return _stored_raw_string; }
    bool start_esc_char() const { return _start_esc_char; }
    // The frames passed over by decoding since the object was made: those over the cap
    // (counted by every decoding that cuts frames), those that failed their CRC and those
    // whose payload could not become an object.
    std::size_t bad_frames() const { return _bad_frames; }

protected:
    static const Bytes& bytes_argument(const Value& data_string);
    // Whether lines may show this payload: read as a message of either direction it
    // parses and holds no secret (carries_secret), and one of the two readings has no
    // field the schema does not know (a stream may carry the other direction's frames, and
    // a body moved to an unknown field is still a body). Lines and error texts show other
    // payloads, frames that fail their CRC and unfinished frames masked.
    bool _may_show(std::span<const uint8_t> payload) const;
    // Whether a received frame (payload and CRC) is shown masked.
    bool _masks_frame(std::span<const uint8_t> frame) const;
    // Throws DecodeCRCFailure unless the last two bytes are the CRC of the rest.
    void _check_crc(std::span<const uint8_t> frame) const;
    // Whether a frame holds a payload and the CRC of it, without raising; the error that
    // _check_crc raises for a frame that does not.
    static bool _crc_matches(std::span<const uint8_t> frame);
    static DecodeCRCFailure _crc_failure(std::span<const uint8_t> frame);
    // The debug line of a frame whose CRC matched.
    void _log_packet(std::span<const uint8_t> frame) const;
    // The error of a frame over the cap: DecodeCRCFailure "Message too long", as the frame
    // layer's other bad frames.
    static DecodeCRCFailure _over_cap_failure();

    Bytes _stored_raw_string;
    bool _start_esc_char = false;
    bool _discarding = false;  // inside an over-long frame, until its delimiter
    std::size_t _bad_frames = 0;
    // Where a scan met its first frame over the cap since decode() last reset it: the size
    // the scan's frames had then (the offset where the next frame begins), or SIZE_MAX.
    std::size_t _first_over_cap = SIZE_MAX;
    // The frames of the chunk being decoded, back to back, and where each ends; kept so
    // that decoding allocates nothing per frame once they have grown.
    Bytes _frames;
    std::vector<std::size_t> _frame_ends;

private:
    void _store(std::span<const uint8_t> bytes);
    // The over-long frame being passed over ends: it is counted where the scan's frames
    // stand. Out of line, so that the scan's own loop keeps its registers.
    [[gnu::noinline]] void _end_discarding(const Bytes& frames);
    // Counts a frame over the cap met when the scan's frames held `at` bytes.
    void _over_cap(std::size_t at) {
        ++_bad_frames;
        _first_over_cap = std::min(_first_over_cap, at);
    }
    // The debug line of a completed frame: its escaped bytes, or masked.
    void _log_frame(std::span<const uint8_t> escaped, std::span<const uint8_t> frame) const;
};

// The decoding half of the codec over message objects of one direction. The payload
// decoder `_decode_object` is the stream classes' own; here it raises NotImplementedError.
template <class Message>
class KRv3MessageCodec : public KRv3BinaryData {
public:
    using Object = std::unique_ptr<Message>;

    // One payload to one decoded object.
    virtual Object _decode_object(std::span<const uint8_t> raw_string);

    // The objects of the frames this chunk completes, in stream order; the stream keeps
    // nothing of them, only the unfinished frame at the end. A bad frame (one over the cap,
    // a CRC failure, or a payload that cannot become an object) is passed with a warning
    // line and counted in bad_frames(): "Decode:dropped: ...", "Decode:binary:Decoding
    // message CRC Failure" or "Decode:object:Decoding message Failure", none quoting the
    // frame. A call whose frames are all bad raises the first one's error: DecodeCRCFailure
    // ("Message too long" for one over the cap), or what _decode_object raised.
    std::vector<Object> decode(std::span<const uint8_t> raw_string = {});
    template <ValueArg V>
    std::vector<Object> decode(const V& raw_string) {
        return decode(std::span<const uint8_t>(bytes_argument(raw_string)));
    }
    std::vector<Object> decode(std::string_view) = delete;

    // One object per payload, in order. A payload that cannot become an object is passed
    // as in decode(); when none of them can, the first one's error is raised: errors of the
    // KvxException family as they are, any other as DecodeProtoBufFailure carrying it, with
    // its text.
    std::vector<Object> _decode_from_protobuf(const std::vector<Bytes>& data_strings);

private:
    struct FirstBad;
    // Counts and warns of the payload at `index` whose decoding raised the error being
    // handled; `first` takes that error when the payload comes before the bad frame it
    // holds. The one-step decode passes errors as they are; the two-step wraps them as
    // _decode_from_protobuf says.
    void _refused(std::size_t index, bool one_step, FirstBad& first);
    std::vector<std::size_t> _bad_crc_frames;  // per call, kept for its capacity
};

extern template class KRv3MessageCodec<GatewayMessage>;
extern template class KRv3MessageCodec<HostMessage>;

// ================================================================ stream decoders

// Decodes what a gateway sends: events (data samples to the decoder class of their
// sensor type, diagnostics replies to the response class of their code), command
// responses and gateway logins.
class KRv3GatewayStream : public KRv3MessageCodec<GatewayMessage> {
public:
    KRv3GatewayStream() = default;

    // Empty payload: EmptyGatewayMessage. Otherwise the envelope is parsed (a refusal of
    // the parser is a DecodeError, not wrapped) and the class chosen by the first present
    // sub-message. Every library error raised while the object is built or decoded
    // becomes DecodeMessageFailure with three values: the error's text, the envelope on
    // one line, the payload in hexadecimal ("***" when the envelope holds a secret).
    Object _decode_object(std::span<const uint8_t> raw_string) override;
    // Anything but bytes: TypeError "Message should be of type str not: '{kind}'".
    template <ValueArg V>
    Object _decode_object(const V& raw_string) {
        return _decode_object(std::span<const uint8_t>(message_argument(raw_string)));
    }
    Object _decode_object(std::string_view) = delete;

private:
    static const Bytes& message_argument(const Value& raw_string);
};

// Decodes what a host sends: commands (diagnostics requests to the request class of
// their code), login failures and event requests.
class KRv3HostStream : public KRv3MessageCodec<HostMessage> {
public:
    KRv3HostStream() = default;

    // Empty payload: EmptyHostMessage. Every failure becomes DecodeMessageFailure: an
    // error of the KvxException family with two values (its text and the envelope on one
    // line, the error itself as cause()); any other with the one text
    // "Exception {text}. When decoding: '{envelope, multi-line}'".
    Object _decode_object(std::span<const uint8_t> raw_string) override;

protected:
    // The object of the class a parsed envelope names, not yet decoded.
    virtual Object _object_for(const std::shared_ptr<RawProtoBuffHostMessage>& envelope);
};

// ================================================================ KVX event log file

// The KVX event log file: a 16-byte header (C5 2A, the gateway id big-endian in 8 bytes,
// the first event id little-endian in 6) followed by one frame per message written.
//
// A new file reserves its header area before any frame, so a header written later never
// overwrites one; an existing file is never truncated by a mode; every frame is written
// at the end in one write, flushed and checked. A refused call leaves the disk as it was.
class KRv3GatewayFile : public KRv3GatewayStream {
public:
    static constexpr std::size_t DEFAULT_READ_SIZE = 100;

    // A given file name is made absolute and split into file_directory and file_name.
    // Nothing is opened.
    explicit KRv3GatewayFile(std::optional<uint64_t> event_id = std::nullopt,
                             std::optional<uint64_t> gateway_id = std::nullopt,
                             std::optional<std::string> file_name = std::nullopt);
    ~KRv3GatewayFile() override;
    KRv3GatewayFile(const KRv3GatewayFile&) = delete;
    KRv3GatewayFile& operator=(const KRv3GatewayFile&) = delete;

    // An existing regular file is opened with `options` ("rb" reads only; a mode with
    // 'w', 'a' or '+' reads and writes without truncating) and its header read. Any other
    // path is created and gets its header (or the reserved header area) at once. A refused
    // open (a header refused, a file that cannot be opened or written) changes nothing of
    // the object: the file it had stays open, under its name, with its ids; nor of the
    // disk: a file it created (through a link, the file the link names) is removed again.
    void open(std::optional<std::string> file_name = std::nullopt, std::string_view options = "rb");
    // Appends the frame of `data_object` at the end of the file; the first call writes
    // the header when the message completes the ids. A message that cannot be framed, or
    // whose frame is over the cap, is refused before any id is taken from it.
    void encode(GatewayMessage& data_object);
    // Opens (creating, truncating) the recorded file first when none is open, once the
    // message has been framed and checked; a refused write leaves no file open and the
    // disk as it was (a file it created removed, the bytes of one that was there back).
    void write(GatewayMessage& data_object);
    // The messages of the intact frames that end within the next `read_size` bytes. An
    // event that cannot be read is passed as _decode_from_protobuf passes it: a read that
    // has other events returns them, a read that has none raises its error.
    std::vector<Object> decode(std::size_t read_size = DEFAULT_READ_SIZE);
    std::vector<Object> read(std::size_t read_size = DEFAULT_READ_SIZE) { return decode(read_size); }
    // Always NotImplementedError.
    [[noreturn]] void readline();
    void close();

    // Completes the ids from `message` (an Event's event id; the node id of exactly a
    // GatewayStatus, GatewayStartup or VistorConnectionReport) and, with both known,
    // writes the header at offset 0 and returns to where the file stood.
    void _encode_header(GatewayMessage* message = nullptr);
    // Reads the header at offset 0 into gateway_id and first_event_id and leaves the file
    // at offset 16.
    void _decode_header();

    bool is_open() const { return _io_stream != nullptr; }

    std::optional<uint64_t> gateway_id;
    std::optional<uint64_t> first_event_id;
    std::optional<std::string> file_name;
    std::optional<std::string> file_directory;

    const std::size_t _header_size = 16;
    const std::array<uint8_t, 2> _file_header_id{_FILE_IDENT_BYTE_0, _FILE_IDENT_BYTE_1};
    bool _header_written = false;

private:
    // The frame of `data_object`, refused (ValueError) past MAX_STORED_FRAME.
    Bytes _frame_of(GatewayMessage& data_object) const;
    // Completes and writes the header if not yet written, then appends `frame`.
    void _append(GatewayMessage& data_object, const Bytes& frame);
    void _append_frame(const Bytes& frame);
    // Takes the ids that `message` completes (an Event's event id; the node id of exactly
    // a GatewayStatus, GatewayStartup or VistorConnectionReport); a known one stays.
    void _complete_ids(GatewayMessage& message);
    // _encode_header without restoring the ids when it fails.
    void _write_header(GatewayMessage* message);
    std::string _recorded_path() const;

    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    using FileHandle = std::unique_ptr<std::FILE, FileCloser>;
    using Header = std::array<uint8_t, 16>;
    // The file at `path` (through its links) made to hold exactly `content`, not yet this
    // object's; its position is at the end. A refusal removes the file if this call created
    // it, or puts back the bytes of the one that was there.
    FileHandle _create(const std::string& path, std::span<const uint8_t> content) const;
    // The header of the ids held, when both are known.
    std::optional<Header> _header_bytes() const;
    void _log_header() const;
    // Makes `f` the object's file, closing the one it had.
    void _adopt(FileHandle f, bool writable);
    // The gateway id and first event id of the header at the start of `f`; `name` is the
    // file's name in the error texts.
    std::pair<uint64_t, uint64_t> _read_header(std::FILE* f, const std::string& name) const;
    void _take_header_ids(uint64_t gateway, uint64_t first);
    std::FILE* _stream(std::string_view operation);

    std::FILE* _io_stream = nullptr;
    bool _closed = false;
    bool _writable = false;
    Bytes _read_buffer;
};

}  // namespace korrivan
