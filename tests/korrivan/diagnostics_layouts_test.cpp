/*
 * Tests the diagnostics body layouts: hex text conversion, a fixed-width big-endian field writer,
 * and BodyReader, which reads fields at offsets and names the body and the field in its errors.
 * Request bodies are encoded from field values and decoded back. Response encoders and decoders
 * take a success flag that chooses between the success layout and the failure layout with its
 * failure code. Response decoders read through BodyReader, so an absent body is reported like a
 * short one, while request decoders take the bytes directly. A final table feeds every decoder
 * each prefix of a well-formed body to find where short input starts raising.
 */
#include <gtest/gtest.h>

#include <functional>

#include "korrivan/krv3_diagnostics/body_layouts.hpp"
#include "test_helpers.hpp"

namespace korrivan::krv3_diagnostics::layouts {
namespace {

using korrivan::testing::bytes;

using korrivan::testing::error_text;

// ================================================================ helpers

TEST(DiagnosticsLayouts, HexTextAndFieldWidths) {
    // unhexlify accepts upper- and lower-case digits alike, and an empty text gives empty bytes.
    EXPECT_EQ(unhexlify("10beEF"), bytes({0x10, 0xBE, 0xEF}));
    EXPECT_EQ(unhexlify(""), Bytes{});
    // An odd length and a 0x prefix are both refused, each with its own message.
    EXPECT_EQ(error_text<ValueError>([] { unhexlify("ABC"); }), "Odd-length string");
    EXPECT_EQ(error_text<ValueError>([] { unhexlify("0x12"); }), "Non-hexadecimal digit found");
    // The two hexlify forms differ only in letter case.
    EXPECT_EQ(hexlify_upper(bytes({0x0a, 0xff})), "0AFF");
    EXPECT_EQ(hexlify(bytes({0x0a, 0xff})), "0aff");

    Bytes out;
    // put_uint appends the value big-endian in exactly the given number of bytes: 0x0FE081F0 in
    // four bytes is 0F E0 81 F0, then 0 in one byte is 00.
    put_uint(out, 0x0FE081F0, 4, "start_addr");
    put_uint(out, 0, 1, "n");
    EXPECT_EQ(out, bytes({0x0F, 0xE0, 0x81, 0xF0, 0x00}));
    // One byte holds at most 255, so 256 is refused; the message gives the field name and the
    // value in decimal, and negative values are refused the same way.
    EXPECT_EQ(error_text<ValueError>([&] { put_uint(out, 0x100, 1, "param_id"); }), "param_id out of range: 256");
    EXPECT_EQ(error_text<ValueError>([&] { put_uint(out, -1, 2, "chunk_id"); }), "chunk_id out of range: -1");
    EXPECT_EQ(out.size(), 5u);  // a refused value writes nothing
}

TEST(DiagnosticsLayouts, ReaderNamesWhatIsMissing) {
    const Bytes body = bytes({0x01, 0x02});
    // A null body pointer stands for an absent body, reported with the reader's label and the
    // field sought.
    EXPECT_EQ(error_text<ValueError>([] { BodyReader(nullptr, "Response").uint(0, 1, "failure_code"); }),
              "Response body missing: no failure_code");
    // A 4-byte field at offset 1 needs 5 bytes; the message gives both the size present and the
    // size needed.
    EXPECT_EQ(error_text<ValueError>([&] { BodyReader(&body, "Request").uint(1, 4, "start_addr"); }),
              "Request body too short for start_addr: 2 bytes, 5 needed");
    // rest past the end yields empty bytes instead of raising.
    EXPECT_TRUE(BodyReader(&body, "Response").rest(5, "x").empty());
    // A number over the rest of the body: leading zero bytes do not count against its size.
    Bytes wide(20, 0);
    // The 19 bytes from offset 1 hold the value 2 after 18 zero bytes, so number_from accepts
    // them.
    wide.back() = 2;
    EXPECT_EQ(BodyReader(&wide, "Response").number_from(1, "failure_code"), 2);
    // With a nonzero byte at offset 2 the value no longer fits, and the error reports the full
    // 19-byte field length.
    wide[2] = 1;
    EXPECT_EQ(error_text<ValueError>([&] { BodyReader(&wide, "Response").number_from(1, "failure_code"); }),
              "Response body field failure_code too large: 19 bytes");
}

// ================================================================ request bodies

TEST(DiagnosticsLayouts, RequestBodiesRoundTrip) {
    // Parameter, fault and radio requests are single bytes: 0x31, 8 and 49 (also 0x31) each encode
    // to one byte and decode back.
    EXPECT_EQ(encode_read_parameter(0x31), bytes({0x31}));
    EXPECT_EQ(decode_read_parameter(bytes({0x31})), 0x31);
    EXPECT_EQ(encode_read_faults(8), bytes({0x08}));
    EXPECT_EQ(decode_read_faults(bytes({0x08})), 8);
    EXPECT_EQ(encode_radio_command(49), bytes({0x31}));
    EXPECT_EQ(decode_radio_command(bytes({0x31})), 49);

    // A read memory body is a 4-byte big-endian address and then a 1-byte count: 0x1234 gives 00
    // 00 12 34, followed by 04.
    EXPECT_EQ(encode_read_memory(0x1234, 4), bytes({0x00, 0x00, 0x12, 0x34, 0x04}));
    const MemoryRead read = decode_read_memory(bytes({0x00, 0x00, 0x12, 0x34, 0x04}));
    EXPECT_EQ(read.start_addr, 0x1234);
    EXPECT_EQ(read.no_bytes, 4);

    // A write memory body is the 4-byte address followed by the data as given, so 0x220040 becomes
    // 00 22 00 40.
    EXPECT_EQ(encode_write_memory(0x220040, bytes({0xBE, 0xEF})), bytes({0x00, 0x22, 0x00, 0x40, 0xBE, 0xEF}));
    // Leading zero bytes of the data travel as given.
    const MemoryWrite write = decode_write_memory(bytes({0x00, 0x22, 0x00, 0x40, 0x00, 0x01}));
    EXPECT_EQ(write.start_addr, 0x220040);
    EXPECT_EQ(write.write_data, bytes({0x00, 0x01}));

    // The download size takes two bytes: 876 is 0x036C.
    EXPECT_EQ(encode_prepare_for_download(876), bytes({0x03, 0x6C}));
    EXPECT_EQ(decode_prepare_for_download(bytes({0x03, 0x6C})), 876);
    EXPECT_EQ(decode_prepare_for_download(bytes({0x00, 0x00, 0x03, 0x6C})), 876);  // read whole

    // The chunk goes unchanged, a leading "0x" included.
    EXPECT_EQ(encode_transfer_chunk(0x123, bytes({'0', 'x', 0x00, 0x7E})), bytes({0x01, 0x23, '0', 'x', 0x00, 0x7E}));
    // The chunk id takes two bytes, 01 23 giving 0x123, and every byte after it is data.
    const ChunkTransfer chunk = decode_transfer_chunk(bytes({0x01, 0x23, 0x33, 0x43, 0x36}));
    EXPECT_EQ(chunk.chunk_id, 0x123);
    EXPECT_EQ(chunk.chunk_data, bytes({0x33, 0x43, 0x36}));
    // A body holding only the id decodes with empty data.
    EXPECT_TRUE(decode_transfer_chunk(bytes({0x00, 0x05})).chunk_data.empty());
}

TEST(DiagnosticsLayouts, RequestFieldsOutsideTheirWidthAreRefused) {
    // Each encoder refuses a value its field cannot hold: 0x100 in one byte, 2^32 in four bytes,
    // negative values, 0x10000 in two bytes, and empty write data.
    EXPECT_THROW(encode_read_parameter(0x100), ValueError);
    EXPECT_THROW(encode_read_memory(0x100000000, 1), ValueError);
    EXPECT_THROW(encode_read_memory(0, -1), ValueError);
    EXPECT_THROW(encode_write_memory(-1, bytes({1})), ValueError);
    EXPECT_THROW(encode_write_memory(0, Bytes{}), ValueError);
    EXPECT_THROW(encode_prepare_for_download(0x10000), ValueError);
    EXPECT_THROW(encode_transfer_chunk(-5, Bytes{}), ValueError);
}

// ================================================================ response bodies

TEST(DiagnosticsLayouts, ParameterResponses) {
    // A successful read parameter response is the id byte followed by the value bytes taken from
    // hex text; with the success flag set, the code 0 is not written.
    const Bytes read_ok = encode_read_parameter_response(0x22, std::string("0A0B"), true, 0);
    EXPECT_EQ(read_ok, bytes({0x22, 0x0A, 0x0B}));
    // The decoder's two flags are success and whether a value follows the id; the value comes back
    // as lower-case hex text.
    ParameterReply r = decode_parameter_response(BodyReader(&read_ok, "Response"), true, true);
    EXPECT_EQ(r.param_id, 0x22);
    EXPECT_EQ(r.param_value, "0a0b");
    EXPECT_FALSE(r.failure_code);
    // The decoded fields encode to the same body again.
    EXPECT_EQ(encode_read_parameter_response(r.param_id, r.param_value, true, 0), read_ok);

    // With no value the body is the id alone, which decodes to an empty value text rather than to
    // no value.
    EXPECT_EQ(encode_read_parameter_response(0x22, std::nullopt, true, 0), bytes({0x22}));
    const Bytes id_only = bytes({0x22});
    EXPECT_EQ(decode_parameter_response(BodyReader(&id_only, "Response"), true, true).param_value, "");

    // On failure the value is left out and the code 2 follows the id.
    const Bytes failed = encode_read_parameter_response(0x21, std::string("FFFF"), false, 2);
    EXPECT_EQ(failed, bytes({0x21, 0x02}));
    EXPECT_EQ(encode_write_parameter_response(0x21, false, 9), bytes({0x21, 0x09}));
    // A successful write response is the id alone, and the code 9 is dropped.
    EXPECT_EQ(encode_write_parameter_response(0x21, true, 9), bytes({0x21}));
    r = decode_parameter_response(BodyReader(&failed, "Response"), false, false);
    EXPECT_EQ(r.param_id, 0x21);
    EXPECT_EQ(r.failure_code, 2);
    // Everything after the id is the code: two bytes make a number above 255.
    const Bytes wide = bytes({0x21, 0x01, 0x02});
    // 0x01 0x02 read as one number gives 0x102, that is 258.
    EXPECT_EQ(decode_parameter_response(BodyReader(&wide, "Response"), false, false).failure_code, 0x102);
    // A write success ignores what follows the id.
    EXPECT_EQ(decode_parameter_response(BodyReader(&wide, "Response"), true, false).param_value, std::nullopt);

    // Without an id the encoder raises with the NOT_ALL_SET text.
    EXPECT_EQ(error_text<ValueError>([] { encode_read_parameter_response(std::nullopt, std::nullopt, true, 0); }),
              std::string(NOT_ALL_SET));
    EXPECT_THROW(encode_write_parameter_response(std::nullopt, false, 2), ValueError);
    // A value with an odd number of hex digits cannot become bytes and is refused.
    EXPECT_THROW(encode_read_parameter_response(0x22, std::string("ABC"), true, 0), ValueError);
}

TEST(DiagnosticsLayouts, MemoryResponses) {
    // Read memory success: the 4-byte address, the 1-byte length 8, then the 8 data bytes from the
    // 16-digit hex text.
    const Bytes read_ok = encode_read_memory_response(0x0FE081F0, 8, std::string("c903e75502b31524"), true, 0);
    EXPECT_EQ(read_ok, bytes({0x0F, 0xE0, 0x81, 0xF0, 0x08, 0xC9, 0x03, 0xE7, 0x55, 0x02, 0xB3, 0x15, 0x24}));
    ReadMemoryReply r = decode_read_memory_response(BodyReader(&read_ok, "Response"), true);
    EXPECT_EQ(r.start_addr, 0x0FE081F0);
    EXPECT_EQ(r.read_length, 8);
    // The data comes back as lower-case hex text.
    EXPECT_EQ(r.read_memory, "c903e75502b31524");

    const Bytes read_failed = encode_read_memory_response(0x0FE081F0, 8, std::nullopt, false, 4);
    // On failure the code 4 takes the place of the data after the address and length.
    EXPECT_EQ(read_failed, bytes({0x0F, 0xE0, 0x81, 0xF0, 0x08, 0x04}));
    r = decode_read_memory_response(BodyReader(&read_failed, "Response"), false);
    EXPECT_EQ(r.failure_code, 4);
    EXPECT_EQ(r.read_memory, std::nullopt);
    // A success with neither length nor data is refused.
    EXPECT_THROW(encode_read_memory_response(0x10, std::nullopt, std::nullopt, true, 0), ValueError);

    const Bytes write_ok = encode_write_memory_response(0x400C0034, 1, true, 0);
    // A write memory success is the address followed by the 1-byte written length.
    EXPECT_EQ(write_ok, bytes({0x40, 0x0C, 0x00, 0x34, 0x01}));
    EXPECT_EQ(decode_write_memory_response(BodyReader(&write_ok, "Response"), true).write_length, 1);
    const Bytes write_failed = encode_write_memory_response(0x400C0034, std::nullopt, false, 4);
    // The failure body has the same size, with the code 4 where the length was, so only the
    // success flag tells the two apart.
    EXPECT_EQ(write_failed, bytes({0x40, 0x0C, 0x00, 0x34, 0x04}));
    const WriteMemoryReply w = decode_write_memory_response(BodyReader(&write_failed, "Response"), false);
    EXPECT_EQ(w.failure_code, 4);
    EXPECT_EQ(w.write_length, std::nullopt);
    // A failure carries no length, a success needs one.
    EXPECT_THROW(encode_write_memory_response(0x400C0034, 1, false, 4), ValueError);
    EXPECT_THROW(encode_write_memory_response(0x400C0034, std::nullopt, true, 0), ValueError);
}

TEST(DiagnosticsLayouts, RadioCommandResponse) {
    const Bytes ok = encode_radio_command_response(std::string("12AB"), std::nullopt, std::nullopt, true, 0);
    // A radio success body is just the response bytes, here 12 AB, decoded back as lower-case
    // text.
    EXPECT_EQ(ok, bytes({0x12, 0xAB}));
    EXPECT_EQ(decode_radio_command_response(BodyReader(&ok, "Response"), true).radio_response, "12ab");
    const Bytes failed = encode_radio_command_response(std::nullopt, 0x4038B0A5, 5, false, 2);
    // A radio failure carries the 4-byte address, the 1-byte length 5 and the code 2.
    EXPECT_EQ(failed, bytes({0x40, 0x38, 0xB0, 0xA5, 0x05, 0x02}));
    const RadioReply r = decode_radio_command_response(BodyReader(&failed, "Response"), false);
    EXPECT_EQ(r.start_addr, 0x4038B0A5);
    EXPECT_EQ(r.write_length, 5);
    EXPECT_EQ(r.failure_code, 2);
    const Bytes empty;
    // An empty body is a valid success with an empty response text.
    EXPECT_EQ(decode_radio_command_response(BodyReader(&empty, "Response"), true).radio_response, "");
    // Fields of the other outcome make the encoding fail.
    EXPECT_THROW(encode_radio_command_response(std::string("12"), 1, std::nullopt, true, 0), ValueError);
    EXPECT_THROW(encode_radio_command_response(std::string("12"), 1, 5, false, 2), ValueError);
    // A success without a response is refused too.
    EXPECT_THROW(encode_radio_command_response(std::nullopt, std::nullopt, std::nullopt, true, 0), ValueError);
}

FaultRecord sample_fault() {
    // Every field of the record is filled, so a success encoding has all it needs.
    FaultRecord r;
    r.fault_number = 0;
    r.fault_count = 8;
    r.fault_time = 159142048181;
    r.fault_addr = 0x10310;
    r.fault_line = 496;
    r.fault_data = 100;
    r.firmware_version = FirmwareVersion{0, 10, 0};
    r.fault_type = 3;
    return r;
}

TEST(DiagnosticsLayouts, FaultRecord) {
    const Bytes body = encode_read_faults_response(sample_fault(), true, 0);
    // The record takes 26 bytes in this order: number and count at one byte each, the time in
    // eight bytes (159142048181 is 0x250D9AF1B5), address, line and data at four bytes each, the
    // version as three single bytes 0, 10, 0, and then the type.
    EXPECT_EQ(hexlify_upper(body), "0008000000250D9AF1B500010310000001F000000064000A0003");
    const FaultReply r = decode_read_faults_response(BodyReader(&body, "Response"), true);
    EXPECT_EQ(r.record.fault_number, 0);
    // The count decodes as one less than the byte written, so 8 gives 7; a zero byte gives -1.
    EXPECT_EQ(r.record.fault_count, 7);
    EXPECT_EQ(r.record.fault_time, 159142048181);
    EXPECT_EQ(r.record.fault_addr, 0x10310);
    EXPECT_EQ(r.record.fault_line, 496);
    EXPECT_EQ(r.record.fault_data, 100);
    EXPECT_EQ(r.record.firmware_version, (FirmwareVersion{0, 10, 0}));
    EXPECT_EQ(r.record.fault_type, 3);
    Bytes zero_count = body;
    zero_count[1] = 0;
    EXPECT_EQ(decode_read_faults_response(BodyReader(&zero_count, "Response"), true).record.fault_count, -1);
    Bytes longer = body;
    longer.push_back(0xEE);  // bytes after the record are ignored
    EXPECT_EQ(decode_read_faults_response(BodyReader(&longer, "Response"), true).record.fault_type, 3);

    FaultRecord failed;
    failed.fault_number = 2;
    const Bytes failure = encode_read_faults_response(failed, false, 2);
    // A failure body is the fault number followed by the failure code, and it decodes with the
    // other record fields unset.
    EXPECT_EQ(failure, bytes({0x02, 0x02}));
    const FaultReply f = decode_read_faults_response(BodyReader(&failure, "Response"), false);
    EXPECT_EQ(f.record.fault_number, 2);
    EXPECT_EQ(f.failure_code, 2);
    EXPECT_FALSE(f.record.fault_count);

    FaultRecord partial = sample_fault();
    partial.fault_line.reset();
    // A success record missing any field, here the line, is refused.
    EXPECT_THROW(encode_read_faults_response(partial, true, 0), ValueError);
    // A failure carries the number only.
    EXPECT_THROW(encode_read_faults_response(sample_fault(), false, 2), ValueError);
    // A failure record without its number is refused as well.
    EXPECT_THROW(encode_read_faults_response(FaultRecord{}, false, 2), ValueError);
}

TEST(DiagnosticsLayouts, FirmwareDownloadResponses) {
    const Bytes prepared = encode_prepare_for_download_response(833, true, 0);
    // 833 is 0x0341, written as two bytes.
    EXPECT_EQ(prepared, bytes({0x03, 0x41}));
    EXPECT_EQ(decode_prepare_for_download_response(BodyReader(&prepared, "Response"), true).no_chunks, 833);
    const Bytes one = bytes({0x07});
    // A one-byte body decodes too, giving 7.
    EXPECT_EQ(decode_prepare_for_download_response(BodyReader(&one, "Response"), true).no_chunks, 7);
    // The failure body is the code alone; a count on failure, or none on success, is refused.
    EXPECT_EQ(encode_prepare_for_download_response(std::nullopt, false, 2), bytes({0x02}));
    EXPECT_THROW(encode_prepare_for_download_response(833, false, 2), ValueError);
    EXPECT_THROW(encode_prepare_for_download_response(std::nullopt, true, 0), ValueError);

    const Bytes missing = encode_run_flash_response({3, 17, 300}, 7);
    // A run flash failure is the code byte followed by each missing chunk as two bytes: 3 as 00
    // 03, 17 as 00 11, 300 as 01 2C.
    EXPECT_EQ(missing, bytes({0x07, 0x00, 0x03, 0x00, 0x11, 0x01, 0x2C}));
    RunFlashReply r = decode_run_flash_response(BodyReader(&missing, "Response"), false);
    EXPECT_EQ(r.failure_code, 7);
    EXPECT_EQ(r.missing_chunks, (std::vector<Int>{3, 17, 300}));
    const Bytes two = bytes({0x07, 0x00});
    // A single byte after the code yields no chunk list at all.
    EXPECT_EQ(decode_run_flash_response(BodyReader(&two, "Response"), false).missing_chunks, std::nullopt);
    const Bytes four = bytes({0x07, 0x01, 0x2C, 0x05});
    // A final single byte after a full pair is read as a chunk of its own, here 5.
    EXPECT_EQ(decode_run_flash_response(BodyReader(&four, "Response"), false).missing_chunks,
              (std::vector<Int>{300, 5}));
    // A success with no body decodes without a failure code and without raising.
    EXPECT_EQ(decode_run_flash_response(BodyReader(nullptr, "Response"), true).failure_code, std::nullopt);
    // More than 36 chunks are refused; 36 chunks give 1 + 36 × 2 = 73 bytes.
    EXPECT_EQ(error_text<ValueError>([] { encode_run_flash_response(std::vector<Int>(37, 1), 7); }),
              "Maximum number of missing chunks per message is 36");
    EXPECT_EQ(encode_run_flash_response(std::vector<Int>(36, 1), 7).size(), 73u);

    const Bytes chunk_failed = bytes({0x01, 0x2C, 0x06});
    const ChunkReply c = decode_transfer_chunk_response(BodyReader(&chunk_failed, "Response"), false);
    // The chunk id comes back as its raw two bytes, not as a number, and the code 6 follows it.
    EXPECT_EQ(c.chunk_id, bytes({0x01, 0x2C}));
    EXPECT_EQ(c.failure_code, 6);
}

// ================================================================ hostile bodies

// Every decoder, on every prefix of a well-formed body and on no body at all: prefixes
// shorter than the layout's fixed fields raise ValueError, longer ones decode.
TEST(DiagnosticsLayouts, ShortEmptyAndAbsentBodiesRaise) {
    using Decode = std::function<void(const Bytes*)>;
    // For each decoder the row holds the call, a well-formed body, the shortest prefix that must
    // decode, and whether a null body is accepted.
    struct Row {
        const char* what;
        Decode decode;
        Bytes full;
        std::size_t min_size;
        bool absent_ok = false;
    };
    // Wraps a response decoder so that it reads through a BodyReader labelled Response, with a
    // fixed success flag.
    auto response = [](auto f, bool success) {
        return Decode([f, success](const Bytes* b) { f(BodyReader(b, "Response"), success); });
    };
    auto request = [](auto f) {
        return Decode([f](const Bytes* b) {
            if (!b) throw ValueError("absent");  // the base decoding leaves empty bytes
            f(*b);
        });
    };
    // Chooses whether the parameter decoder expects a value after the id, which is what separates
    // the read and write layouts.
    auto param = [](bool with_value) {
        return [with_value](const BodyReader& b, bool s) { decode_parameter_response(b, s, with_value); };
    };
    // The full fault record; the success decoder needs all 26 of its bytes before it accepts a
    // prefix.
    const Bytes fault = encode_read_faults_response(sample_fault(), true, 0);
    // Each min_size matches the layout's fixed part: a read memory success needs the address and
    // length but no data, a radio success needs nothing, and the run flash success gets no body,
    // so its only prefix is the empty one.
    const Row rows[] = {
        {"status failure", response([](const BodyReader& b, bool) { decode_status_failure(b); }, false), bytes({0x02}),
         1},
        {"read parameter ok", response(param(true), true), bytes({0x22, 0x0A}), 1},
        {"read parameter failed", response(param(true), false), bytes({0x22, 0x02}), 2},
        {"write parameter failed", response(param(false), false), bytes({0x22, 0x02}), 2},
        {"read memory ok", response(decode_read_memory_response, true), bytes({1, 2, 3, 4, 5, 6}), 5},
        {"read memory failed", response(decode_read_memory_response, false), bytes({1, 2, 3, 4, 5, 4}), 6},
        {"write memory ok", response(decode_write_memory_response, true), bytes({1, 2, 3, 4, 1}), 5},
        {"write memory failed", response(decode_write_memory_response, false), bytes({1, 2, 3, 4, 4}), 5},
        {"radio ok", response(decode_radio_command_response, true), bytes({0x12}), 0},
        {"radio failed", response(decode_radio_command_response, false), bytes({1, 2, 3, 4, 5, 2}), 6},
        {"read faults ok", response(decode_read_faults_response, true), fault, 26},
        {"read faults failed", response(decode_read_faults_response, false), bytes({2, 2}), 2},
        {"prepare ok", response(decode_prepare_for_download_response, true), bytes({3, 0x41}), 1},
        {"prepare failed", response(decode_prepare_for_download_response, false), bytes({2}), 1},
        {"chunk ok", response(decode_transfer_chunk_response, true), bytes({1, 0x2C}), 2},
        {"chunk failed", response(decode_transfer_chunk_response, false), bytes({1, 0x2C, 6}), 3},
        {"run flash ok", response(decode_run_flash_response, true), Bytes{}, 0, true},
        {"run flash failed", response(decode_run_flash_response, false), bytes({7, 0, 3}), 1},
        {"request read parameter", request(decode_read_parameter), bytes({0x31}), 1},
        {"request read faults", request(decode_read_faults), bytes({1}), 1},
        {"request radio", request(decode_radio_command), bytes({1}), 1},
        // A memory request is read as far as its address; the count or data may be missing.
        {"request read memory", request(decode_read_memory), bytes({0, 0, 0x12, 0x34, 4}), 4},
        {"request write memory", request(decode_write_memory), bytes({0, 0, 0x12, 0x34, 4}), 4},
        {"request prepare", request(decode_prepare_for_download), bytes({3, 0x6C}), 1},
        {"request chunk", request(decode_transfer_chunk), bytes({1, 0x23, 0x33}), 2},
    };
    // Every row is first tried with no body, and only the run flash success accepts that.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.absent_ok)
            EXPECT_NO_THROW(row.decode(nullptr));
        else
            EXPECT_THROW(row.decode(nullptr), ValueError);
        // n runs up to the full size inclusive, so the whole body must decode too.
        for (std::size_t n = 0; n <= row.full.size(); ++n) {
            SCOPED_TRACE(n);
            // A copy of exactly n bytes, so that a read past it is a read out of bounds.
            const Bytes prefix(row.full.begin(), row.full.begin() + static_cast<std::ptrdiff_t>(n));
            if (n < row.min_size)
                EXPECT_THROW(row.decode(&prefix), ValueError);
            else
                EXPECT_NO_THROW(row.decode(&prefix));
        }
    }
}

}  // namespace
}  // namespace korrivan::krv3_diagnostics::layouts
