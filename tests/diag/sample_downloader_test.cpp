/*
 * Tests SampleDownloader over a whole download: start_sample_download turns the window start into
 * a five-byte request, recv_start_sample_download_resp sets the first sample number,
 * recv_sample_download_msg checks each message's leading CRC, keeps the records inside the window
 * and answers with the next request, a repeat or a closing, and end_sample_download writes the CSV
 * rows and reports the count and the elapsed time. The Downloader fixture provides the downloader,
 * a clock the tests move forward, an output directory and a KVX writer that records its calls. The
 * sample number, the failure count and the kept records carry from one call to the next within a
 * download, so each test makes its calls in that order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "diag_test_support.hpp"
#include "downloader_fixture.hpp"

namespace nfc {
namespace {

using diag_test::concat;
using diag_test::network_instant;
using diag_test::read_file;
using diag_test::sample_record;
using diag_test::samples_message;
using diag_test::TempDir;
using namespace std::chrono_literals;
using namespace diag_fixture;

TEST(SampleCrc, IsCrc16X25) {
    const std::string check = "123456789";
    // The empty input gives 0x0000, which is why a message of just two zero bytes passes the
    // message check below.
    EXPECT_EQ(SampleDownloader::calc_crc16({reinterpret_cast<const uint8_t*>(check.data()), check.size()}), 0x906E);
    EXPECT_EQ(SampleDownloader::calc_crc16({}), 0x0000);
    EXPECT_EQ(SampleDownloader::CRC_TABLE[1], 0x1189);
    EXPECT_EQ(SampleDownloader::CRC_TABLE[128], 0x8408);
    EXPECT_EQ(SampleDownloader::CRC_TABLE[255], 0x0F78);
}

// The first two bytes of a message hold the CRC of the rest, high byte first, so swapping them
// must fail. A one-byte or empty message is too short to hold a CRC and is refused rather than
// read.
TEST(SampleCrc, MessageCheckReadsTheCrcHighByteFirstInFront) {
    SampleDownloader dl;
    EXPECT_TRUE(dl.check_download_msg_CRC(kGoldenMessage));
    Bytes swapped = kGoldenMessage;
    std::swap(swapped[0], swapped[1]);
    EXPECT_FALSE(dl.check_download_msg_CRC(swapped));
    Bytes damaged = kGoldenMessage;
    damaged.back() ^= 0x01;
    EXPECT_FALSE(dl.check_download_msg_CRC(damaged));
    EXPECT_TRUE(dl.check_download_msg_CRC(Bytes{0x00, 0x00}));
    EXPECT_FALSE(dl.check_download_msg_CRC(Bytes{0x00}));
    EXPECT_FALSE(dl.check_download_msg_CRC(Bytes{}));
}

// One window start, given in microseconds after the network epoch, and the five request bytes it
// must produce. A missing payload means the start is refused with an error.
struct StartCase {
    std::string label;
    std::int64_t start_us;  // network time
    std::optional<Bytes> payload;  // nothing: refused
};

class DownloadStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(DownloadStart, WindowStartBecomesFiveBytesOfNetworkMilliseconds) {
    // The local zone is set far from UTC so that any local-time conversion in the request would
    // change the bytes.
    diag_test::use_far_time_zone();
    SampleDownloader dl;
    const UtcTime start = network_instant(0) + std::chrono::microseconds(GetParam().start_us);
    // No record is ever received here, so the output path is never written.
    const auto result = dl.start_sample_download(start, start + 1h, "/tmp/unused", {1, 0}, kMac);
    // Only the microseconds are cut to whole milliseconds: 1'500'000 us is 1500 ms, which is
    // 0x05DC in the two low bytes.
    if (GetParam().payload) {
        EXPECT_FALSE(result.error);
        ASSERT_NE(result.request(), nullptr);
        EXPECT_EQ(*result.request(), *GetParam().payload);
    } else {
        // A refused start names the earliest time the field can hold, the network epoch, in its
        // error text.
        EXPECT_TRUE(result.error);
        ASSERT_NE(result.error_text(), nullptr);
        EXPECT_THAT(*result.error_text(), ::testing::HasSubstr("2013-01-01 00:00:00"));
    }
    // Starting never finishes a download, and the sample number stays 0 until the node's start
    // reply arrives.
    EXPECT_FALSE(result.finished);
    EXPECT_EQ(dl.sampleNumber, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, DownloadStart,
    ::testing::Values(StartCase{"at_the_epoch", 0, Bytes{0, 0, 0, 0, 0}},
                      StartCase{"one_and_a_half_seconds_later", 1'500'000, Bytes{0, 0, 0, 0x05, 0xDC}},
                      StartCase{"one_second_later", 1'000'000, Bytes{0, 0, 0, 0x03, 0xE8}},
                      StartCase{"fraction_of_a_millisecond_truncated", 999, Bytes{0, 0, 0, 0, 0}},
                      StartCase{"last_instant_the_field_holds", ((std::int64_t{1} << 40) - 1) * 1000 + 999,
                                Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
                      StartCase{"past_the_field", (std::int64_t{1} << 40) * 1000, std::nullopt},
                      StartCase{"before_the_epoch", -1'000'000, std::nullopt}),
    [](const auto& info) { return info.param.label; });

// Far from UTC, a start one second after the epoch must still give 1000 ms, 0x03E8, so the instant
// is never read as local time.
TEST(DownloadStartZone, StartTimeIsReadAsUtcWhateverTheLocalZone) {
    diag_test::use_far_time_zone();
    SampleDownloader dl;
    // 2013-01-01 00:00:01 UTC as a Unix instant.
    const UtcTime start{std::chrono::seconds(1356998401)};
    const auto result = dl.start_sample_download(start, start + 1h, "/tmp/unused", {1, 0}, kMac);
    EXPECT_EQ(*result.request(), (Bytes{0, 0, 0, 0x03, 0xE8}));
}

TEST_F(Downloader, StartReplyGivesTheFirstSampleNumber) {
    // The reply is read as a big-endian number of up to three bytes. A fourth byte is ignored, so
    // 00 01 2C gives 300. A shorter reply is read at its own length, so 01 00 gives 256 and an
    // empty reply gives 0. Each request is the number as three big-endian bytes.
    std::ignore = dl.start_sample_download(network_instant(0), network_instant(10'000), out(), {1, 0}, kMac);
    struct Case {
        Bytes reply;
        uint32_t number;
        Bytes request;
    };
    const std::vector<Case> cases = {
        {{0x00, 0x01, 0x02}, 258, {0, 1, 2}},
        {{0x00, 0x01, 0x2C, 0x99}, 300, {0, 1, 0x2C}},
        {{0x05}, 5, {0, 0, 5}},
        {{0x01, 0x00}, 256, {0, 1, 0}},
        {{}, 0, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        const auto result = dl.recv_start_sample_download_resp(c.reply);
        EXPECT_FALSE(result.error);
        EXPECT_EQ(*result.request(), c.request);
        EXPECT_EQ(dl.sampleNumber, c.number);
    }
}

// re_request_sample repeats the last request. request_next_sample adds one to the number and
// stores the new request in next_req_sample_msg, so a later repeat asks for the advanced number.
TEST_F(Downloader, ReRequestKeepsAndNextRequestAdvancesTheSampleNumber) {
    std::ignore = dl.start_sample_download(network_instant(0), network_instant(10'000), out(), {1, 0}, kMac);
    std::ignore = dl.recv_start_sample_download_resp(Bytes{0x00, 0x01, 0x02});
    EXPECT_EQ(*dl.re_request_sample().request(), (Bytes{0, 1, 2}));
    EXPECT_EQ(*dl.request_next_sample().request(), (Bytes{0, 1, 3}));
    EXPECT_EQ(*dl.re_request_sample().request(), (Bytes{0, 1, 3}));
    EXPECT_EQ(dl.next_req_sample_msg, (Bytes{0, 1, 3}));
}

TEST_F(Downloader, GoldenMessageKeepsItsRecordAndWritesItsCsvRow) {
    // The window runs from 0 to 60 s after the epoch, and the node's start reply gives sample 42.
    begin(0, 60'000, 42);
    const auto result = dl.recv_sample_download_msg(kGoldenMessage);
    ASSERT_NE(result.progress(), nullptr);
    EXPECT_FALSE(result.error);
    EXPECT_FALSE(result.finished);
    // The next request is the kept record's number plus one: 42 gives 00 00 2B.
    EXPECT_EQ(result.progress()->next_sample, (Bytes{0, 0, 43}));
    EXPECT_EQ(result.progress()->progress_bar, 0.0);  // one record: its own base
    EXPECT_EQ(dl.last_sample_number(), 42u);

    const auto decoded = SampleDownloader::decode_sample(dl.downloaded_samples_list.at(0));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, (DecodedSample{42, "2013-01-01 00:00:01", 7, 1, 1, 2, {0x01, 0x02}}));

    const auto closing = dl.end_sample_download();
    ASSERT_NE(closing.closing(), nullptr);
    EXPECT_TRUE(closing.finished);
    EXPECT_EQ(closing.closing()->downloaded_samples, 1u);
    EXPECT_EQ(closing.closing()->output_error, std::nullopt);
    // The data bytes 01 02 become "102" in the last column, since leading zeros are dropped from
    // the hex.
    EXPECT_EQ(read_file(csv()), "2013-01-01 00:00:01,42,7,1,1,102\n");
}

TEST_F(Downloader, ThreeRecordsInsideTheWindowAreKeptWithTheirProgress) {
    begin(0, 10'000, 10);
    const Bytes msg = samples_message(concat({sample_record(10, 1'000, 1, 0x04, {0x01}),
                                              sample_record(11, 2'000, 1, 0x04, {0x02}),
                                              sample_record(12, 5'500, 1, 0x04, {0x03})}));
    const auto result = dl.recv_sample_download_msg(msg);
    ASSERT_NE(result.progress(), nullptr);
    EXPECT_EQ(result.progress()->next_sample, (Bytes{0, 0, 13}));
    // From the first record (1 s) to the last (5.5 s) of a window ending at 10 s.
    EXPECT_DOUBLE_EQ(result.progress()->progress_bar, 50.0);
    EXPECT_EQ(dl.downloaded_samples(), 3u);
    EXPECT_EQ(dl.sampleNumber, 13u);

    const auto next = dl.recv_sample_download_msg(samples_message(sample_record(13, 7'300, 1, 0x04, {0x04})));
    // A later message keeps the first record as its base: (7.3 - 1) / 9 = 0.7.
    EXPECT_DOUBLE_EQ(next.progress()->progress_bar, 70.0);
}

TEST_F(Downloader, RecordAtTheWindowsEndClosesAndTheRestOfTheMessageIsIgnored) {
    // The window end is exclusive: the record at exactly 2000 ms closes the download. The third
    // record is never read, although its time lies inside the window.
    begin(0, 2'000, 1);
    const Bytes msg = samples_message(concat({sample_record(1, 1'000, 1, 0x04, {0x01}),
                                              sample_record(2, 2'000, 1, 0x04, {0x02}),
                                              sample_record(3, 1'500, 1, 0x04, {0x03})}));
    const auto result = dl.recv_sample_download_msg(msg);
    ASSERT_NE(result.closing(), nullptr);
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.closing()->downloaded_samples, 1u);
    EXPECT_EQ(dl.last_sample_number(), 1u);
    EXPECT_EQ(read_file(csv()), "2013-01-01 00:00:01,1,1,0,1,1\n");
}

TEST_F(Downloader, WindowEndKeepsItsFractionOfAMillisecond) {
    // The window ends at 1500.5 ms: a record at 1500 ms lies inside, one at 1501 ms does not.
    std::ignore = dl.start_sample_download(network_instant(0), network_instant(1'500) + 500us, out(), {0, 0}, kMac);
    std::ignore = dl.recv_start_sample_download_resp(Bytes{0, 0, 1});
    EXPECT_NE(dl.recv_sample_download_msg(samples_message(sample_record(1, 1'500, 1, 0, {}))).progress(), nullptr);
    EXPECT_NE(dl.recv_sample_download_msg(samples_message(sample_record(2, 1'501, 1, 0, {}))).closing(), nullptr);
    EXPECT_EQ(dl.downloaded_samples(), 1u);
}

TEST_F(Downloader, FirstRecordPastTheWindowClosesWithNothingKeptAndNoFile) {
    // {1, 1} asks for a KVX file as well. With nothing kept, no CSV file is created, the writer is
    // never called and no last sample number exists.
    begin(0, 1'000, 1, {1, 1});
    const auto result = dl.recv_sample_download_msg(samples_message(sample_record(1, 1'000, 1, 0x04, {0x01})));
    ASSERT_NE(result.closing(), nullptr);
    EXPECT_EQ(result.closing()->downloaded_samples, 0u);
    EXPECT_EQ(result.closing()->output_error, std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(csv()));
    EXPECT_TRUE(kvx->calls.empty());
    EXPECT_EQ(dl.last_sample_number(), std::nullopt);
}

TEST_F(Downloader, MessageFailingItsCrcIsDroppedAndAskedForAgainBeforeItsSampleIsGivenUp) {
    begin(0, 10'000, 300);
    const Bytes good = samples_message(sample_record(300, 1'000, 1, 0x04, {0x01}));
    Bytes bad = good;
    // Byte 2 is the first byte after the CRC, so flipping it makes the check fail.
    bad[2] ^= 0xFF;
    // Each spoilt message asks for the same sample again while retries last.
    for (unsigned i = 0; i < SampleDownloader::MAX_CRC_RETRIES; ++i) {
        const auto result = dl.recv_sample_download_msg(bad);
        EXPECT_FALSE(result.error);
        EXPECT_FALSE(result.finished);
        EXPECT_TRUE(std::holds_alternative<std::monostate>(result.response));
        EXPECT_EQ(dl.downloaded_samples(), 0u);
        EXPECT_EQ(*dl.re_request_sample().request(), (Bytes{0, 0x01, 0x2C})) << "retry " << i;  // 300
    }
    // One more failure in a row gives the sample up: 301 follows.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(dl.recv_sample_download_msg(bad).response));
    EXPECT_EQ(*dl.re_request_sample().request(), (Bytes{0, 0x01, 0x2D}));
}

// Moving to a new sample, whether by a failure or by request_next_sample, resets the failure
// count, so 301 gets a full set of retries before 302 is asked for.
TEST_F(Downloader, SkippingToTheNextSampleGivesItRetriesOfItsOwn) {
    begin(0, 10'000, 300);
    Bytes bad = samples_message(sample_record(300, 1'000, 1, 0x04, {0x01}));
    bad[2] ^= 0xFF;
    std::ignore = dl.recv_sample_download_msg(bad);
    std::ignore = dl.recv_sample_download_msg(bad);
    // The node then reports the stored sample damaged: 301 is asked for.
    EXPECT_EQ(*dl.request_next_sample().request(), (Bytes{0, 0x01, 0x2D}));
    for (unsigned i = 0; i < SampleDownloader::MAX_CRC_RETRIES; ++i) {
        std::ignore = dl.recv_sample_download_msg(bad);
        EXPECT_EQ(*dl.re_request_sample().request(), (Bytes{0, 0x01, 0x2D})) << "retry " << i;
    }
    std::ignore = dl.recv_sample_download_msg(bad);
    EXPECT_EQ(*dl.re_request_sample().request(), (Bytes{0, 0x01, 0x2E}));
}

TEST_F(Downloader, SampleArrivingWholeAfterACrcFailureIsKept) {
    begin(0, 10'000, 300);
    const Bytes good = samples_message(sample_record(300, 1'000, 1, 0x04, {0x01}));
    Bytes bad = good;
    bad[2] ^= 0xFF;
    std::ignore = dl.recv_sample_download_msg(bad);
    EXPECT_EQ(*dl.re_request_sample().request(), (Bytes{0, 0x01, 0x2C}));
    // A whole message after a failure is kept as usual and also resets the failure count.
    const auto result = dl.recv_sample_download_msg(good);
    ASSERT_NE(result.progress(), nullptr);
    EXPECT_EQ(result.progress()->next_sample, (Bytes{0, 0x01, 0x2D}));
    EXPECT_EQ(dl.last_sample_number(), 300u);
    // The count of failures starts again: a later spoilt message is retried too.
    std::ignore = dl.recv_sample_download_msg(bad);
    EXPECT_EQ(*dl.re_request_sample().request(), (Bytes{0, 0x01, 0x2D}));
}

// With start equal to end, the width of the progress range is zero, and progress must still be a
// finite number between 0 and 100.
TEST_F(Downloader, ProgressIsFiniteAndWithinBoundsAtEveryStep) {
    // Start equals end, and the first message holds no record: nothing to measure yet.
    begin(5'000, 5'000, 7);
    // Two zero bytes are a valid CRC over an empty body, so this is a message with no records.
    auto result = dl.recv_sample_download_msg(Bytes{0x00, 0x00});
    ASSERT_NE(result.progress(), nullptr);
    EXPECT_EQ(result.progress()->progress_bar, 0.0);
    // An empty message moves past the sample asked for, not back to sample 1.
    EXPECT_EQ(result.progress()->next_sample, (Bytes{0, 0, 8}));

    // Records out of order never give a negative value.
    result = dl.recv_sample_download_msg(samples_message(
        concat({sample_record(8, 4'000, 1, 0, {}), sample_record(9, 3'000, 1, 0, {})})));
    ASSERT_NE(result.progress(), nullptr);
    EXPECT_TRUE(std::isfinite(result.progress()->progress_bar));
    // The second record lies before the first, and the negative result is held at 0.
    EXPECT_EQ(result.progress()->progress_bar, 0.0);
}

// Records at 2 s and 6 s in a window ending at 10 s give (6 - 2) / (10 - 2) = 50. A following
// empty message keeps that value, and its next request moves from 3 to 4.
TEST_F(Downloader, ProgressOfAnEmptyMessageAfterRecordsKeepsTheLastValue) {
    begin(0, 10'000, 1);
    std::ignore = dl.recv_sample_download_msg(samples_message(
        concat({sample_record(1, 2'000, 1, 0, {}), sample_record(2, 6'000, 1, 0, {})})));
    const auto result = dl.recv_sample_download_msg(Bytes{0x00, 0x00});
    EXPECT_DOUBLE_EQ(result.progress()->progress_bar, 50.0);
    EXPECT_EQ(result.progress()->next_sample, (Bytes{0, 0, 4}));
}

TEST_F(Downloader, RecordCutShortIsNotKeptAndIsAskedForAgain) {
    begin(0, 10'000, 1);
    const Bytes whole = sample_record(1, 1'000, 1, 0x04, {0x01});
    Bytes cut = sample_record(2, 1'100, 1, 0x04, {0xAA, 0xBB, 0xCC, 0xDD});
    // Dropping two data bytes leaves the record's length byte pointing past the end of the
    // message.
    cut.resize(cut.size() - 2);
    auto result = dl.recv_sample_download_msg(samples_message(concat({whole, cut})));
    ASSERT_NE(result.progress(), nullptr);
    EXPECT_EQ(dl.downloaded_samples(), 1u);
    // The whole record ahead of the cut one is kept, and the next request points at the cut
    // record's number.
    EXPECT_EQ(result.progress()->next_sample, (Bytes{0, 0, 2}));

    // Cut again, now first in its message: the same sample is asked for again.
    result = dl.recv_sample_download_msg(samples_message(cut));
    EXPECT_FALSE(result.error);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(result.response));
    EXPECT_EQ(dl.re_request_sample().request()->back(), 2);
    EXPECT_EQ(dl.downloaded_samples(), 1u);

    // It comes whole: kept, and the download goes on after it.
    result = dl.recv_sample_download_msg(samples_message(sample_record(2, 1'100, 1, 0x04, {0xAA, 0xBB, 0xCC, 0xDD})));
    EXPECT_EQ(dl.downloaded_samples(), 2u);
    EXPECT_EQ(result.progress()->next_sample, (Bytes{0, 0, 3}));

    std::ignore = dl.end_sample_download();
    // The four data bytes have no leading zero, so all eight hex digits stay.
    EXPECT_EQ(read_file(csv()), "2013-01-01 00:00:01,1,1,0,1,1\n2013-01-01 00:00:01,2,1,0,1,AABBCCDD\n");
}

TEST_F(Downloader, FirstRecordThatNeverComesWholeEndsWithAnError) {
    begin(0, 10'000, 7);
    // Only the header, its length byte pointing past the message's end.
    Bytes header_only = sample_record(7, 1'200, 1, 0x04, {0x01});
    // Nine bytes keep the header but none of the data, which its length byte still counts.
    header_only.resize(9);
    for (unsigned attempt = 0; attempt < SampleDownloader::MAX_CRC_RETRIES; ++attempt) {
        const auto result = dl.recv_sample_download_msg(samples_message(header_only));
        ASSERT_FALSE(result.error) << attempt;
        EXPECT_EQ(*dl.re_request_sample().request(), (Bytes{0, 0, 7}));
    }
    // A record that keeps arriving cut is not skipped the way a CRC failure is. One attempt beyond
    // the retries ends the download with an error and keeps nothing.
    const auto result = dl.recv_sample_download_msg(samples_message(header_only));
    EXPECT_TRUE(result.error);
    ASSERT_NE(result.error_text(), nullptr);
    EXPECT_EQ(*result.error_text(), "Sample 7 never arrived whole. Please try the download again");
    EXPECT_EQ(dl.downloaded_samples(), 0u);
}

TEST_F(Downloader, ResumeAsksForTheSampleAfterTheLastKept) {
    begin(0, 10'000, 1);
    // Resuming needs a kept record to continue after, so it gives nothing before the first one.
    EXPECT_EQ(dl.resume_sample_download(), std::nullopt);  // nothing kept yet
    std::ignore = dl.recv_sample_download_msg(
        samples_message(concat({sample_record(1, 1'000, 1, 0, {0x01}), sample_record(2, 2'000, 1, 0, {0x02})})));
    // Skipped on: the resume still continues after the last kept.
    std::ignore = dl.request_next_sample();
    std::ignore = dl.request_next_sample();
    // The resume request is the last kept number plus one (2 + 1 = 3), whatever later requests had
    // moved the sample number to.
    EXPECT_EQ(dl.resume_sample_download(), (Bytes{0, 0, 3}));

    // A spoilt first message after the resume asks for that sample again.
    Bytes spoilt = samples_message(sample_record(3, 3'000, 1, 0, {0x03}));
    // Flipping the first CRC byte spoils the message while its body stays whole.
    spoilt[0] ^= 0xFF;
    const auto result = dl.recv_sample_download_msg(spoilt);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(result.response));
    EXPECT_EQ(*dl.re_request_sample().request(), (Bytes{0, 0, 3}));
    EXPECT_EQ(dl.downloaded_samples(), 2u);
}

TEST_F(Downloader, SampleNumbersEndTheDownloadInsteadOfWrapping) {
    // 0xFFFFFF is the highest number three request bytes can hold.
    begin(0, 10'000, 0xFFFFFE);
    auto result = dl.recv_sample_download_msg(samples_message(sample_record(0xFFFFFE, 1'000, 1, 0, {0x01})));
    ASSERT_NE(result.progress(), nullptr);
    EXPECT_EQ(result.progress()->next_sample, (Bytes{0xFF, 0xFF, 0xFF}));

    // Keeping sample 0xFFFFFF closes the download, because the next number would not fit.
    result = dl.recv_sample_download_msg(samples_message(sample_record(0xFFFFFF, 1'100, 1, 0, {0x02})));
    ASSERT_NE(result.closing(), nullptr);
    EXPECT_EQ(result.closing()->downloaded_samples, 2u);
    EXPECT_EQ(dl.last_sample_number(), 0xFFFFFFu);

    // After a skipped sample or a damaged message at the last number too.
    begin(0, 10'000, 0xFFFFFF);
    // Skipping past the last number closes too.
    EXPECT_NE(dl.request_next_sample().closing(), nullptr);
    begin(0, 10'000, 0xFFFFFF);
    for (unsigned i = 0; i < SampleDownloader::MAX_CRC_RETRIES; ++i) {
        // Three bytes that do not match their CRC are retried up to MAX_CRC_RETRIES times. The
        // next failure would move past 0xFFFFFF, so it closes the download instead.
        EXPECT_EQ(dl.recv_sample_download_msg(Bytes{0x12, 0x34, 0x56}).closing(), nullptr);  // retried
    }
    EXPECT_NE(dl.recv_sample_download_msg(Bytes{0x12, 0x34, 0x56}).closing(), nullptr);
}

TEST_F(Downloader, DecodesPortChannelLengthAndTime) {
    struct Case {
        Bytes record;
        DecodedSample expected;
    };
    // The byte after the record's third field carries the port in its top two bits and the channel
    // in the next four: 0x94 is 10 0101, port 2 and channel 5. Times are cut to whole seconds, so
    // 1999 ms reads as one second after the epoch.
    const std::vector<Case> cases = {
        {sample_record(5, 1'999, 17, 0xFF, {}), {5, "2013-01-01 00:00:01", 17, 3, 15, 0, {}}},
        {sample_record(6, 0, 1, 0x3C, {0x00, 0x00, 0x01, 0x00}), {6, "2013-01-01 00:00:00", 1, 0, 15, 4, {0, 0, 1, 0}}},
        {sample_record(7, 86'400'000, 2, 0x40, {0x00, 0xAB}), {7, "2013-01-02 00:00:00", 2, 1, 0, 2, {0x00, 0xAB}}},
        {sample_record(0xABCDEF, 1'099'511'627'775, 2, 0x94, {0x07}),
         {0xABCDEF, "2047-11-04 19:53:47", 2, 2, 5, 1, {0x07}}},
    };
    for (const auto& c : cases) {
        const auto decoded = SampleDownloader::decode_sample(c.record);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, c.expected) << c.expected.absolute_time;
    }
    // Ten zero bytes do not decode to a record.
    EXPECT_EQ(SampleDownloader::decode_sample(Bytes(10, 0)), std::nullopt);
}

TEST_F(Downloader, LastSampleNumberFollowsTheKeptRecords) {
    EXPECT_EQ(dl.last_sample_number(), std::nullopt);
    begin(0, 10'000, 20);
    EXPECT_EQ(dl.last_sample_number(), std::nullopt);
    std::ignore = dl.recv_sample_download_msg(samples_message(
        concat({sample_record(20, 1'000, 1, 0, {}), sample_record(21, 1'100, 1, 0, {})})));
    EXPECT_EQ(dl.last_sample_number(), 21u);
    std::ignore = dl.end_sample_download();
    // Ending the download keeps both the last number and the count.
    EXPECT_EQ(dl.last_sample_number(), 21u);
    EXPECT_EQ(dl.downloaded_samples(), 2u);
}

TEST_F(Downloader, DownloadTimeIsRoundedToHundredthsTiesToEven) {
    struct Case {
        std::chrono::microseconds elapsed;
        double expected;
    };
    // Elapsed time is given in seconds to two places, with ties going to the even digit: 0.125
    // gives 0.12 and 0.375 gives 0.38.
    for (const auto& c : {Case{3'141'590us, 3.14}, Case{125'000us, 0.12}, Case{375'000us, 0.38}, Case{0us, 0.0},
                          Case{12'000'000us, 12.0}}) {
        // Each pass starts again, and the time is measured from that start on the fixture's clock.
        std::ignore = dl.start_sample_download(network_instant(0), network_instant(10'000), out(), {0, 0}, kMac);
        clock.now += c.elapsed;
        const auto result = dl.end_sample_download();
        EXPECT_EQ(result.closing()->download_time, c.expected);
    }
}

TEST_F(Downloader, ResumedDownloadKeepsItsRecordsAndCountsTimeFromTheFirstStart) {
    begin(0, 10'000, 1);
    std::ignore = dl.recv_sample_download_msg(samples_message(sample_record(1, 1'000, 1, 0x04, {0x01})));
    clock.now += 2s;
    // The driver resumes with a request for the sample after the last one kept.
    ASSERT_EQ(dl.last_sample_number(), 1u);
    std::ignore = dl.recv_sample_download_msg(samples_message(sample_record(2, 2'000, 1, 0x04, {0x02})));
    clock.now += 500ms;
    const auto closing = dl.end_sample_download();
    EXPECT_EQ(closing.closing()->downloaded_samples, 2u);
    // 2 s plus 0.5 s: the time counts from the first start, not from the resume.
    EXPECT_EQ(closing.closing()->download_time, 2.5);
    EXPECT_EQ(read_file(csv()), "2013-01-01 00:00:01,1,1,0,1,1\n2013-01-01 00:00:02,2,1,0,1,2\n");
}

TEST_F(Downloader, NewDownloadStartsFromAnEmptyRecordList) {
    begin(0, 10'000, 1);
    std::ignore = dl.recv_sample_download_msg(samples_message(sample_record(1, 1'000, 1, 0, {0x01})));
    std::ignore = dl.end_sample_download();
    begin(0, 10'000, 50);
    EXPECT_EQ(dl.downloaded_samples(), 0u);
    // No value carried over from the last download's records.
    const auto result = dl.recv_sample_download_msg(Bytes{0x00, 0x00});
    EXPECT_EQ(result.progress()->progress_bar, 0.0);
    EXPECT_EQ(result.progress()->next_sample, (Bytes{0, 0, 51}));
}

}  // namespace
}  // namespace nfc
