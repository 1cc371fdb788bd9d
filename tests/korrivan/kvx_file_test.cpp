#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <unistd.h>

#include "korrivan/krv3_binary.hpp"
#include "korrivan/krv3_events.hpp"
#include "log_capture.hpp"
#include "test_helpers.hpp"

namespace korrivan {
namespace {

namespace fs = std::filesystem;

using korrivan::testing::bytes;

Bytes file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put_file(const fs::path& path, const Bytes& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

using korrivan::testing::error_text;

// An event of no kind of its own: it reads back as an unknown gateway message.
Event sample_event(Int event_id) { return Event(Value(Int(0x0102030405060708)), event_id, Value(make_datetime(2024, 5, 6, 7, 8, 9))); }

Bytes frame_of(GatewayMessage& message) {
    KRv3BinaryData codec;
    return codec._encode_to_hdlc(message.message_to_binary());
}

class KvxFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kvx_test_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path path(const char* name) const { return dir_ / name; }

    fs::path dir_;
};

const uint64_t kAllOnes = 0xFFFFFFFFFFFFFFFFull;

TEST_F(KvxFile, TheDownloadsHeaderThenOneFramePerWrite) {
    const fs::path p = path("download.kvx");
    KRv3GatewayFile file(1, kAllOnes, p.string());
    file.open(p.string());
    EXPECT_EQ(file_bytes(p), bytes({0xC5, 0x2A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0}));
    Event first = sample_event(1);
    file.write(first);
    Bytes expected = file_bytes(p);
    ASSERT_EQ(expected.size(), 16 + frame_of(first).size());
    EXPECT_EQ(Bytes(expected.begin() + 16, expected.end()), frame_of(first));
    Event second = sample_event(2);
    file.write(second);
    EXPECT_EQ(file_bytes(p).size(), expected.size() + frame_of(second).size());
    file.close();
}

TEST_F(KvxFile, HeaderIdsInTheirByteOrdersAndBack) {
    struct Row { uint64_t gateway, first; Bytes header; uint64_t first_read; };
    const Row rows[] = {
        {(1ull << 56) + 2, (1ull << 40) + 3, bytes({0xC5, 0x2A, 1, 0, 0, 0, 0, 0, 0, 2, 3, 0, 0, 0, 0, 1}),
         (1ull << 40) + 3},
        // Only the low 48 bits of the first event id are kept.
        {0, (1ull << 48) + 5, bytes({0xC5, 0x2A, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0}), 5},
    };
    for (const auto& row : rows) {
        const fs::path p = path("ids.kvx");
        fs::remove(p);
        {
            KRv3GatewayFile file(row.first, row.gateway, p.string());
            file.open();
            EXPECT_TRUE(file._header_written);
        }
        EXPECT_EQ(file_bytes(p), row.header);
        KRv3GatewayFile reader;
        reader.open(p.string());
        EXPECT_EQ(reader.gateway_id, row.gateway);
        EXPECT_EQ(reader.first_event_id, row.first_read);
        EXPECT_FALSE(reader._header_written);
    }
}

TEST_F(KvxFile, IdsCompletedFromMessagesNeverReplaced) {
    const fs::path p = path("late.kvx");
    KRv3GatewayFile file(std::nullopt, std::nullopt, p.string());
    file.open();
    // The header area is reserved at once; nothing is written into it yet.
    EXPECT_EQ(file_bytes(p), Bytes(16, 0));
    EXPECT_FALSE(file._header_written);

    Event event = sample_event(5);
    file.write(event);  // takes the first event id; an event's node id is no gateway id
    EXPECT_EQ(file.first_event_id, 5u);
    EXPECT_FALSE(file.gateway_id);
    EXPECT_FALSE(file._header_written);
    const Bytes so_far = file_bytes(p);
    EXPECT_EQ(Bytes(so_far.begin() + 16, so_far.end()), frame_of(event));

    Event later = sample_event(9);
    file._encode_header(&later);
    EXPECT_EQ(file.first_event_id, 5u);

    // An id of 0 counts as known.
    file.gateway_id = 0;
    Event third = sample_event(6);
    file.write(third);
    EXPECT_TRUE(file._header_written);
    const Bytes content = file_bytes(p);
    EXPECT_EQ(Bytes(content.begin(), content.begin() + 16), bytes({0xC5, 0x2A, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0}));
    // Both frames are intact behind the header, in the order written.
    Bytes frames = frame_of(event);
    const Bytes f3 = frame_of(third);
    frames.insert(frames.end(), f3.begin(), f3.end());
    EXPECT_EQ(Bytes(content.begin() + 16, content.end()), frames);
}

TEST_F(KvxFile, OnlyTheGatewaysOwnEventsNameTheGateway) {
    const fs::path p = path("gateway.kvx");
    KRv3GatewayFile file(std::nullopt, std::nullopt, p.string());
    file.open();
    DataSample sample(Value(Int(0x77)), 4, Value(make_datetime(2024, 1, 1)), 1, 2, 255, 3, Value(Int(9)));
    file._encode_header(&sample);
    EXPECT_EQ(file.first_event_id, 4u);
    EXPECT_FALSE(file.gateway_id);
    GatewayStartup startup(Value(Int(0x0102030405060708)), 8, Value(make_datetime(2024, 1, 1)));
    file._encode_header(&startup);
    EXPECT_EQ(file.first_event_id, 4u);
    EXPECT_EQ(file.gateway_id, 0x0102030405060708u);
    EXPECT_TRUE(file._header_written);
}

TEST_F(KvxFile, HeaderErrors) {
    const fs::path empty = path("empty.kvx");
    put_file(empty, {});
    KRv3GatewayFile a(1, 2);
    EXPECT_EQ(error_text<DecodeHeaderFailure>([&] { a.open(empty.string()); }),
              "File " + empty.string() + " read header length failure:\"b''\"");
    EXPECT_FALSE(a.is_open());  // a refused file is not kept open
    EXPECT_EQ(a.gateway_id, 2u);

    const fs::path shortfile = path("short.kvx");
    put_file(shortfile, bytes({0xC5, 0x2A, 0x01}));
    KRv3GatewayFile b;
    EXPECT_EQ(error_text<DecodeHeaderFailure>([&] { b.open(shortfile.string()); }),
              "File " + shortfile.string() + " read header length failure:\"b'c52a01'\"");

    const fs::path other = path("other.kvx");
    put_file(other, Bytes(20, 0x41));
    KRv3GatewayFile c;
    EXPECT_EQ(error_text<DecodeHeaderFailure>([&] { c.open(other.string()); }), "Invalid identifier bytes");
}

TEST_F(KvxFile, AnExistingLogOpenedToReadIsNeverWritten) {
    const fs::path p = path("log.kvx");
    {
        KRv3GatewayFile file(1, 7, p.string());
        file.open();
        Event event = sample_event(1);
        file.write(event);
    }
    const Bytes before = file_bytes(p);
    KRv3GatewayFile file;
    file.open(p.string());
    Event event = sample_event(2);
    EXPECT_THROW(file.write(event), DecodeFileFailure);
    EXPECT_FALSE(file._header_written);
    EXPECT_EQ(file_bytes(p), before);
}

TEST_F(KvxFile, WritingModesNeverTruncateAnExistingLog) {
    for (const char* mode : {"wb", "ab", "r+b", "a+b"}) {
        SCOPED_TRACE(mode);
        const fs::path p = path("append.kvx");
        fs::remove(p);
        Event first = sample_event(1);
        {
            KRv3GatewayFile file(1, 7, p.string());
            file.open();
            file.write(first);
        }
        Event second = sample_event(2);
        {
            KRv3GatewayFile file;
            file.open(p.string(), mode);
            file.write(second);  // rewrites the same header in place, then appends
        }
        Bytes expected = bytes({0xC5, 0x2A, 0, 0, 0, 0, 0, 0, 0, 7, 1, 0, 0, 0, 0, 0});
        for (Event* e : {&first, &second}) {
            const Bytes f = frame_of(*e);
            expected.insert(expected.end(), f.begin(), f.end());
        }
        EXPECT_EQ(file_bytes(p), expected);
    }
    KRv3GatewayFile file;
    EXPECT_THROW(file.open(path("append.kvx").string(), "q"), ValueError);
}

TEST_F(KvxFile, WriteWithoutOpenUsesTheRecordedDirectory) {
    const fs::path old_cwd = fs::current_path();
    fs::current_path(dir_);
    KRv3GatewayFile file(3, 4, "direct.kvx");
    fs::create_directories(dir_ / "elsewhere");
    fs::current_path(dir_ / "elsewhere");
    Event event = sample_event(3);
    file.write(event);
    fs::current_path(old_cwd);
    const Bytes content = file_bytes(dir_ / "direct.kvx");
    EXPECT_FALSE(fs::exists(dir_ / "elsewhere" / "direct.kvx"));
    ASSERT_GE(content.size(), 17u);
    EXPECT_EQ(Bytes(content.begin(), content.begin() + 16), bytes({0xC5, 0x2A, 0, 0, 0, 0, 0, 0, 0, 4, 3, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(content.begin() + 16, content.end()), frame_of(event));
}

TEST_F(KvxFile, ReadingInSmallStepsAndATruncatedTail) {
    const fs::path p = path("read.kvx");
    Event a = sample_event(1), b = sample_event(2);
    {
        KRv3GatewayFile file(1, 9, p.string());
        file.open();
        file.write(a);
        file.write(b);
    }
    const std::size_t frame_size = frame_of(a).size();
    {
        KRv3GatewayFile reader;
        reader.open(p.string());
        std::size_t got = 0, calls = 0, calls_with_objects = 0;
        for (; calls < 100; ++calls) {
            const auto objects = reader.read(7);
            got += objects.size();
            calls_with_objects += !objects.empty();
            if (got == 2) break;
        }
        EXPECT_EQ(got, 2u);
        EXPECT_EQ(calls_with_objects, 2u);
        EXPECT_GE(calls + 1, (2 * frame_size) / 7);
        EXPECT_TRUE(reader.decode().empty());  // past the last frame
        EXPECT_THROW(reader.readline(), NotImplementedError);
    }
    // A file cut inside its second frame gives the first and raises nothing.
    Bytes content = file_bytes(p);
    content.resize(content.size() - 3);
    put_file(p, content);
    KRv3GatewayFile reader;
    reader.open(p.string());
    const auto objects = reader.decode(4096);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]->message_to_binary(), a.message_to_binary());
    EXPECT_TRUE(reader.decode(4096).empty());
}

// A log of events 1 to 6 whose third cannot be read (a vibrating-wire sample with raw 0):
// every other event comes back, in order, whatever the read size; the refused one is
// reported once, by a warning line, and by the error of a read that had nothing else.
TEST_F(KvxFile, ARefusedEventLosesNoOtherEventOfTheLog) {
    const fs::path p = path("refused.kvx");
    const Value time(make_datetime(2024, 5, 6, 7, 8, 9));
    {
        KRv3GatewayFile file(1, 9, p.string());
        file.open();
        for (Int id = 1; id <= 6; ++id) {
            // Sensor type 16 has no decoder; 32 is a vibrating-wire frequency.
            DataSample sample(Value(Int(0x0102)), id, time, id, id == 3 ? 32 : 16, 2, 1, Value(Int(id == 3 ? 0 : 100 + id)));
            file.write(sample);
        }
    }
    const std::size_t size = fs::file_size(p);
    for (const std::size_t read_size : {std::size_t{4096}, std::size_t{64}, std::size_t{7}}) {
        SCOPED_TRACE(read_size);
        testing::LogCapture log("korrivan.krv3_binary", spdlog::level::warn);
        KRv3GatewayFile reader;
        reader.open(p.string());
        std::vector<Int> ids;
        std::size_t errors = 0;
        for (std::size_t reads = 0; reads <= size / read_size + 1; ++reads) {
            try {
                for (const auto& object : reader.read(read_size)) ids.push_back(*dynamic_cast<const Event&>(*object).event_id);
            } catch (const DecodeMessageFailure& e) {
                EXPECT_EQ(e.values().at(0), "q_number cannot be a zero value");
                ++errors;
            }
        }
        EXPECT_EQ(ids, (std::vector<Int>{1, 2, 4, 5, 6}));
        EXPECT_EQ(reader.bad_frames(), 1u);
        EXPECT_EQ(log.lines(), std::vector<std::string>{"warning Decode:object:Decoding message Failure"});
        EXPECT_LE(errors, 1u);
        if (read_size == 4096) {
            EXPECT_EQ(errors, 0u);
        }
    }
}

TEST_F(KvxFile, ClosedAndUnopenedFilesRefuseWork) {
    const fs::path p = path("closed.kvx");
    KRv3GatewayFile file(1, 2, p.string());
    file.open();
    file.close();
    file.close();  // closing twice is harmless
    const auto size = fs::file_size(p);
    Event event = sample_event(1);
    EXPECT_THROW(file.write(event), ValueError);  // a closed file is not opened again
    EXPECT_EQ(fs::file_size(p), size);
    EXPECT_THROW(file.decode(), ValueError);

    KRv3GatewayFile nameless;
    EXPECT_THROW(nameless.open(), ValueError);
    EXPECT_THROW(nameless.decode(), ValueError);
    EXPECT_THROW(nameless.close(), ValueError);
}

// A refused write takes nothing: no event id, no gateway id. The next log the same object
// writes names its own first event in its header.
TEST_F(KvxFile, ARefusedWriteTakesNoEventId) {
    put_file(path("short.kvx"), bytes({0xC5, 0x2A, 0x00}));
    struct Case {
        const char* name;
        std::function<void(KRv3GatewayFile&)> prepare;
        std::function<void(KRv3GatewayFile&, Event&)> refused;
    };
    const Case cases[] = {
        {"encode on a file never opened", [](KRv3GatewayFile&) {},
         [](KRv3GatewayFile& f, Event& e) { f.encode(e); }},
        {"write after close",
         [&](KRv3GatewayFile& f) {
             f.open(path("closed.kvx").string());
             f.close();
         },
         [](KRv3GatewayFile& f, Event& e) { f.write(e); }},
        {"encode on a log opened to read",
         [&](KRv3GatewayFile& f) { EXPECT_THROW(f.open(path("short.kvx").string()), DecodeHeaderFailure); },
         [](KRv3GatewayFile& f, Event& e) { f.encode(e); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KRv3GatewayFile file;
        c.prepare(file);
        Event refused = sample_event(77);
        EXPECT_ANY_THROW(c.refused(file, refused));
        EXPECT_ANY_THROW(c.refused(file, refused));  // and again
        EXPECT_EQ(file.first_event_id, std::nullopt);
        EXPECT_EQ(file.gateway_id, std::nullopt);
        EXPECT_FALSE(file._header_written);

        const fs::path next = path("next.kvx");
        fs::remove(next);
        file.gateway_id = 9;
        file.open(next.string());
        Event first = sample_event(100), second = sample_event(101);
        file.write(first);
        file.write(second);
        file.close();
        const Bytes written = file_bytes(next);
        ASSERT_GE(written.size(), 16u);
        EXPECT_EQ(Bytes(written.begin() + 10, written.begin() + 16), bytes({100, 0, 0, 0, 0, 0}));
    }
}

// A name given to open() that cannot be opened does not replace the recorded one.
TEST_F(KvxFile, AnOpenThatFailsKeepsTheRecordedName) {
    put_file(path("log.kvx"), bytes({0xC5, 0x2A, 0, 0, 0, 0, 0, 0, 0, 9, 1, 0, 0, 0, 0, 0}));
    KRv3GatewayFile file(1, 9, path("mine.kvx").string());
    EXPECT_THROW(file.open(path("log.kvx").string(), "q"), ValueError);
    EXPECT_THROW(file.open((path("no_such_dir") / "x.kvx").string()), fs::filesystem_error);
    EXPECT_EQ(file.file_name, std::optional<std::string>("mine.kvx"));
    file.open();
    EXPECT_TRUE(fs::exists(path("mine.kvx")));
}

// An object writing a log asked to open a file it refuses goes on writing its own log:
// its file stays open under its name with its ids and header state, the next event lands
// in it, and the refused file is left byte for byte as it was.
TEST_F(KvxFile, ARefusedOpenKeepsTheLogBeingWritten) {
    const Bytes good_log = bytes({0xC5, 0x2A, 0, 0, 0, 0, 0, 0, 0, 9, 1, 0, 0, 0, 0, 0});
    fs::create_directories(path("a_directory"));
    struct Case {
        const char* name;
        fs::path target;
        std::optional<Bytes> content;  // written there first
        const char* mode;
    };
    const Case cases[] = {
        {"bad identifier", path("other.kvx"), Bytes(20, 0x41), "rb"},
        {"bad identifier, a writing mode", path("other.kvx"), Bytes(20, 0x41), "a+b"},
        {"shorter than a header", path("short.kvx"), bytes({0xC5, 0x2A, 0x01}), "r+b"},
        {"empty", path("empty.kvx"), Bytes{}, "wb"},
        {"a full disk", "/dev/full", std::nullopt, "rb"},
        {"a directory", path("a_directory"), std::nullopt, "rb"},
        {"a missing folder", path("no_such_dir") / "x.kvx", std::nullopt, "rb"},
        {"a bad mode", path("good.kvx"), good_log, "q"},
        {"an exclusive mode on an existing log", path("good.kvx"), good_log, "xb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.target == "/dev/full" && !fs::exists("/dev/full")) continue;
        if (c.content) put_file(c.target, *c.content);
        const fs::path mine = path("mine.kvx");
        fs::remove(mine);
        KRv3GatewayFile file(1, 9, mine.string());
        file.open();
        Event first = sample_event(1);
        file.write(first);
        const Bytes mine_before = file_bytes(mine);

        EXPECT_ANY_THROW(file.open(c.target.string(), c.mode));
        EXPECT_TRUE(file.is_open());
        EXPECT_EQ(file.file_name, std::optional<std::string>("mine.kvx"));
        EXPECT_EQ(file.gateway_id, 9u);
        EXPECT_EQ(file.first_event_id, 1u);
        EXPECT_TRUE(file._header_written);
        if (c.content) {
            EXPECT_EQ(file_bytes(c.target), *c.content);
        }
        EXPECT_FALSE(fs::exists(path("no_such_dir")));

        Event second = sample_event(2);
        file.encode(second);
        Bytes expected = mine_before;
        const Bytes frame = frame_of(second);
        expected.insert(expected.end(), frame.begin(), frame.end());
        EXPECT_EQ(file_bytes(mine), expected);
        if (c.content) {
            EXPECT_EQ(file_bytes(c.target), *c.content);
        }
    }
}

// A write that opens the recorded file itself and is then refused leaves the object
// without a file, as it was; the next write opens it afresh.
TEST_F(KvxFile, AWriteRefusedAfterItOpenedTheFileLeavesNoFileOpen) {
    const fs::path p = path("limited.kvx");
    KRv3GatewayFile file(1, 2, p.string());
    Event first = sample_event(1);
    // A file-size limit past the header but short of the frame, with SIGXFSZ ignored so
    // that the write fails with EFBIG; both are put back before the checks.
    rlimit old_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_limit;
    limit.rlim_cur = 16 + 10;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool refused = error_text<fs::filesystem_error>([&] { file.write(first); }) != "<no error>";
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_TRUE(refused);
    EXPECT_FALSE(file.is_open());
    EXPECT_FALSE(file._header_written);

    file.write(first);
    const Bytes frame = frame_of(first);
    Bytes expected = bytes({0xC5, 0x2A, 0, 0, 0, 0, 0, 0, 0, 2, 1, 0, 0, 0, 0, 0});
    expected.insert(expected.end(), frame.begin(), frame.end());
    EXPECT_EQ(file_bytes(p), expected);
}

// What lies under a folder: each entry's path with its kind and its bytes, or the target
// of a link.
std::map<std::string, std::string> tree(const fs::path& top) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
        const std::string name = entry.path().lexically_relative(top).string();
        if (entry.is_symlink())
            out[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            out[name] = "folder";
        else {
            const Bytes content = file_bytes(entry.path());
            out[name] = "file " + std::string(content.begin(), content.end());
        }
    }
    return out;
}

// A file-size limit for this process, with SIGXFSZ ignored so that a write past it fails
// with EFBIG; both are put back when it goes.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        set_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool set() const { return set_; }

private:
    rlimit old_{};
    void (*handler_)(int) = nullptr;
    bool set_ = false;
};

// An open or a write that creates or rewrites its file and is then refused (the header or
// the frame cannot be written) leaves the disk as it was, wherever the path leads: the file
// it created is removed, and that is the file a link names, never the caller's link; a file
// that was there keeps its bytes. Without the limit the same call then goes through the
// same path.
TEST_F(KvxFile, ARefusedCallLeavesTheDiskAsItWas) {
    Event event = sample_event(1);
    Bytes old_log;
    {
        KRv3GatewayFile writer(1, 2, path("old.kvx").string());
        writer.open();
        for (int i = 0; i < 3; ++i) writer.write(event);
    }
    old_log = file_bytes(path("old.kvx"));
    const std::size_t written = 16 + frame_of(event).size();  // by write() on its own
    ASSERT_GT(old_log.size(), written);
    ASSERT_GT(written, 30u);  // past each limit below
    using Lay = std::function<void(const fs::path&)>;
    const auto link = [](const char* to, const char* at) {
        return [=](const fs::path& d) { fs::create_symlink(to, d / at); };
    };
    struct Case {
        const char* name;
        Lay lay;           // what is there before the call
        const char* given; // the path the file object is made with
        bool write;        // write() without open(), else open()
        rlim_t limit;
    };
    const Case cases[] = {
        {"open of a new file", [](const fs::path&) {}, "new.kvx", false, 5},
        {"open through a dangling link", link("target.kvx", "link.kvx"), "link.kvx", false, 5},
        {"open through a chain of links to a folder's file",
         [&](const fs::path& d) {
             fs::create_directories(d / "sub");
             link("link2.kvx", "link1.kvx")(d);
             link("sub/target.kvx", "link2.kvx")(d);
         },
         "link1.kvx", false, 5},
        {"open of a new file in a linked folder",
         [&](const fs::path& d) {
             fs::create_directories(d / "real");
             link("real", "folder")(d);
         },
         "folder/new.kvx", false, 5},
        {"open through a link to a full disk",
         [&](const fs::path& d) {
             if (fs::exists("/dev/full")) fs::create_symlink("/dev/full", d / "full.kvx");
         },
         "full.kvx", false, RLIM_INFINITY},
        {"write of a new file", [](const fs::path&) {}, "new.kvx", true, 26},
        {"write through a dangling link", link("target.kvx", "link.kvx"), "link.kvx", true, 26},
        {"write over an existing log", [&](const fs::path& d) { put_file(d / "log.kvx", old_log); }, "log.kvx",
         true, 26},
        {"write over an existing log through a link",
         [&](const fs::path& d) {
             put_file(d / "log.kvx", old_log);
             link("log.kvx", "link.kvx")(d);
         },
         "link.kvx", true, 26},
        {"write over an existing log shorter than what it writes",
         [&](const fs::path& d) { put_file(d / "log.kvx", Bytes(old_log.begin(), old_log.begin() + 20)); }, "log.kvx",
         true, 30},
        {"write over an existing empty file", [&](const fs::path& d) { put_file(d / "empty.kvx", {}); }, "empty.kvx",
         true, 10},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path d = dir_ / ("case" + std::to_string(index++));
        fs::create_directories(d);
        c.lay(d);
        if (!fs::exists(d / c.given) && !fs::is_symlink(d / c.given) && c.limit == RLIM_INFINITY) continue;
        const auto before = tree(d);
        KRv3GatewayFile file(1, 2, (d / c.given).string());
        {
            FileSizeLimit limit(c.limit);
            ASSERT_TRUE(limit.set());
            EXPECT_THROW(c.write ? file.write(event) : file.open(), fs::filesystem_error);
        }
        EXPECT_FALSE(file.is_open());
        EXPECT_EQ(tree(d), before);
        if (c.limit == RLIM_INFINITY) continue;  // refused however often it is tried

        c.write ? file.write(event) : file.open();
        EXPECT_EQ(file_bytes(d / c.given).size(), c.write ? written : 16u);
        EXPECT_EQ(fs::is_symlink(d / c.given), before.count(c.given) && before.at(c.given).starts_with("link"));
    }
}

// A header that cannot be written whole (here the first event completes the ids of a log
// opened without them) leaves its area as it was: no header cut short stays on disk, and
// the next event writes it whole.
TEST_F(KvxFile, AHeaderCutShortIsPutBack) {
    const fs::path p = path("later.kvx");
    KRv3GatewayFile file(std::nullopt, std::nullopt, p.string());
    file.open();
    const Bytes before = file_bytes(p);
    ASSERT_EQ(before, Bytes(16, 0));
    VistorConnectionReport gateways(Value(Int(0x0A0B0C0D0E0F1011)), 77, Value(make_datetime(2024, 5, 6, 7, 8, 9)), 1, 0,
                                    "8", "p", "r", "r2");
    {
        FileSizeLimit limit(5);
        ASSERT_TRUE(limit.set());
        EXPECT_THROW(file.write(gateways), DecodeFileFailure);
    }
    EXPECT_EQ(file_bytes(p), before);
    EXPECT_FALSE(file._header_written);
    EXPECT_EQ(file.gateway_id, std::nullopt);

    file.write(gateways);
    Bytes expected = bytes({0xC5, 0x2A, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 77, 0, 0, 0, 0, 0});
    const Bytes frame = frame_of(gateways);
    expected.insert(expected.end(), frame.begin(), frame.end());
    EXPECT_EQ(file_bytes(p), expected);
}

TEST_F(KvxFile, AFullDiskIsAnErrorNotASilentLoss) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    KRv3GatewayFile file(1, 2, "/dev/full");
    EXPECT_THROW(file.open(), fs::filesystem_error);
}

// A message whose frame the reader would drop is never written: however far the file
// object has come, the refusal leaves the file and the object as they were.
TEST_F(KvxFile, AFrameOverTheCapIsRefusedAndTheFileKept) {
    const fs::path p = path("big.kvx");
    // A gateway's own event over the cap: were it taken, it would name both ids.
    VistorConnectionReport big(Value(Int(0x0A0B0C0D0E0F1011)), 77, Value(make_datetime(2024, 5, 6, 7, 8, 9)), 1, 0,
                               std::string(70000, '8'), "p", "r", "r2");
    const std::string refusal = "Message too long for one frame: 70047 bytes escaped, at most 65536";
    Event small = sample_event(1);
    Bytes existing_log;
    {
        KRv3GatewayFile writer(1, 2, p.string());
        writer.open();
        writer.write(small);
        writer.write(small);
        existing_log = file_bytes(p);
    }
    struct Case {
        const char* name;
        bool existing;  // the file is there before the write
        bool opened;    // open() and one small write before the big one
        std::optional<uint64_t> gateway, first;
    };
    const Case cases[] = {
        {"an existing log, write() before open()", true, false, std::nullopt, std::nullopt},
        {"an existing log, ids given", true, false, 3, 4},
        {"no file yet, write() before open()", false, false, std::nullopt, std::nullopt},
        {"a new file, its header not yet written", false, false, std::nullopt, 9},
        {"open, after a small event", false, true, 5, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(p);
        if (c.existing) put_file(p, existing_log);
        KRv3GatewayFile file(c.first, c.gateway, p.string());
        if (c.opened) {
            file.open();
            file.write(small);
        }
        const bool existed = fs::exists(p);
        const Bytes before = existed ? file_bytes(p) : Bytes{};
        const auto ids = std::pair(file.gateway_id, file.first_event_id);
        const bool header_written = file._header_written;
        const bool was_open = file.is_open();
        EXPECT_EQ(error_text<ValueError>([&] { file.write(big); }), refusal);
        EXPECT_EQ(error_text<ValueError>([&] { file.encode(big); }), refusal);
        EXPECT_EQ(fs::exists(p), existed);
        if (existed) {
            EXPECT_EQ(file_bytes(p), before);
        }
        EXPECT_EQ(std::pair(file.gateway_id, file.first_event_id), ids);
        EXPECT_EQ(file._header_written, header_written);
        EXPECT_EQ(file.is_open(), was_open);
    }

    // A frame that big, put there by hand, is dropped whatever the read size.
    Bytes content = existing_log;
    const Bytes frame = frame_of(big);
    content.insert(content.end(), frame.begin(), frame.end());
    put_file(p, content);
    for (std::size_t read_size : {std::size_t{100}, std::size_t{100000}}) {
        SCOPED_TRACE(read_size);
        KRv3GatewayFile reader;
        reader.open(p.string());
        std::size_t got = 0;
        for (int i = 0; i < 2000; ++i) got += reader.read(read_size).size();
        EXPECT_EQ(got, 2u);  // the small events only
        EXPECT_EQ(reader.bad_frames(), 1u);
    }
}

// A write cut short by a file-size limit is cut back off the file: the log stays whole.
TEST_F(KvxFile, AFrameWriteThatFailsIsCutBackOffTheFile) {
    const fs::path p = path("limited.kvx");
    Event first = sample_event(1);
    {
        KRv3GatewayFile file(1, 2, p.string());
        file.open();
        file.write(first);
    }
    const Bytes before = file_bytes(p);
    // A file-size limit a few bytes past the end, with SIGXFSZ ignored so that the write
    // fails with EFBIG; both are put back before the checks.
    rlimit old_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_limit;
    limit.rlim_cur = static_cast<rlim_t>(before.size() + 10);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    int error_number = 0;
    {
        KRv3GatewayFile file;
        file.open(p.string(), "ab");
        Event second = sample_event(2);
        try {
            file.write(second);
        } catch (const fs::filesystem_error& e) {
            error_number = e.code().value();
        }
    }
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(error_number, EFBIG);
    EXPECT_EQ(file_bytes(p), before);
    KRv3GatewayFile reader;
    reader.open(p.string());
    EXPECT_EQ(reader.decode(4096).size(), 1u);
}

}  // namespace
}  // namespace korrivan
