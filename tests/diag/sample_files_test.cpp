/*
 * Tests how kept samples become output: data_hex and data_value turn data bytes into the CSV
 * column and into a 64-bit value, free_output_path picks a base name that neither output file
 * uses, and yyyy_mm_dd_to_time reads sample time text back as UTC. Through the Downloader fixture,
 * it checks the CSV rows, replacement of an older CSV, CSV failures that stop the KVX file, and
 * KVX calls that carry the node id and event ids counting across downloads. The last group writes
 * real KVX files with default_kvx_writer and reads them back with the korrivan gateway file
 * reader.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "diag_test_support.hpp"
#include "downloader_fixture.hpp"
#include "korrivan/krv3_binary.hpp"
#include "korrivan/krv3_events.hpp"

namespace nfc {
namespace {

using diag_test::concat;
using diag_test::read_file;
using diag_test::sample_record;
using diag_test::samples_message;
using namespace diag_fixture;
using ::testing::HasSubstr;

TEST(SampleData, HexHasUpperCaseDigitsAndNoLeadingZeros) {
    struct Case {
        Bytes data;
        std::string hex;
    };
    // Leading zero digits are dropped from the whole value, not from each byte: 0A BC gives "ABC".
    // Empty or all-zero data gives "0".
    const std::vector<Case> cases = {
        {{}, "0"},
        {{0x00, 0x00}, "0"},
        {{0x00, 0xAB}, "AB"},
        {{0x0A, 0xBC}, "ABC"},
        {{0x01, 0x02}, "102"},
        {{0x00, 0x00, 0x01, 0x00}, "100"},
        {Bytes(255, 0xFF), std::string(510, 'F')},
    };
    for (const auto& c : cases) EXPECT_EQ(data_hex(c.data), c.hex);
}

TEST(SampleData, ValueFitsSixtyFourBitsOrIsNothing) {
    EXPECT_EQ(data_value(Bytes{}), 0u);
    // Leading zero bytes do not count toward the 64 bits, so nine bytes starting with 00 still
    // fit. A nonzero ninth byte gives nothing.
    EXPECT_EQ(data_value(Bytes{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}), 0x0102030405060708u);
    EXPECT_EQ(data_value(Bytes{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}), std::nullopt);
}

TEST(OutputPath, FirstNameFreeOfBothFilesWithALinkCountingAsAFile) {
    diag_test::TempDir dir;
    // A base name is free only when neither its .csv nor its .kvx file exists. Suffixes start at
    // _2.
    EXPECT_EQ(free_output_path(dir.path(), "n"), dir.path() / "n");
    // A link leading nowhere: writing through it would create its target.
    std::filesystem::create_symlink(dir.path() / "elsewhere", dir.path() / "n.csv");
    std::ofstream(dir.path() / "n_2.kvx") << "x";
    // The dangling link takes "n" and the .kvx file takes "n_2", so "n_3" is returned. The check
    // creates nothing at the link's target.
    EXPECT_EQ(free_output_path(dir.path(), "n"), dir.path() / "n_3");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "elsewhere"));
}

TEST(SampleTimeText, ReadsBackAsUtcWhateverTheLocalZone) {
    diag_test::use_far_time_zone();
    EXPECT_EQ(yyyy_mm_dd_to_time("2013-01-01 00:00:01"), std::chrono::sys_seconds(std::chrono::seconds(1356998401)));
    EXPECT_EQ(yyyy_mm_dd_to_time("2024-02-29 23:59:59"), std::chrono::sys_seconds(std::chrono::seconds(1709251199)));
    // Only the exact "YYYY-MM-DD HH:MM:SS" form with padded fields is read. Impossible dates, hour
    // 24 and second 60 are refused, as is an empty string.
    for (const char* bad : {"2013-02-29 00:00:00", "2013-01-01 24:00:00", "2013-01-01T00:00:00", "2013-1-1 00:00:00",
                            "2013-01-01 00:00:0x", "", "2013-01-01 00:00:60"}) {
        EXPECT_EQ(yyyy_mm_dd_to_time(bad), std::nullopt) << bad;
    }
}

TEST_F(Downloader, CsvRowsFollowTheRecordOrderWithEveryField) {
    begin(0, 100'000, 1);
    std::ignore = dl.recv_sample_download_msg(samples_message(concat({
        sample_record(1, 1'000, 17, 0x94, {0x00}),         // port 2, channel 5, data 0
        sample_record(2, 61'999, 3, 0xFC, {0x00, 0xAB}),    // port 3, channel 15
        sample_record(3, 62'000, 200, 0x00, {}),            // no data bytes
    })));
    std::ignore = dl.end_sample_download();
    EXPECT_EQ(read_file(csv()),
              "2013-01-01 00:00:01,1,17,2,5,0\n"
              "2013-01-01 00:01:01,2,3,3,15,AB\n"
              "2013-01-01 00:01:02,3,200,0,0,0\n");
}

TEST_F(Downloader, CsvFileOfTheSameNameIsReplaced) {
    {
        // The older file is longer than the new row, so any of its text left behind would show in
        // the read-back.
        std::ofstream old(csv());
        old << "an older download\nwith two lines\n";
    }
    begin(0, 10'000, 42);
    std::ignore = dl.recv_sample_download_msg(kGoldenMessage);
    const auto closing = dl.end_sample_download();
    EXPECT_EQ(closing.closing()->output_error, std::nullopt);
    EXPECT_EQ(read_file(csv()), "2013-01-01 00:00:01,42,7,1,1,102\n");
}

TEST_F(Downloader, CsvWriteFailureIsReportedInTheClosingResultAndStopsTheKvxFile) {
    // The "gone" directory does not exist, so the CSV file cannot be opened. The result is still a
    // finished closing without an error, with the message naming the CSV file.
    std::ignore = dl.start_sample_download(network_instant(0), network_instant(10'000), dir.path() / "gone" / "name", {1, 1}, kMac);
    std::ignore = dl.recv_start_sample_download_resp(Bytes{0, 0, 42});
    std::ignore = dl.recv_sample_download_msg(kGoldenMessage);
    const auto closing = dl.end_sample_download();
    ASSERT_NE(closing.closing(), nullptr);
    EXPECT_TRUE(closing.finished);
    EXPECT_FALSE(closing.error);
    EXPECT_EQ(closing.closing()->downloaded_samples, 1u);
    ASSERT_TRUE(closing.closing()->output_error);
    EXPECT_THAT(*closing.closing()->output_error, HasSubstr("CSV"));
    EXPECT_THAT(*closing.closing()->output_error, HasSubstr("name.csv"));
    // A failed CSV write means the KVX file is not attempted.
    EXPECT_TRUE(kvx->calls.empty());
}

TEST_F(Downloader, CsvFileThatFillsTheDiskIsReportedNotTakenForWritten) {
    // The file opens, but nothing written to it reaches the disk.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // A link to /dev/full makes the open succeed and the write fail, so the check has to look at
    // the write, not only at the open.
    std::filesystem::create_symlink("/dev/full", csv());
    begin(0, 10'000, 42, {1, 1});
    std::ignore = dl.recv_sample_download_msg(kGoldenMessage);
    const auto closing = dl.end_sample_download();
    ASSERT_NE(closing.closing(), nullptr);
    ASSERT_TRUE(closing.closing()->output_error);
    EXPECT_THAT(*closing.closing()->output_error, HasSubstr("CSV"));
    EXPECT_TRUE(kvx->calls.empty());
}

TEST_F(Downloader, KvxFileFollowsTheCsvFileWithTheNodeIdAndRunningEventIds) {
    begin(0, 100'000, 1, {1, 1});
    std::ignore = dl.recv_sample_download_msg(samples_message(
        concat({sample_record(1, 1'000, 7, 0x44, {0x01}), sample_record(2, 2'500, 7, 0x44, {0x02})})));
    auto closing = dl.end_sample_download();
    EXPECT_EQ(closing.closing()->output_error, std::nullopt);
    ASSERT_EQ(kvx->calls.size(), 1u);
    const auto& first = kvx->calls[0];
    EXPECT_TRUE(first.csv_existed);
    // The KVX file is named apart from the CSV base name and ends with the node id taken from
    // kMac, as 16 upper-case hex digits.
    EXPECT_EQ(first.path, dir.path() / "20240305140709_01020304A8050607.kvx");
    EXPECT_EQ(first.node_id, 0x01020304A8050607u);
    // Event ids come from a counter in the downloader that starts at 1, one per kept sample.
    EXPECT_EQ(first.event_ids, (std::vector<uint64_t>{1, 2}));
    ASSERT_EQ(first.samples.size(), 2u);
    EXPECT_EQ(first.samples[0].report_no, 1u);
    EXPECT_EQ(first.samples[1].absolute_time, "2013-01-01 00:00:02");

    // The next download of the run goes on counting.
    begin(0, 100'000, 3, {0, 1});
    std::ignore = dl.recv_sample_download_msg(samples_message(sample_record(3, 3'000, 7, 0x44, {0x03})));
    closing = dl.end_sample_download();
    ASSERT_EQ(kvx->calls.size(), 2u);
    EXPECT_EQ(kvx->calls[1].event_ids, (std::vector<uint64_t>{3}));
    EXPECT_EQ(dl.event_id(), 4u);
}

TEST_F(Downloader, KvxWriterFailureReachesTheClosingResult) {
    kvx->failure = "Data Sample cannot be greater than 64 bits";
    begin(0, 10'000, 42, {1, 1});
    std::ignore = dl.recv_sample_download_msg(kGoldenMessage);
    const auto closing = dl.end_sample_download();
    // The writer's own message is reported as it is, and the CSV file is still written.
    EXPECT_EQ(closing.closing()->output_error, kvx->failure);
    EXPECT_EQ(read_file(csv()), "2013-01-01 00:00:01,42,7,1,1,102\n");
}

TEST(SampleFilesWithoutKvx, AskingForAKvxFileWithoutAWriterIsReportedNotSkipped) {
    diag_test::TempDir dir;
    // Built with a clock fixed at the zero time and no KVX writer.
    SampleDownloader dl([] { return UtcTime{}; }, nullptr);
    std::ignore = dl.start_sample_download(diag_test::network_instant(0), diag_test::network_instant(10'000), dir.path() / "out",
                             {1, 1}, kMac);
    std::ignore = dl.recv_start_sample_download_resp(Bytes{0, 0, 42});
    std::ignore = dl.recv_sample_download_msg(kGoldenMessage);
    const auto closing = dl.end_sample_download();
    ASSERT_TRUE(closing.closing()->output_error);
    // {1, 1} asks for a KVX file, so the missing writer is reported as an error rather than
    // ignored, and the CSV is still written.
    EXPECT_THAT(*closing.closing()->output_error, HasSubstr("KVX"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.kvx"));
    EXPECT_EQ(read_file(dir.path() / "out.csv"), "2013-01-01 00:00:01,42,7,1,1,102\n");
}

TEST_F(Downloader, OtherFileTypesDecodeButWriteNothing) {
    begin(0, 10'000, 42);
    std::ignore = dl.recv_sample_download_msg(kGoldenMessage);
    // Only the exact type names write a file: "csv" in lower case and "TXT" write nothing and
    // report no error.
    EXPECT_EQ(dl.create_samples_file("csv"), std::nullopt);
    EXPECT_EQ(dl.create_samples_file("TXT"), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_TRUE(kvx->calls.empty());
}

}  // namespace
}  // namespace nfc

namespace nfc {
namespace {

// Builds a sample with fixed time, port and channel fields, and a length taken from its data.
DecodedSample decoded(uint32_t report_no, Bytes data) {
    return DecodedSample{report_no, "2024-03-05 14:07:09", 17, 2, 5, static_cast<uint8_t>(data.size()), std::move(data)};
}

std::vector<korrivan::KRv3GatewayFile::Object> read_events(const std::filesystem::path& path) {
    korrivan::KRv3GatewayFile file;
    file.open(path.string());
    // Reads the file back as the library's event objects.
    return file.read(1 << 20);
}

TEST(LibraryKvxWriter, WritesOneEventPerSampleWithRunningIds) {
    diag_test::TempDir dir;
    const auto path = dir.path() / "out.kvx";
    uint64_t counter = 6;
    const std::vector<DecodedSample> samples{decoded(1, {0x00, 0xAB}), decoded(2, {}),
                                             decoded(3, {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})};
    // The id source is called once per sample, so a counter at 6 gives ids 7, 8 and 9, in sample
    // order.
    EXPECT_EQ(default_kvx_writer()->write_kvx_file(path, 0x01020304A8050607, samples, [&] { return ++counter; }),
              std::nullopt);
    const auto events = read_events(path);
    ASSERT_EQ(events.size(), 3u);
    // Empty data gives 0, and 0x7FFF... is the largest value a signed 64-bit number holds.
    const korrivan::Int values[] = {0xAB, 0, 0x7FFFFFFFFFFFFFFF};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto* event = dynamic_cast<const korrivan::RawDataSample*>(events[i].get());
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->event_id, korrivan::Int(7 + i));
        EXPECT_EQ(event->node_id(), korrivan::Int(0x01020304A8050607));
        EXPECT_EQ(event->raw_data_sample(), values[i]);
        EXPECT_EQ(event->sample_number, korrivan::Int(i + 1));
        EXPECT_EQ(event->time, korrivan::make_datetime(2024, 3, 5, 14, 7, 9));
    }
}

TEST(LibraryKvxWriter, AValueBeyondSigned64BitsStopsTheFileAtThatSample) {
    // 0x80 followed by seven zero bytes passes the signed range, and the other two need more than
    // eight bytes.
    for (const Bytes& too_big : {Bytes{0x80, 0, 0, 0, 0, 0, 0, 0}, Bytes{0x01, 0, 0, 0, 0, 0, 0, 0, 0}, Bytes(40, 0xFF)}) {
        diag_test::TempDir dir;
        const auto path = dir.path() / "out.kvx";
        uint64_t counter = 0;
        const std::vector<DecodedSample> samples{decoded(1, {0x01}), decoded(2, too_big), decoded(3, {0x02})};
        const auto error = default_kvx_writer()->write_kvx_file(path, 1, samples, [&] { return ++counter; });
        ASSERT_TRUE(error);
        EXPECT_THAT(*error, HasSubstr("Data Sample cannot be greater than 64 bits"));
        // The error comes at the second sample, so the file holds only the first event and can
        // still be read.
        EXPECT_EQ(read_events(path).size(), 1u);  // the events before it stay, in a closed file
    }
}

TEST(LibraryKvxWriter, AnExistingFileIsLeftAsItWas) {
    diag_test::TempDir dir;
    const auto path = dir.path() / "out.kvx";
    uint64_t counter = 0;
    ASSERT_EQ(default_kvx_writer()->write_kvx_file(path, 1, std::vector{decoded(1, {0x01})}, [&] { return ++counter; }),
              std::nullopt);
    const std::string before = read_file(path);
    // The second write reports an error and does not change the bytes already in the file.
    EXPECT_TRUE(default_kvx_writer()->write_kvx_file(path, 1, std::vector{decoded(2, {0x02})}, [&] { return ++counter; }));
    EXPECT_EQ(read_file(path), before);
}

}  // namespace
}  // namespace nfc
