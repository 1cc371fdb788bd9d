/*
 * Simulates an NFC tag with SRAM behind one of three reader dialects. handle_apdu counts each
 * APDU, may drop it, and parses it into a kind. It then keeps the APDU among the recent ones and
 * answers it. Block reads return session registers or SRAM pages. SRAM writes hand the frame to
 * the responder and hold its reply back until NS_REG has been polled enough times. In the acr1251
 * dialect, SRAM access needs a started session with the protocol switched. Every public method
 * takes one mutex, and the responder runs with it released.
 */
#include "sim/tag_model.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace sim {

namespace {

constexpr uint16_t kOk = 0x9000;
constexpr uint16_t kWrongLength = 0x6700;
constexpr uint16_t kWrongLe = 0x6C04;
constexpr uint16_t kWrongP1P2 = 0x6B00;
constexpr uint16_t kBadData = 0x6A80;
constexpr uint16_t kBadFunction = 0x6A81;
constexpr uint16_t kNotAllowed = 0x6986;
constexpr uint16_t kInsNotSupported = 0x6D00;
constexpr uint16_t kClaNotSupported = 0x6E00;

constexpr uint8_t kNcRegOff = 0x01;  // no pass-through, data from RF to I2C
constexpr uint8_t kFastRead = 0x3A;
constexpr uint8_t kFastWrite = 0xA6;
constexpr uint8_t kTransferChunk = 0x33;  // its frame carries no length byte

constexpr std::array<uint8_t, 4> kStartSession{0x81, 0x00, 0x84, 0x00};
constexpr std::array<uint8_t, 2> kEndSession{0x82, 0x00};
constexpr std::array<uint8_t, 4> kSwitchToTag{0x8F, 0x02, 0x00, 0x03};
constexpr std::array<uint8_t, 8> kTimerAndTransceive{0x5F, 0x46, 0x04, 0x00, 0x80, 0x00, 0x00, 0x95};
// Generic error status "no error, 90 00", as the ACR1251 puts first in every reply.
constexpr std::array<uint8_t, 5> kNoError{0xC0, 0x03, 0x00, 0x90, 0x00};

// recent_ keeps at most this many APDUs, dropping the oldest from the front.
constexpr size_t kRecentApdus = 32;

void append_sw(Bytes& reply, uint16_t sw) {
    reply.push_back(static_cast<uint8_t>(sw >> 8));
    reply.push_back(static_cast<uint8_t>(sw & 0xFF));
}

Bytes status_only(uint16_t sw) {
    Bytes reply;
    append_sw(reply, sw);
    return reply;
}

// True only for an exact match of both length and content.
template <size_t N>
bool equals(const uint8_t* data, size_t length, const std::array<uint8_t, N>& expected) {
    return length == N && std::equal(expected.begin(), expected.end(), data);
}

// A header of the form FF INS P1 P2 Lc <Lc bytes>, with no Le.
bool lc_matches(const Bytes& apdu) { return apdu.size() >= 5 && apdu.size() == 5u + apdu[4]; }

}  // namespace

std::optional<Dialect> dialect_from_name(std::string_view name) {
    if (name == "acr122") return Dialect::acr122;
    if (name == "identiv") return Dialect::identiv;
    if (name == "acr1251") return Dialect::acr1251;
    return std::nullopt;
}

// "?" is reached only for a value outside the enum.
std::string_view dialect_name(Dialect dialect) {
    switch (dialect) {
        case Dialect::acr122: return "acr122";
        case Dialect::identiv: return "identiv";
        case Dialect::acr1251: return "acr1251";
    }
    return "?";
}

Bytes type2_tag_atr() {
    return {0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F, 0x0C, 0xA0, 0x00, 0x00,
            0x03, 0x06, 0x03, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x68};
}

// The SRAM starts as kSramSize zero bytes.
TagModel::TagModel(Dialect dialect, Responder responder)
    : dialect_(dialect), responder_(std::move(responder)), sram_(kSramSize, 0x00) {}

void TagModel::set_responder(Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

// Restarts the count of NC_REG reads, so the delay counts from this call.
void TagModel::set_pthru_after(std::optional<int> register_reads) {
    std::lock_guard lock(mutex_);
    pthru_after_ = register_reads;
    nc_reads_ = 0;
}

void TagModel::set_reply_after(std::optional<int> polls) {
    std::lock_guard lock(mutex_);
    reply_after_ = polls;
}

void TagModel::set_length_byte(std::optional<uint8_t> value) {
    std::lock_guard lock(mutex_);
    length_byte_ = value;
}

void TagModel::set_status_register(std::optional<uint8_t> value) {
    std::lock_guard lock(mutex_);
    status_register_ = value;
}

// Faults are checked in the order added, and the first live one for the APDU's kind wins. A count
// of 0 never fires, a positive count fires that many times, and a negative count fires on every
// matching APDU.
void TagModel::fail_apdus(ApduKind kind, uint8_t sw1, uint8_t sw2, int count) {
    std::lock_guard lock(mutex_);
    faults_.push_back(Fault{kind, sw1, sw2, count});
}

void TagModel::drop_after_apdus(std::optional<int> apdus) {
    std::lock_guard lock(mutex_);
    drop_after_ = apdus;
}

// Restores the defaults: pass-through shows from the first NC_REG read and a reply is released at
// the first poll. No overrides, faults or drops remain.
void TagModel::clear_faults() {
    std::lock_guard lock(mutex_);
    pthru_after_ = 0;
    nc_reads_ = 0;
    reply_after_ = 0;
    length_byte_.reset();
    status_register_.reset();
    faults_.clear();
    drop_after_.reset();
}

Bytes TagModel::sram() const {
    std::lock_guard lock(mutex_);
    return sram_;
}

std::optional<Bytes> TagModel::last_request() const {
    std::lock_guard lock(mutex_);
    return last_request_;
}

long TagModel::apdu_count() const {
    std::lock_guard lock(mutex_);
    return apdu_count_;
}

long TagModel::exchanges() const {
    std::lock_guard lock(mutex_);
    return exchanges_;
}

// Oldest first.
std::vector<Bytes> TagModel::recent_apdus() const {
    std::lock_guard lock(mutex_);
    std::vector<Bytes> result;
    for (const auto& entry : recent_) result.push_back(entry.first);
    return result;
}

std::vector<ApduKind> TagModel::recent_kinds() const {
    std::lock_guard lock(mutex_);
    std::vector<ApduKind> result;
    for (const auto& entry : recent_) result.push_back(entry.second);
    return result;
}

bool TagModel::transparent_session() const {
    std::lock_guard lock(mutex_);
    return session_;
}

// Ends any transparent session. The SRAM, any pending reply and the counters are kept.
void TagModel::power_cycle() {
    std::lock_guard lock(mutex_);
    session_ = false;
    protocol_switched_ = false;
}

// drop_after counts the APDUs still to answer. When it reaches 0, the next APDU is counted but
// neither recorded nor answered, and the knob turns off. With 2, two APDUs are answered and the
// third is dropped.
std::optional<Bytes> TagModel::handle_apdu(const Bytes& apdu) {
    std::unique_lock lock(mutex_);
    ++apdu_count_;
    if (drop_after_) {
        if (*drop_after_ <= 0) {
            drop_after_.reset();
            return std::nullopt;
        }
        --*drop_after_;
    }
    const Parsed parsed = parse(apdu);
    recent_.emplace_back(apdu, parsed.kind);
    if (recent_.size() > kRecentApdus) recent_.pop_front();
    return answer(parsed, lock);
}

// Understands only a FAST_READ or FAST_WRITE spanning exactly the SRAM pages, and a write must
// carry kSramSize data bytes. frame points into the caller's APDU, so it is valid only while that
// APDU lives.
TagModel::Parsed TagModel::parse_tag_command(const uint8_t* command, size_t length) const {
    Parsed parsed;
    if (length == 3 && command[0] == kFastRead && command[1] == kSramFirstPage && command[2] == kSramLastPage) {
        parsed.kind = ApduKind::sram_read;
    } else if (length == 3 + kSramSize && command[0] == kFastWrite && command[1] == kSramFirstPage &&
               command[2] == kSramLastPage) {
        parsed.kind = ApduKind::sram_write;
        parsed.frame = command + 3;
    } else {
        parsed.error = kBadData;
    }
    return parsed;
}

// Checks the length, then the class byte, then the instruction for the dialect. Any problem
// becomes a status word in error, and no tag state is touched.
TagModel::Parsed TagModel::parse(const Bytes& apdu) const {
    Parsed bad;
    if (apdu.size() < 4) {
        bad.error = kWrongLength;
        return bad;
    }
    if (apdu[0] != 0xFF) {
        bad.error = kClaNotSupported;
        return bad;
    }
    const uint8_t ins = apdu[1], p1 = apdu[2], p2 = apdu[3];
    // Must be exactly FF B0 P1 P2 Le with Le equal to 4. P1 and P2 form the block number, so P1 01
    // and P2 02 read block 0x0102.
    if (ins == 0xB0) {  // read binary: every dialect
        if (apdu.size() != 5) {
            bad.error = kWrongLength;
            return bad;
        }
        if (apdu[4] != 4) {
            bad.error = kWrongLe;
            return bad;
        }
        Parsed parsed;
        parsed.block = static_cast<uint16_t>((p1 << 8) | p2);
        parsed.kind = parsed.block == kSessionRegister0 || parsed.block == kSessionRegister1 ? ApduKind::register_read
                                                                                            : ApduKind::block_read;
        return parsed;
    }
    // Lc also counts the D4 42 bytes, hence the 2 taken off the tag command's length. An Lc below
    // 2 is rejected before bytes 5 and 6 are read.
    if (dialect_ == Dialect::acr122 && ins == 0x00) {  // direct transmit to the PN532
        if (p1 != 0 || p2 != 0) bad.error = kWrongP1P2;
        else if (!lc_matches(apdu)) bad.error = kWrongLength;
        else if (apdu[4] < 2 || apdu[5] != 0xD4 || apdu[6] != 0x42) bad.error = kBadData;  // InCommunicateThru only
        else return parse_tag_command(apdu.data() + 7, apdu[4] - 2u);
        return bad;
    }
    // The Lc data is the tag command itself.
    if (dialect_ == Dialect::identiv && ins == 0xFE) {  // raw tag command
        if (p1 != 0 || p2 != 0) bad.error = kWrongP1P2;
        else if (!lc_matches(apdu)) bad.error = kWrongLength;
        else return parse_tag_command(apdu.data() + 5, apdu[4]);
        return bad;
    }
    // P2 picks the function: 00 starts or ends a session, 02 switches the protocol, and 01 sends a
    // timer and transceive. Any other P2 gets kBadFunction.
    if (dialect_ == Dialect::acr1251 && ins == 0xC2) {  // transparent session
        if (p1 != 0) {
            bad.error = kWrongP1P2;
            return bad;
        }
        if (!lc_matches(apdu)) {
            bad.error = kWrongLength;
            return bad;
        }
        const uint8_t* data = apdu.data() + 5;
        const size_t length = apdu[4];
        Parsed parsed;
        switch (p2) {
            case 0x00:
                if (equals(data, length, kStartSession)) parsed.kind = ApduKind::session_start;
                else if (equals(data, length, kEndSession)) parsed.kind = ApduKind::session_end;
                else parsed.error = kBadData;
                return parsed;
            case 0x02:
                if (equals(data, length, kSwitchToTag)) parsed.kind = ApduKind::switch_protocol;
                else parsed.error = kBadData;
                return parsed;
            case 0x01: {
                // Timer 5F 46 04 00 80 00 00, then Transceive 95 L <L bytes>, nothing after.
                if (length < kTimerAndTransceive.size() + 1 ||
                    !std::equal(kTimerAndTransceive.begin(), kTimerAndTransceive.end(), data) ||
                    length != kTimerAndTransceive.size() + 1 + data[kTimerAndTransceive.size()]) {
                    parsed.error = kBadData;
                    return parsed;
                }
                // Example: a 3-byte FAST_READ needs a length of 8 + 1 + 3 = 12.
                const size_t command_length = data[kTimerAndTransceive.size()];
                return parse_tag_command(data + kTimerAndTransceive.size() + 1, command_length);
            }
            default:
                parsed.error = kBadFunction;
                return parsed;
        }
    }
    bad.error = kInsNotSupported;
    return bad;
}

// A fault for the parsed kind is answered before any parse error or state change, so a faulted
// SRAM write never reaches the responder.
Bytes TagModel::answer(const Parsed& parsed, std::unique_lock<std::mutex>& lock) {
    for (auto& fault : faults_) {
        if (fault.kind != parsed.kind || fault.count == 0) continue;
        if (fault.count > 0) --fault.count;
        // A fault reply is only the two status bytes, with no reader framing.
        return Bytes{fault.sw1, fault.sw2};
    }
    if (parsed.error != 0) return status_only(parsed.error);

    // In the acr1251 dialect, SRAM access needs both a started session and a switched protocol.
    // The other dialects ignore the session.
    const bool in_session = session_ && protocol_switched_;
    switch (parsed.kind) {
        case ApduKind::register_read:
        case ApduKind::block_read: {
            // Register and block reads are answered bare with 90 00, in every dialect.
            Bytes reply = block(parsed.block);
            append_sw(reply, kOk);
            return reply;
        }
        case ApduKind::sram_write:
            if (dialect_ == Dialect::acr1251 && !in_session) return status_only(kNotAllowed);
            write_sram(parsed.frame, lock);
            return wrap({}, parsed.kind);
        case ApduKind::sram_read:
            if (dialect_ == Dialect::acr1251 && !in_session) return status_only(kNotAllowed);
            reply_ready_ = false;  // reading the last SRAM page clears the flag
            // Answers whatever the SRAM holds, either the last written frame or a released reply.
            return wrap(sram_, parsed.kind);
        // Starting a session again clears an earlier protocol switch.
        case ApduKind::session_start:
            session_ = true;
            protocol_switched_ = false;
            return wrap({}, parsed.kind);
        case ApduKind::switch_protocol:
            if (!session_) return status_only(kNotAllowed);
            protocol_switched_ = true;
            return wrap({}, parsed.kind);
        case ApduKind::session_end:
            session_ = false;
            protocol_switched_ = false;
            return wrap({}, parsed.kind);
        case ApduKind::unknown:
            break;
    }
    return status_only(kInsNotSupported);
}

// The reply to a raw tag command in the reader's framing, with 90 00.
Bytes TagModel::wrap(const Bytes& tag_answer, ApduKind kind) const {
    Bytes reply;
    switch (dialect_) {
        case Dialect::acr122:
            reply = {0xD5, 0x43, 0x00};  // InCommunicateThru reply, status: no error
            break;
        case Dialect::identiv:
            break;
        case Dialect::acr1251:
            reply.assign(kNoError.begin(), kNoError.end());
            // Only SRAM exchanges carry the tag answer and its length byte. Session commands get
            // just the no-error object.
            if (kind == ApduKind::sram_read || kind == ApduKind::sram_write) {
                // Response status object (96) then the tag's answer in a response data object (97).
                const Bytes exchange{0x92, 0x01, 0x00, 0x96, 0x02, 0x00, 0x00, 0x97,
                                     static_cast<uint8_t>(tag_answer.size())};
                reply.insert(reply.end(), exchange.begin(), exchange.end());
            }
            break;
    }
    reply.insert(reply.end(), tag_answer.begin(), tag_answer.end());
    append_sw(reply, kOk);
    return reply;
}

Bytes TagModel::block(uint16_t number) {
    // Each NC_REG read counts toward the pass-through knob. With pthru_after 2, the first two
    // reads show it off and the third shows it on. An unset knob keeps it off for good.
    if (number == kSessionRegister0) {
        ++nc_reads_;
        const bool pthru = pthru_after_ && nc_reads_ > *pthru_after_;
        const uint8_t nc_reg = pthru ? static_cast<uint8_t>(kNcRegOff | kPthruOnOff) : kNcRegOff;
        return {nc_reg, 0x00, 0xF8, 0x48};  // NC_REG, LAST_NDEF_BLOCK, SRAM_MIRROR_BLOCK, WDT_LS
    }
    if (number == kSessionRegister1) {
        // Reading NS_REG counts a poll and may release the pending reply. status_register
        // overrides the byte, but the poll still counts.
        uint8_t ns_reg = reply_ready() ? static_cast<uint8_t>(kRfFieldPresent | kSramRfReady) : kRfFieldPresent;
        if (status_register_) ns_reg = *status_register_;
        return {0x08, 0x01, ns_reg, 0x00};  // WDT_MS, I2C_CLOCK_STR, NS_REG, RFU
    }
    // SRAM page n maps to the 4 bytes starting at (n - kSramFirstPage) * 4. Any other block reads
    // as zeros.
    if (number >= kSramFirstPage && number <= kSramLastPage) {
        const size_t offset = (number - kSramFirstPage) * 4u;
        return Bytes(sram_.begin() + static_cast<long>(offset), sram_.begin() + static_cast<long>(offset + 4));
    }
    return {0x00, 0x00, 0x00, 0x00};
}

// Counts one poll of NS_REG while a reply is due, and lets the node put its
// reply in the SRAM once the knob's number of polls has passed.
bool TagModel::reply_ready() {
    // Polls count only while a reply is pending. With reply_after 1, the first poll leaves the
    // reply pending and the second moves it into the SRAM. An unset knob never releases it.
    if (pending_reply_) {
        ++ns_polls_;
        if (reply_after_ && ns_polls_ > *reply_after_) {
            sram_ = std::move(*pending_reply_);
            pending_reply_.reset();
            reply_ready_ = true;
        }
    }
    return reply_ready_;
}

void TagModel::write_sram(const uint8_t* frame, std::unique_lock<std::mutex>& lock) {
    sram_.assign(frame, frame + kSramSize);
    // The request is cut to the length in the frame's last byte, capped at kSramSize, so a last
    // byte of 5 gives the first five bytes. A TRANSFER_CHUNK frame is taken whole.
    const size_t length = frame[0] == kTransferChunk ? kSramSize : std::min<size_t>(frame[kSramSize - 1], kSramSize);
    Bytes request(frame, frame + length);
    last_request_ = request;
    ++exchanges_;
    // Each write drops any reply not yet released and restarts the poll count.
    reply_ready_ = false;
    pending_reply_.reset();
    ns_polls_ = 0;

    // The responder is the node's firmware: run it without the knobs' lock.
    Responder responder = responder_;
    lock.unlock();
    std::optional<Bytes> reply;
    try {
        if (responder) reply = responder(request);
    } catch (...) {
        reply.reset();  // a crashing node answers nothing
    }
    lock.lock();
    // With no reply nothing is pending, so NS_REG never shows a reply ready.
    if (!reply) return;
    // A reply longer than kSramSize is cut to it. A shorter one is padded with zeros and its
    // length goes in the last byte, so a 3-byte reply ends with the byte 3. A full-size reply
    // keeps its own last byte.
    Bytes reply_frame(reply->begin(), reply->begin() + static_cast<long>(std::min(reply->size(), kSramSize)));
    if (reply_frame.size() < kSramSize) {
        const auto reply_length = static_cast<uint8_t>(reply_frame.size());
        reply_frame.resize(kSramSize, 0x00);
        reply_frame[kSramSize - 1] = reply_length;
    }
    // The length_byte knob overrides the last byte, even of a full-size reply.
    if (length_byte_) reply_frame[kSramSize - 1] = *length_byte_;
    pending_reply_ = std::move(reply_frame);
}

}  // namespace sim
