#include "korrivan/krv3_binary.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <system_error>
#include <tuple>
#include <utility>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <spdlog/spdlog.h>
#include <fcntl.h>
#include <unistd.h>

#include "korrivan/big_endian.hpp"
#include "korrivan/krv3_commands.hpp"
#include "korrivan/krv3_datasamples/krv3_datasamples.hpp"
#include "korrivan/krv3_diagnostics/krv3_diagnostics.hpp"
#include "korrivan/krv3_events.hpp"
#include "korrivan/logging.hpp"
#include "korrivan/protobuf_tools.hpp"

namespace korrivan {

namespace krv3_binary {

spdlog::logger& SYSTEM_LOGGER() {
    static const std::shared_ptr<spdlog::logger> logger = module_logger("korrivan.krv3_binary");
    return *logger;
}

}  // namespace krv3_binary

namespace {

using krv3_binary::SYSTEM_LOGGER;

bool debug_on() { return SYSTEM_LOGGER().should_log(spdlog::level::debug); }

constexpr char kHexDigits[] = "0123456789abcdef";

std::string hex_digits(std::span<const uint8_t> bytes) {
    std::string out(bytes.size() * 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out[2 * i] = kHexDigits[bytes[i] >> 4];
        out[2 * i + 1] = kHexDigits[bytes[i] & 0x0F];
    }
    return out;
}

uint16_t read_crc(std::span<const uint8_t> frame) {
    const std::size_t n = frame.size();
    return static_cast<uint16_t>(frame[n - 2] | (frame[n - 1] << 8));
}

// Undoes 7D 5E -> 7E and 7D 5D -> 7D; an escape before any other byte stays as it is.
// One pass gives what the two left-to-right replacements give.
void unescape_into(std::span<const uint8_t> in, Bytes& out) {
    if (out.capacity() < out.size() + in.size()) out.reserve(std::max(2 * out.capacity(), out.size() + in.size()));
    const uint8_t* p = in.data();
    const uint8_t* const end = p + in.size();
    while (p != end) {
        const auto* esc = static_cast<const uint8_t*>(std::memchr(p, KRv3BinaryData::_ESCAPE_CHARACTER, end - p));
        if (!esc) {
            out.insert(out.end(), p, end);
            return;
        }
        out.insert(out.end(), p, esc);
        if (esc + 1 != end && (esc[1] == 0x5E || esc[1] == 0x5D)) {
            out.push_back(static_cast<uint8_t>(esc[1] ^ KRv3BinaryData::_ESCAPE_XOR_MASK));
            p = esc + 2;
        } else {
            out.push_back(*esc);
            p = esc + 1;
        }
    }
}

// The payload followed by its CRC, low byte first.
Bytes with_crc(std::span<const uint8_t> payload) {
    const auto crc = calc_crc16(payload, KRv3BinaryData::_MESSAGE_CRC_SEED);
    Bytes out(payload.size() + 2);
    if (!payload.empty()) std::memcpy(out.data(), payload.data(), payload.size());
    out[payload.size()] = crc[0];
    out[payload.size() + 1] = crc[1];
    return out;
}

// What a line or error text shows in place of bytes that may hold a secret.
constexpr std::string_view kMaskedBytes = "b'***'";

// How a payload reads as a `Raw` envelope: whether it parses and holds no secret, and
// whether it holds fields the schema does not know.
struct Reading {
    bool shows = false;
    bool unknown_fields = false;
};

bool has_unknown_fields(const google::protobuf::Message& message) {
    const google::protobuf::Reflection& reflection = *message.GetReflection();
    if (!reflection.GetUnknownFields(message).empty()) return true;
    std::vector<const google::protobuf::FieldDescriptor*> fields;
    reflection.ListFields(message, &fields);
    for (const google::protobuf::FieldDescriptor* field : fields) {
        if (field->cpp_type() != google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE) continue;
        if (!field->is_repeated()) {
            if (has_unknown_fields(reflection.GetMessage(message, field))) return true;
            continue;
        }
        for (int i = 0, n = reflection.FieldSize(message, field); i < n; ++i)
            if (has_unknown_fields(reflection.GetRepeatedMessage(message, field, i))) return true;
    }
    return false;
}

// Whether the records of a payload read as `Raw` hold a secret on the wire.
bool wire_holds_secret(const RawProtoBuffHostMessage&, std::span<const uint8_t> payload) {
    return host_wire_holds_secret(payload);
}
bool wire_holds_secret(const RawProtoBuffGatewayMessage&, std::span<const uint8_t> payload) {
    return gateway_wire_holds_secret(payload);
}

template <class Raw>
Reading read_as(std::span<const uint8_t> payload) {
    Raw envelope;
    Reading out;
    out.shows = payload.size() <= static_cast<std::size_t>(INT32_MAX) &&
                envelope.ParsePartialFromArray(payload.data(), static_cast<int>(payload.size())) &&
                !carries_secret(envelope) && !wire_holds_secret(envelope, payload);
    if (out.shows) out.unknown_fields = has_unknown_fields(envelope);
    return out;
}

// Whether a payload's bytes may be quoted (see KRv3BinaryData::_may_show).
bool payload_may_show(std::span<const uint8_t> payload) {
    const Reading host = read_as<RawProtoBuffHostMessage>(payload);
    if (!host.shows) return false;
    const Reading gateway = read_as<RawProtoBuffGatewayMessage>(payload);
    return gateway.shows && !(host.unknown_fields && gateway.unknown_fields);
}

// A frame that the reader would drop is never written.
void check_frame_size(const Bytes& frame) {
    if (frame.size() - 2 > KRv3BinaryData::MAX_STORED_FRAME)
        throw ValueError(fmt::format("Message too long for one frame: {} bytes escaped, at most {}", frame.size() - 2,
                                     KRv3BinaryData::MAX_STORED_FRAME));
}

[[noreturn]] void raise_os_error(int error_number, const std::string& path, std::string_view what) {
    throw std::filesystem::filesystem_error(std::string(what), path,
                                            std::error_code(error_number ? error_number : EIO, std::generic_category()));
}

// The file that `path` names once the links of its last component are followed: where a
// dangling link would have its file created. The path itself when it is no link.
std::string link_target(const std::string& path) {
    std::filesystem::path at = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(at, ec))) return at.string();
        const std::filesystem::path to = std::filesystem::read_symlink(at, ec);
        if (ec) raise_os_error(ec.value(), path, "Cannot create the KVX file");
        at = to.is_absolute() ? to : at.parent_path() / to;
    }
    raise_os_error(ELOOP, path, "Cannot create the KVX file");
}

// How many bytes of `data` went to `fd` at `offset` (where it stands when negative: a pipe
// or a device has no offsets) before an error (left in errno).
std::size_t write_at(int fd, std::span<const uint8_t> data, off_t offset) {
    std::size_t done = 0;
    errno = 0;
    while (done < data.size()) {
        const ssize_t n = offset < 0 ? ::write(fd, data.data() + done, data.size() - done)
                                     : ::pwrite(fd, data.data() + done, data.size() - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// How many bytes of `data` were read from `fd` at `offset` before an error or the end.
std::size_t read_at(int fd, std::span<uint8_t> data, off_t offset) {
    std::size_t done = 0;
    errno = 0;
    while (done < data.size()) {
        const ssize_t n = ::pread(fd, data.data() + done, data.size() - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

}  // namespace

// ================================================================ CRC and text forms

std::string bytes_repr(std::span<const uint8_t> bytes) {
    bool has_single = false, has_double = false;
    for (uint8_t b : bytes) {
        has_single |= b == '\'';
        has_double |= b == '"';
    }
    const char quote = has_single && !has_double ? '"' : '\'';
    std::string out;
    out.reserve(bytes.size() + 3);
    out += 'b';
    out += quote;
    for (uint8_t b : bytes) {
        if (b == '\\' || b == static_cast<uint8_t>(quote)) {
            out += '\\';
            out += static_cast<char>(b);
        } else if (b == '\t') {
            out += "\\t";
        } else if (b == '\n') {
            out += "\\n";
        } else if (b == '\r') {
            out += "\\r";
        } else if (b >= 0x20 && b < 0x7F) {
            out += static_cast<char>(b);
        } else {
            out += "\\x";
            out += kHexDigits[b >> 4];
            out += kHexDigits[b & 0x0F];
        }
    }
    out += quote;
    return out;
}

std::string hex_repr(std::span<const uint8_t> bytes) {
    std::string out = "b'";
    out += hex_digits(bytes);
    out += '\'';
    return out;
}

// ================================================================ frame layer

const Bytes& KRv3BinaryData::bytes_argument(const Value& data_string) {
    if (const auto* bytes = data_string.get_if<Bytes>()) return *bytes;
    throw TypeError(fmt::format("Data string should be of type string, not '{}'", kind_name(data_string)));
}

Bytes KRv3BinaryData::_encode_hdlc(std::span<const uint8_t> data_string) const {
    std::size_t escapes = 0;
    for (uint8_t b : data_string) escapes += (b == _ESCAPE_CHARACTER || b == _RECORD_TERMINATOR);
    Bytes out;
    out.reserve(data_string.size() + escapes + 2);
    out.push_back(_RECORD_TERMINATOR);
    for (uint8_t b : data_string) {
        if (b == _ESCAPE_CHARACTER || b == _RECORD_TERMINATOR) {
            out.push_back(_ESCAPE_CHARACTER);
            out.push_back(static_cast<uint8_t>(b ^ _ESCAPE_XOR_MASK));
        } else {
            out.push_back(b);
        }
    }
    out.push_back(_RECORD_TERMINATOR);
    return out;
}

void KRv3BinaryData::_store(std::span<const uint8_t> bytes) {
    if (_discarding || bytes.empty()) return;
    if (_stored_raw_string.size() + bytes.size() > MAX_STORED_FRAME) {
        SYSTEM_LOGGER().warn("Decode:dropped: {} bytes without a delimiter",
                             _stored_raw_string.size() + bytes.size());
        _stored_raw_string.clear();
        _stored_raw_string.shrink_to_fit();
        _discarding = true;
        return;
    }
    _stored_raw_string.insert(_stored_raw_string.end(), bytes.begin(), bytes.end());
}

void KRv3BinaryData::_end_discarding(const Bytes& frames) {
    _discarding = false;
    _over_cap(frames.size());
}

DecodeCRCFailure KRv3BinaryData::_over_cap_failure() {
    return DecodeCRCFailure(
        std::vector<std::string>{"Message too long", fmt::format("more than {} bytes escaped", MAX_STORED_FRAME)});
}

void KRv3BinaryData::_scan_hdlc(std::span<const uint8_t> data_string, Bytes& frames, std::vector<std::size_t>& ends) {
    const bool debug = debug_on();
    const uint8_t* p = data_string.data();
    const uint8_t* const end = p + data_string.size();
    while (p != end) {
        const auto* delim = static_cast<const uint8_t*>(std::memchr(p, _RECORD_TERMINATOR, end - p));
        if (!delim) {
            _store({p, end});
            break;
        }
        const std::span<const uint8_t> segment(p, delim);
        if (!_start_esc_char) {
            // Whatever came before the first delimiter is no frame.
            _start_esc_char = true;
            _stored_raw_string.clear();
            _discarding = false;
        } else if (_discarding) {
            _end_discarding(frames);  // the over-long frame ends here
        } else if (_stored_raw_string.size() + segment.size() > MAX_STORED_FRAME) {
            // The same cap whether the frame came in one chunk or in several.
            SYSTEM_LOGGER().warn("Decode:dropped: {} bytes without a delimiter",
                                 _stored_raw_string.size() + segment.size());
            _stored_raw_string.clear();
            _over_cap(frames.size());
        } else if (!_stored_raw_string.empty() || !segment.empty()) {
            const std::size_t start = frames.size();
            if (_stored_raw_string.empty()) {
                unescape_into(segment, frames);
                if (debug) _log_frame(segment, {frames.data() + start, frames.size() - start});
            } else {
                _stored_raw_string.insert(_stored_raw_string.end(), segment.begin(), segment.end());
                unescape_into(_stored_raw_string, frames);
                if (debug) _log_frame(_stored_raw_string, {frames.data() + start, frames.size() - start});
                _stored_raw_string.clear();
            }
            ends.push_back(frames.size());
        }
        p = delim + 1;
    }
    // Part of a frame tells nothing of what the whole holds: only its length shows.
    if (debug && !_stored_raw_string.empty())
        SYSTEM_LOGGER().debug("Decode:stored: {} bytes", _stored_raw_string.size());
}

bool KRv3BinaryData::_may_show(std::span<const uint8_t> payload) const { return payload_may_show(payload); }

bool KRv3BinaryData::_masks_frame(std::span<const uint8_t> frame) const {
    if (frame.size() < 2) return false;  // too short to hold a payload
    const auto payload = frame.first(frame.size() - 2);
    // A frame whose CRC fails may be a secret's with a bit of its type or id flipped.
    return crc16_x25(payload, 0xFFFF) != read_crc(frame) || !_may_show(payload);
}

void KRv3BinaryData::_log_frame(std::span<const uint8_t> escaped, std::span<const uint8_t> frame) const {
    if (_masks_frame(frame))
        SYSTEM_LOGGER().debug("Decode:binary: {}", kMaskedBytes);
    else
        SYSTEM_LOGGER().debug("Decode:binary: {}", bytes_repr(escaped));
}

std::vector<Bytes> KRv3BinaryData::_decode_hdlc(std::span<const uint8_t> data_string) {
    _frames.clear();
    _frame_ends.clear();
    _scan_hdlc(data_string, _frames, _frame_ends);
    std::vector<Bytes> out;
    out.reserve(_frame_ends.size());
    std::size_t start = 0;
    for (std::size_t e : _frame_ends) {
        out.emplace_back(_frames.begin() + static_cast<std::ptrdiff_t>(start), _frames.begin() + static_cast<std::ptrdiff_t>(e));
        start = e;
    }
    return out;
}

Bytes KRv3BinaryData::_encode_crc(std::span<const uint8_t> data_string) const {
    Bytes out = with_crc(data_string);
    if (debug_on()) {
        if (_may_show(data_string))
            SYSTEM_LOGGER().debug("Encode:packet: MSG={} CRC={}", hex_repr(data_string),
                                  bytes_repr(std::span(out).last(2)));
        else
            SYSTEM_LOGGER().debug("Encode:packet: MSG={} CRC={}", kMaskedBytes, kMaskedBytes);
    }
    return out;
}

bool KRv3BinaryData::_crc_matches(std::span<const uint8_t> frame) {
    return frame.size() >= 2 && crc16_x25(frame.first(frame.size() - 2), 0xFFFF) == read_crc(frame);
}

DecodeCRCFailure KRv3BinaryData::_crc_failure(std::span<const uint8_t> frame) {
    if (frame.size() < 2) return DecodeCRCFailure(std::vector<std::string>{"Message too short", hex_repr(frame)});
    const uint16_t calc = crc16_x25(frame.first(frame.size() - 2), 0xFFFF);
    // Which bytes of a broken frame were flipped is unknown, so none of them is quoted.
    return DecodeCRCFailure(
        fmt::format("Invalid checksum. calc={}, msg={}, raw_msg={}", calc, read_crc(frame), kMaskedBytes));
}

void KRv3BinaryData::_log_packet(std::span<const uint8_t> frame) const {
    const auto payload = frame.first(frame.size() - 2);
    if (!_may_show(payload))
        SYSTEM_LOGGER().debug("Decode packet: MSG={}, CRC={}", kMaskedBytes, read_crc(frame));
    else
        SYSTEM_LOGGER().debug("Decode packet: MSG={}, CRC={}", bytes_repr(payload), read_crc(frame));
}

void KRv3BinaryData::_check_crc(std::span<const uint8_t> frame) const {
    if (!_crc_matches(frame)) throw _crc_failure(frame);
    if (debug_on()) _log_packet(frame);
}

Bytes KRv3BinaryData::_decode_crc(std::span<const uint8_t> data_string) const {
    _check_crc(data_string);
    return Bytes(data_string.begin(), data_string.end() - 2);
}

// ================================================================ codec

Bytes KRv3BinaryData::_encode_to_hdlc(std::span<const uint8_t> protobuf_data) const {
    return _encode_hdlc(_encode_crc(protobuf_data));
}

std::vector<Bytes> KRv3BinaryData::_decode_from_hdlc(std::span<const uint8_t> hdlc_data) {
    _frames.clear();
    _frame_ends.clear();
    _scan_hdlc(hdlc_data, _frames, _frame_ends);
    std::vector<Bytes> payloads;
    payloads.reserve(_frame_ends.size());
    const bool debug = debug_on();
    std::size_t start = 0;
    for (std::size_t e : _frame_ends) {
        const std::span<const uint8_t> frame(_frames.data() + start, e - start);
        start = e;
        if (!_crc_matches(frame)) {
            ++_bad_frames;
            // A frame this short holds no payload; a longer one is as the CRC failure shows it.
            SYSTEM_LOGGER().warn("Messages: {}", frame.size() < 2 ? hex_repr(frame) : std::string(kMaskedBytes));
            continue;
        }
        if (debug) _log_packet(frame);
        payloads.emplace_back(frame.begin(), frame.end() - 2);
    }
    return payloads;
}

namespace {

// The frame of an object's payload, its packet line logged. Every encoding of an object
// frames through here: a message that holds a secret (a received one's merged records
// included, secret_on_wire), or bytes that are not quoted when received (a field the schema
// does not know), logs neither its packet nor its frame; `masked` tells which.
template <class Message>
Bytes frame_of_object(const KRv3BinaryData& codec, const Message& data_object, std::span<const uint8_t> payload,
                      bool& masked) {
    masked = debug_on() && (data_object.secret_on_wire() || !payload_may_show(payload));
    Bytes frame = codec._encode_hdlc(masked ? with_crc(payload) : codec._encode_crc(payload));
    check_frame_size(frame);
    if (masked) SYSTEM_LOGGER().debug("Encode:packet: MSG={} CRC={}", kMaskedBytes, kMaskedBytes);
    return frame;
}

template <class Message>
Bytes encode_frame(const KRv3BinaryData& codec, Message& data_object) {
    const bool debug = debug_on();
    if (debug) SYSTEM_LOGGER().debug("Encode:object: {}", data_object.message_to_string());
    bool masked = false;
    Bytes frame = frame_of_object(codec, data_object, codec._encode_object(data_object), masked);
    if (debug) SYSTEM_LOGGER().debug("Encode:binary: {}", masked ? std::string(kMaskedBytes) : hex_repr(frame));
    return frame;
}

}  // namespace

Bytes KRv3BinaryData::encode(GatewayMessage& data_object) const { return encode_frame(*this, data_object); }
Bytes KRv3BinaryData::encode(HostMessage& data_object) const { return encode_frame(*this, data_object); }

template <class Message>
typename KRv3MessageCodec<Message>::Object KRv3MessageCodec<Message>::_decode_object(std::span<const uint8_t>) {
    throw NotImplementedError("");
}

// The error a call raises when none of its frames gave an object: the earliest bad frame's.
template <class Message>
struct KRv3MessageCodec<Message>::FirstBad {
    std::size_t index = SIZE_MAX;
    std::exception_ptr error;
};

namespace {

// What the two-step path raises for a payload decoder's error: the library's own as it is,
// any other standard error as DecodeProtoBufFailure carrying it.
std::exception_ptr as_protobuf_failure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const KvxException&) {
        return error;
    } catch (const std::exception& e) {
        return std::make_exception_ptr(DecodeProtoBufFailure(std::vector<std::string>{e.what()}, error));
    } catch (...) {
        return error;
    }
}

}  // namespace

template <class Message>
void KRv3MessageCodec<Message>::_refused(std::size_t index, bool one_step, FirstBad& first) {
    ++_bad_frames;
    // The error's text may quote the payload: it goes to the caller alone, if at all.
    SYSTEM_LOGGER().warn("Decode:object:Decoding message Failure");
    if (index < first.index)
        first = {index, one_step ? std::current_exception() : as_protobuf_failure(std::current_exception())};
}

template <class Message>
std::vector<typename KRv3MessageCodec<Message>::Object> KRv3MessageCodec<Message>::decode(
    std::span<const uint8_t> raw_string) {
    // Taken out of the object while in use, so that a payload decoder that decodes on this
    // object again cannot pull the bytes away; put back for their capacity.
    Bytes frames = std::move(_frames);
    std::vector<std::size_t> ends = std::move(_frame_ends);
    std::vector<std::size_t> bad = std::move(_bad_crc_frames);
    frames.clear();
    ends.clear();
    bad.clear();
    _first_over_cap = SIZE_MAX;
    _scan_hdlc(raw_string, frames, ends);
    const auto frame_at = [&](std::size_t i) {
        const std::size_t start = i ? ends[i - 1] : 0;
        return std::span<const uint8_t>(frames.data() + start, ends[i] - start);
    };
    FirstBad first;
    // A frame over the cap, counted by the scan, stands before the frames that begin at or
    // after where it was dropped.
    if (_first_over_cap != SIZE_MAX) {
        const auto before = std::upper_bound(ends.begin(), ends.end(), _first_over_cap) - ends.begin();
        first = {static_cast<std::size_t>(before), std::make_exception_ptr(_over_cap_failure())};
    }
    const bool debug = debug_on();
    // Every CRC of the call is tested before its first object is built.
    for (std::size_t i = 0; i < ends.size(); ++i) {
        const std::span<const uint8_t> frame = frame_at(i);
        if (_crc_matches(frame)) {
            if (debug) _log_packet(frame);
            continue;
        }
        ++_bad_frames;
        SYSTEM_LOGGER().warn("Decode:binary:Decoding message CRC Failure");
        if (i < first.index) first = {i, std::make_exception_ptr(_crc_failure(frame))};
        bad.push_back(i);
    }
    std::vector<Object> objects;
    objects.reserve(ends.size() - bad.size());
    for (std::size_t i = 0, next_bad = 0; i < ends.size(); ++i) {
        if (next_bad < bad.size() && bad[next_bad] == i) {
            ++next_bad;
            continue;
        }
        const std::span<const uint8_t> frame = frame_at(i);
        Object object;
        try {
            object = _decode_object(frame.first(frame.size() - 2));
        } catch (const std::bad_alloc&) {
            throw;  // no fault of the frame
        } catch (...) {
            _refused(i, true, first);
            continue;
        }
        if (debug) SYSTEM_LOGGER().debug("Decode:object: {}", object->message_to_string());
        objects.push_back(std::move(object));
    }
    _frames = std::move(frames);
    _frame_ends = std::move(ends);
    _bad_crc_frames = std::move(bad);
    // A caller that gets objects is never kept from them by a bad neighbour.
    if (objects.empty() && first.error) std::rethrow_exception(first.error);
    return objects;
}

template <class Message>
std::vector<typename KRv3MessageCodec<Message>::Object> KRv3MessageCodec<Message>::_decode_from_protobuf(
    const std::vector<Bytes>& data_strings) {
    std::vector<Object> objects;
    objects.reserve(data_strings.size());
    FirstBad first;
    for (std::size_t k = 0; k < data_strings.size(); ++k) {
        try {
            objects.push_back(_decode_object(data_strings[k]));
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
            _refused(k, false, first);
        }
    }
    if (objects.empty() && first.error) std::rethrow_exception(first.error);
    return objects;
}

template class KRv3MessageCodec<GatewayMessage>;
template class KRv3MessageCodec<HostMessage>;

// ================================================================ stream decoders

namespace {

template <class Raw>
void parse_payload(Raw& envelope, std::span<const uint8_t> raw_string) {
    if (raw_string.size() > static_cast<std::size_t>(INT32_MAX) ||
        !envelope.ParsePartialFromArray(raw_string.data(), static_cast<int>(raw_string.size())))
        throw DecodeError(fmt::format("Error parsing message with type '{}'", Raw::descriptor()->name()));
    if (!envelope.IsInitialized())
        throw DecodeError(fmt::format("Message {} is missing required fields: {}", Raw::descriptor()->name(),
                                      envelope.InitializationErrorString()));
}

using GatewayEnvelope = std::shared_ptr<RawProtoBuffGatewayMessage>;
using HostEnvelope = std::shared_ptr<RawProtoBuffHostMessage>;
using GatewayObject = KRv3GatewayStream::Object;
using HostObject = KRv3HostStream::Object;

template <class T>
GatewayObject build_gateway(const GatewayEnvelope& envelope) {
    return from_message<T>(envelope);
}
template <class T>
HostObject build_host(const HostEnvelope& envelope) {
    return from_message<T>(envelope);
}

// A row: the sub-message whose presence decides, and what is built for it.
template <class Raw, class Object, class Envelope>
struct Row {
    bool (Raw::*present)() const;
    Object (*build)(const Envelope&);
};

using GatewayRow = Row<RawProtoBuffGatewayMessage, GatewayObject, GatewayEnvelope>;
using EventRow = Row<pb::Event, GatewayObject, GatewayEnvelope>;
using HostRow = Row<RawProtoBuffHostMessage, HostObject, HostEnvelope>;
using CommandRow = Row<pb::Command, HostObject, HostEnvelope>;

GatewayObject build_event(const GatewayEnvelope& envelope);

// Tested in this order; the first present sub-message decides.
const GatewayRow kGatewayRows[] = {
    {&RawProtoBuffGatewayMessage::has_event, &build_event},
    {&RawProtoBuffGatewayMessage::has_command_response, &build_gateway<CommandResponse>},
    {&RawProtoBuffGatewayMessage::has_gateway_login, &build_gateway<GatewayLogin>},
};

// A data sample goes to the decoder class of its sensor type, except on port 255.
GatewayObject build_data_sample(const GatewayEnvelope& envelope) {
    const pb::EventDataSample& sample = envelope->event().data_sample();
    const Int sensor_type = sample.sensor_type();
    if (sample.port_id() != 255)
        if (const auto decoder = krv3_datasamples::GetDataSampleClass(sensor_type))
            return decoder->from_message(envelope);
    return from_message<DataSample>(envelope);
}

// A diagnostics reply goes to the response class of its code.
GatewayObject build_diagnostic_response(const GatewayEnvelope& envelope) {
    const int code = envelope->event().diagnostic_response().response_type();
    const auto* cls = krv3_diagnostics::GetDiagResponseClass(Int(code));
    if (!cls) throw UnknownMessageType("Diagnostic Response");
    return cls->build(envelope);
}

// The event kinds, in the order they are tested (not the schema's order).
const EventRow kEventRows[] = {
    {&pb::Event::has_reporting_rate, &build_gateway<ReportingRate>},
    {&pb::Event::has_network_join, &build_gateway<NodeJoin>},
    {&pb::Event::has_node_lost, &build_gateway<NodeLost>},
    {&pb::Event::has_gateway_status, &build_gateway<GatewayStatus>},
    {&pb::Event::has_gateway_startup, &build_gateway<GatewayStartup>},
    {&pb::Event::has_neighbour_link, &build_gateway<NeighbourLink>},
    {&pb::Event::has_discovered_neighbour, &build_gateway<DiscoveredNeighbour>},
    {&pb::Event::has_node_parents, &build_gateway<NodeParents>},
    {&pb::Event::has_node_status, &build_gateway<NodeStatus>},
    {&pb::Event::has_vistor_connection_report, &build_gateway<VistorConnectionReport>},
    {&pb::Event::has_data_sample, &build_data_sample},
    {&pb::Event::has_diagnostic_response, &build_diagnostic_response},
};

GatewayObject build_event(const GatewayEnvelope& envelope) {
    const pb::Event& event = envelope->event();
    for (const EventRow& row : kEventRows)
        if ((event.*row.present)()) return row.build(envelope);
    return from_message<UnknownGatewayMessage>(envelope);
}

HostObject build_command(const HostEnvelope& envelope);

// A diagnostics request goes to the request class of its code.
HostObject build_diagnostic_request(const HostEnvelope& envelope) {
    const int code = envelope->command().diagnostic_request().request_type();
    const auto* cls = krv3_diagnostics::GetDiagRequestClass(Int(code));
    if (!cls) throw UnknownMessageType(fmt::format("Diagnostic Request: {}", code));
    return cls->build(envelope);
}

const HostRow kHostRows[] = {
    {&RawProtoBuffHostMessage::has_command, &build_command},
    {&RawProtoBuffHostMessage::has_login_failure, &build_host<LoginFailure>},
    {&RawProtoBuffHostMessage::has_get_events, &build_host<GetEvents>},
};

// The command kinds, in the order they are tested. Reporting-rate and group-mask
// commands end the search as unknown messages.
const CommandRow kCommandRows[] = {
    {&pb::Command::has_set_time, &build_host<SetTime>},
    {&pb::Command::has_get_status, &build_host<GetStatus>},
    {&pb::Command::has_get_sample, &build_host<GetSample>},
    {&pb::Command::has_get_reporting_rate, &build_host<GetReportingRate>},
    {&pb::Command::has_set_reporting_rate, &build_host<UnknownHostMessage>},
    {&pb::Command::has_set_group_mask, &build_host<UnknownHostMessage>},
    {&pb::Command::has_get_network_reporting_vars, &build_host<GetNetworkReporting>},
    {&pb::Command::has_set_network_reporting_vars, &build_host<SetNetworkReporting>},
    {&pb::Command::has_perform_host_connection, &build_host<PerformHostConnection>},
    {&pb::Command::has_diagnostic_request, &build_diagnostic_request},
};

// A received payload in hexadecimal for an error text, masked as the debug lines mask it.
std::string payload_text(std::span<const uint8_t> payload) {
    return payload_may_show(payload) ? hex_digits(payload) : "***";
}

HostObject build_command(const HostEnvelope& envelope) {
    const pb::Command& command = envelope->command();
    for (const CommandRow& row : kCommandRows)
        if ((command.*row.present)()) return row.build(envelope);
    return from_message<UnknownHostMessage>(envelope);
}

}  // namespace

const Bytes& KRv3GatewayStream::message_argument(const Value& raw_string) {
    if (const auto* bytes = raw_string.get_if<Bytes>()) return *bytes;
    throw TypeError(fmt::format("Message should be of type str not: '{}'", kind_name(raw_string)));
}

KRv3GatewayStream::Object KRv3GatewayStream::_decode_object(std::span<const uint8_t> raw_string) {
    if (raw_string.empty()) {
        Object object = std::make_unique<EmptyGatewayMessage>();
        object->decode_message();
        return object;
    }
    auto envelope = std::make_shared<RawProtoBuffGatewayMessage>();
    parse_payload(*envelope, raw_string);
    // Parsing merges the records of a field: each is judged as it stood on the wire.
    const bool secret_on_wire =
        envelope->event().has_diagnostic_response() && gateway_wire_holds_secret(raw_string);
    try {
        Object object;
        for (const GatewayRow& row : kGatewayRows) {
            if (((*envelope).*row.present)()) {
                object = row.build(envelope);
                break;
            }
        }
        if (!object) object = from_message<UnknownGatewayMessage>(envelope);
        if (secret_on_wire) object->mark_secret_on_wire(raw_string);
        object->decode_message();
        return object;
    } catch (const Exception& e) {
        // Whatever a parsed envelope's class refuses (a value error of a sample decoder, a
        // reply body too short, a time out of range) is the sender's fault alike.
        throw DecodeMessageFailure(
            std::vector<std::string>{e.what(), one_line_text(*envelope, secret_on_wire), payload_text(raw_string)},
            std::current_exception());
    }
}

KRv3HostStream::Object KRv3HostStream::_decode_object(std::span<const uint8_t> raw_string) {
    auto envelope = std::make_shared<RawProtoBuffHostMessage>();
    try {
        Object object;
        if (raw_string.empty()) {
            object = std::make_unique<EmptyHostMessage>();
        } else {
            parse_payload(*envelope, raw_string);
            object = _object_for(envelope);
            // Parsing merges the records of a field: each is judged as it stood on the wire.
            if (envelope->command().has_diagnostic_request() && host_wire_holds_secret(raw_string))
                object->mark_secret_on_wire(raw_string);
        }
        object->decode_message();
        return object;
    } catch (const KvxException& e) {
        throw DecodeMessageFailure(
            std::vector<std::string>{e.what(), one_line_text(*envelope, host_wire_holds_secret(raw_string))},
            std::current_exception());
    } catch (const std::exception& e) {
        throw DecodeMessageFailure(fmt::format("Exception {}. When decoding: '{}'", e.what(),
                                               multi_line_text(*envelope, host_wire_holds_secret(raw_string))));
    }
}

KRv3HostStream::Object KRv3HostStream::_object_for(const std::shared_ptr<RawProtoBuffHostMessage>& envelope) {
    for (const HostRow& row : kHostRows)
        if (((*envelope).*row.present)()) return row.build(envelope);
    return from_message<UnknownHostMessage>(envelope);
}

// ================================================================ KVX event log file

KRv3GatewayFile::KRv3GatewayFile(std::optional<uint64_t> event_id, std::optional<uint64_t> gateway_id,
                                 std::optional<std::string> file_name)
    : gateway_id(gateway_id), first_event_id(event_id) {
    if (file_name) {
        const std::filesystem::path full = std::filesystem::absolute(*file_name);
        this->file_directory = full.parent_path().string();
        this->file_name = full.filename().string();
    }
}

KRv3GatewayFile::~KRv3GatewayFile() {
    if (_io_stream) std::fclose(_io_stream);  // every frame was flushed when written
}

std::string KRv3GatewayFile::_recorded_path() const {
    if (!file_name || file_name->empty()) throw ValueError("No KVX file name given");
    if (!file_directory) return *file_name;
    return (std::filesystem::path(*file_directory) / *file_name).string();
}

std::FILE* KRv3GatewayFile::_stream(std::string_view operation) {
    if (_io_stream) return _io_stream;
    if (_closed) throw ValueError(fmt::format("I/O operation on closed file: {}", operation));
    throw ValueError(fmt::format("No KVX file is open: {}", operation));
}

KRv3GatewayFile::FileHandle KRv3GatewayFile::_create(const std::string& path, std::span<const uint8_t> content) const {
    // A refused call leaves the disk as it was: it removes exactly the file it created (the
    // file itself, found through the links that named it, never a link the caller had) and
    // puts back the bytes of a file that was there. So a file is only ever created with
    // O_EXCL, where the links lead; one that was there is written over and then cut to
    // size, never truncated first.
    const std::string target = link_target(path);
    bool created = true;
    int fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC);  // no O_CREAT: nothing is made through a link
    }
    if (fd < 0) raise_os_error(errno, path, "Cannot create the KVX file");
    std::error_code ec;
    const bool regular = !created && std::filesystem::is_regular_file(target, ec);
    const off_t old_end = regular ? ::lseek(fd, 0, SEEK_END) : 0;
    FileHandle f(old_end < 0 ? nullptr : ::fdopen(fd, "w+b"));
    if (!f) {
        const int error_number = errno ? errno : ENOMEM;
        ::close(fd);
        if (created) ::unlink(target.c_str());
        raise_os_error(error_number, path, "Cannot create the KVX file");
    }
    // The bytes that the content covers, kept to be put back; cutting a longer file to the
    // content comes last, once the content is in.
    Bytes saved(std::min(content.size(), static_cast<std::size_t>(old_end)));
    int error_number = 0;
    std::size_t written = 0;
    if (read_at(fd, saved, 0) != saved.size()) {
        error_number = errno ? errno : EIO;  // what is there cannot be kept: it is left alone
    } else if ((written = write_at(fd, content, created || regular ? 0 : -1)) != content.size()) {
        error_number = errno ? errno : EIO;
    } else if (old_end > static_cast<off_t>(content.size()) && ::ftruncate(fd, static_cast<off_t>(content.size())) != 0) {
        error_number = errno ? errno : EIO;
    }
    // A pipe or a device (not created here, not regular) has no position to take.
    if (!error_number && (!(created || regular) || std::fseek(f.get(), static_cast<long>(content.size()), SEEK_SET) == 0))
        return f;
    if (!error_number) error_number = errno ? errno : EIO;
    if (created) {
        ::unlink(target.c_str());
    } else if (regular) {
        // Only the bytes written over go back, and they could be written a moment ago;
        // shrinking back to the old size needs no room.
        write_at(fd, std::span<const uint8_t>(saved).first(std::min(written, saved.size())), 0);
        if (::lseek(fd, 0, SEEK_END) > old_end && ::ftruncate(fd, old_end) != 0) {
            // nothing more can be done: the caller hears the first error
        }
    }
    raise_os_error(error_number, path, "Cannot write the KVX file");
}

void KRv3GatewayFile::_adopt(FileHandle f, bool writable) {
    if (_io_stream) std::fclose(_io_stream);
    _io_stream = f.release();
    _writable = writable;
    _closed = false;
}

void KRv3GatewayFile::open(std::optional<std::string> file_name, std::string_view options) {
    // The file meant is opened, and its header read or its header area written, on the
    // side: a refused open leaves this object's file, name, ids and header state as they were.
    const std::string path = file_name ? *file_name : _recorded_path();
    const std::string name = file_name ? *file_name : this->file_name.value_or("");
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) {
        // Modes that write open the log for reading and writing in place: nothing truncates
        // it, and the header stays where it is.
        if (options.empty() || options.find_first_not_of("rwaxbt+") != std::string_view::npos)
            throw ValueError(fmt::format("invalid mode: '{}'", options));
        if (options.find('x') != std::string_view::npos) raise_os_error(EEXIST, path, "Cannot create the KVX file");
        const bool writes = options.find_first_of("wa+") != std::string_view::npos;
        errno = 0;
        FileHandle f(std::fopen(path.c_str(), writes ? "r+b" : "rb"));
        if (!f) raise_os_error(errno, path, "Cannot open the KVX file");
        SYSTEM_LOGGER().debug("Opening file: {}", name);
        const auto [gateway, first] = _read_header(f.get(), file_name ? *file_name : this->file_name.value_or("None"));
        _adopt(std::move(f), writes);
        if (file_name) this->file_name = std::move(file_name);
        _take_header_ids(gateway, first);
        return;
    }
    // The header goes in at once when both ids are known; otherwise its area is reserved
    // before any frame, so that a header written later never lands on a frame.
    const std::optional<Header> header = _header_bytes();
    SYSTEM_LOGGER().debug("Creating file: {}", name);
    FileHandle f = _create(path, header.value_or(Header{}));
    _adopt(std::move(f), true);
    if (file_name) this->file_name = std::move(file_name);
    if (!header) return;
    _log_header();
    _header_written = true;
}

std::pair<uint64_t, uint64_t> KRv3GatewayFile::_read_header(std::FILE* f, const std::string& name) const {
    std::array<uint8_t, 16> header{};
    errno = 0;
    if (std::fseek(f, 0, SEEK_SET) != 0) raise_os_error(errno, name, "Cannot read the KVX file");
    const std::size_t got = std::fread(header.data(), 1, header.size(), f);
    if (std::ferror(f)) {
        std::clearerr(f);
        raise_os_error(errno, name, "Cannot read the KVX file");
    }
    if (got < _header_size)
        throw DecodeHeaderFailure(
            fmt::format("File {} read header length failure:\"{}\"", name, hex_repr(std::span(header).first(got))));
    if (header[0] != _file_header_id[0] || header[1] != _file_header_id[1])
        throw DecodeHeaderFailure("Invalid identifier bytes");
    uint64_t first = 0;
    for (std::size_t i = 16; i-- > 10;) first = (first << 8) | header[i];
    return {read_big_endian(std::span(header).subspan(2, 8)), first};
}

void KRv3GatewayFile::_take_header_ids(uint64_t gateway, uint64_t first) {
    gateway_id = gateway;
    first_event_id = first;
    SYSTEM_LOGGER().debug("Gateway ID: {:#x}", gateway);
    SYSTEM_LOGGER().debug("First Event: {}", first);
}

void KRv3GatewayFile::_decode_header() {
    const auto [gateway, first] = _read_header(_stream("read"), file_name.value_or("None"));
    _take_header_ids(gateway, first);
}

void KRv3GatewayFile::_encode_header(GatewayMessage* message) {
    // A header that cannot be written leaves the ids as they were.
    const auto ids = std::pair(gateway_id, first_event_id);
    try {
        _write_header(message);
    } catch (...) {
        std::tie(gateway_id, first_event_id) = ids;
        throw;
    }
}

void KRv3GatewayFile::_complete_ids(GatewayMessage& message) {
    if (auto* event = dynamic_cast<Event*>(&message); event && !first_event_id && event->event_id)
        first_event_id = narrow_to<uint64_t>(*event->event_id);
    const std::string_view kind = message.class_name();
    if (!gateway_id && (kind == "GatewayStatus" || kind == "GatewayStartup" || kind == "VistorConnectionReport")) {
        if (auto* event = dynamic_cast<Event*>(&message); event && event->node_id())
            gateway_id = narrow_to<uint64_t>(*event->node_id());
    }
}

void KRv3GatewayFile::_write_header(GatewayMessage* message) {
    if (message) _complete_ids(*message);
    const auto header = _header_bytes();
    if (!header) return;
    _log_header();
    try {
        std::FILE* f = _stream("write");
        if (!_writable) throw ValueError("File not open for writing");
        errno = 0;
        const long position = std::ftell(f);
        // The bytes the header goes over (the area reserved for it, or the header read),
        // put back when it cannot be written whole.
        Header old{};
        std::size_t kept = 0;
        if (position < 0 || std::fseek(f, 0, SEEK_SET) != 0 ||
            ((kept = std::fread(old.data(), 1, old.size(), f)), std::fseek(f, 0, SEEK_SET) != 0) ||
            std::fwrite(header->data(), 1, header->size(), f) != header->size() || std::fflush(f) != 0 ||
            std::fseek(f, position, SEEK_SET) != 0) {
            const int error_number = errno ? errno : EIO;
            std::clearerr(f);
            if (position >= 0) {
                write_at(::fileno(f), std::span<const uint8_t>(old).first(kept), 0);
                if (kept < old.size() && ::lseek(::fileno(f), 0, SEEK_END) > static_cast<off_t>(kept) &&
                    ::ftruncate(::fileno(f), static_cast<off_t>(kept)) != 0) {
                    // nothing more can be done: the caller hears the first error
                }
                std::fseek(f, position, SEEK_SET);
            }
            throw std::system_error(error_number, std::generic_category(), "Cannot write the KVX header");
        }
    } catch (const DecodeFileFailure&) {
        throw;
    } catch (const std::exception& e) {
        throw DecodeFileFailure(std::vector<std::string>{e.what()}, std::current_exception());
    }
    _header_written = true;
}

std::optional<KRv3GatewayFile::Header> KRv3GatewayFile::_header_bytes() const {
    if (!gateway_id || !first_event_id) return std::nullopt;
    Header header{};
    header[0] = _file_header_id[0];
    header[1] = _file_header_id[1];
    write_big_endian(*gateway_id, std::span(header).subspan(2, 8));
    for (std::size_t i = 0; i < 6; ++i) header[10 + i] = static_cast<uint8_t>(*first_event_id >> (8 * i));
    return header;
}

void KRv3GatewayFile::_log_header() const {
    if (!debug_on()) return;
    SYSTEM_LOGGER().debug("Gateway ID: {}", node_id_to_mac(Int(*gateway_id)));
    SYSTEM_LOGGER().debug("First Event: {}", *first_event_id);
}

Bytes KRv3GatewayFile::_frame_of(GatewayMessage& data_object) const {
    bool masked = false;  // the reader would drop a frame over the cap: it is refused
    return frame_of_object(*this, data_object, _encode_to_protobuf(data_object), masked);
}

void KRv3GatewayFile::encode(GatewayMessage& data_object) { _append(data_object, _frame_of(data_object)); }

void KRv3GatewayFile::_append(GatewayMessage& data_object, const Bytes& frame) {
    // A refused write takes nothing: the ids and the header state stay as they were, so
    // that the next write's header names its own event.
    const auto state = std::tuple(gateway_id, first_event_id, _header_written);
    try {
        if (!_header_written) _encode_header(&data_object);
        _append_frame(frame);
    } catch (...) {
        std::tie(gateway_id, first_event_id, _header_written) = state;
        throw;
    }
}

void KRv3GatewayFile::_append_frame(const Bytes& frame) {
    std::FILE* f = _stream("write");
    const std::string where = file_name.value_or("");
    if (!_writable) raise_os_error(EBADF, where, "KVX file not open for writing");
    errno = 0;
    if (std::fseek(f, 0, SEEK_END) != 0) raise_os_error(errno, where, "Cannot write the KVX file");
    const long start = std::ftell(f);
    errno = 0;
    if (std::fwrite(frame.data(), 1, frame.size(), f) != frame.size() || std::fflush(f) != 0) {
        const int error_number = errno;
        std::clearerr(f);
        // A frame cut short would spoil the log's tail: cut the file back to where it began.
        if (start >= 0 && ::ftruncate(::fileno(f), start) == 0) std::fseek(f, start, SEEK_SET);
        raise_os_error(error_number, where, "Cannot write the KVX file");
    }
}

void KRv3GatewayFile::write(GatewayMessage& data_object) {
    // The message is framed and checked before the file is created or touched: a refused
    // write leaves the file and this object as they were.
    const Bytes frame = _frame_of(data_object);
    if (_io_stream || _closed || !file_name || file_name->empty()) return _append(data_object, frame);
    // The file opened here is laid down whole in one step that a refusal undoes: the
    // header (or the area reserved for it) and the frame.
    const std::string path = _recorded_path();
    const auto ids = std::pair(gateway_id, first_event_id);
    try {
        if (!_header_written) _complete_ids(data_object);
        const std::optional<Header> header = _header_written ? std::nullopt : _header_bytes();
        Bytes content(_header_size);
        if (header) std::copy(header->begin(), header->end(), content.begin());
        content.insert(content.end(), frame.begin(), frame.end());
        if (header) _log_header();
        _adopt(_create(path, content), true);
        if (header) _header_written = true;
    } catch (...) {
        std::tie(gateway_id, first_event_id) = ids;
        throw;
    }
}

std::vector<KRv3GatewayFile::Object> KRv3GatewayFile::decode(std::size_t read_size) {
    std::FILE* f = _stream("read");
    _read_buffer.resize(read_size);
    errno = 0;
    const std::size_t got = std::fread(_read_buffer.data(), 1, read_size, f);
    if (std::ferror(f)) {
        const int error_number = errno;
        std::clearerr(f);
        raise_os_error(error_number, file_name.value_or(""), "Cannot read the KVX file");
    }
    return _decode_from_protobuf(_decode_from_hdlc(std::span<const uint8_t>(_read_buffer).first(got)));
}

void KRv3GatewayFile::readline() { throw NotImplementedError(""); }

void KRv3GatewayFile::close() {
    if (_closed && !_io_stream) return;
    std::FILE* f = _stream("close");
    _io_stream = nullptr;
    _closed = true;
    errno = 0;
    if (std::fclose(f) != 0) raise_os_error(errno, file_name.value_or(""), "Cannot close the KVX file");
}

}  // namespace korrivan
