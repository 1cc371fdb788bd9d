// The source tree keeps its layers; the checker itself is tried on small trees
// that break one rule each.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "include_layers.hpp"

namespace layering {
namespace {

// One finding per line, for the failure message.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

TEST(IncludeLayers, TheSourceTreeKeepsItsLayers) {
    const auto files = read_tree(VALTRONE_SOURCE_DIR);
    // Too few files would mean the wrong root was read, and an empty tree would pass with no
    // findings.
    ASSERT_GT(files.size(), 100u);
    const auto found = violations(files);
    EXPECT_TRUE(found.empty()) << joined(found);
}

TEST(IncludeLayers, ParsesQuotedAndAngledIncludes) {
    const auto includes = parse_includes(
        "#pragma once\n#include <vector>\n  #  include \"app/App.hpp\" // why\n// #include <QWidget>\nint x;\n");
    ASSERT_EQ(includes.size(), 2u);
    EXPECT_EQ(includes[0].name, "vector");
    EXPECT_TRUE(includes[0].angled);
    EXPECT_EQ(includes[1].name, "app/App.hpp");
    EXPECT_FALSE(includes[1].angled);
    EXPECT_EQ(includes[1].line, 3);
}

// A small tree: the wrapper of the generated header, a header of each layer.
std::vector<SourceFile> base_tree() {
    // Each rule is used lawfully here: a shared header from app/, swallowed.hpp from NFC/pcsc/
    // (its lowest layer), the one exception pair, and the generated header reached only from
    // korrivan/ and an NFC/ source.
    return {
        {"korrivan/uplink1_3.hpp", {{"uplink1_3.pb.h", false, 1}}},
        {"korrivan/krv3_binary.hpp", {{"korrivan/uplink1_3.hpp", false, 1}, {"fmt/format.h", true, 2}}},
        {"korrivan/big_endian.hpp", {{"cstdint", true, 1}, {"span", true, 2}}},
        {"korrivan/crc16.hpp", {{"array", true, 1}}},
        {"NFC/swallowed.hpp", {{"string_view", true, 1}}},
        {"NFC/pcsc/pcsc.hpp", {{"memory", true, 1}, {"NFC/swallowed.hpp", false, 2}}},
        {"NFC/link.hpp", {{"NFC/pcsc/pcsc.hpp", false, 1}}},
        {"NFC/sample_files.cpp", {{"korrivan/krv3_binary.hpp", false, 1}}},
        {"NFC/sample_files.hpp", {{"NFC/link.hpp", false, 1}}},
        {"app/App.hpp", {{"NFC/sample_files.hpp", false, 1}, {"korrivan/big_endian.hpp", false, 2}}},
        {"DateTimeEntry/DateTimeEntry.hpp", {{"QFrame", true, 1}}},
        {"gui/NFCAppGui.hpp", {{"QWidget", true, 1}, {"app/App.hpp", false, 2}, {"DateTimeEntry/DateTimeEntry.hpp", false, 3}}},
        {"gui/Valtrone_NFC_Windows_App.cpp", {{"NFC/pcsc/winscard_service.hpp", false, 1}}},
        {"NFC/pcsc/winscard_service.hpp", {}},
    };
}

TEST(IncludeLayers, ALayeredTreePasses) { EXPECT_EQ(violations(base_tree()), std::vector<std::string>{}); }

struct BrokenRule {
    const char* what;
    SourceFile added;
    const char* expected;  // a part of one of the lines reported
    // More than one when the added file breaks a rule that is seen from several places.
    std::size_t count = 1;  // lines reported
};

// Lets gtest print a failing parameter by its description.
void PrintTo(const BrokenRule& rule, std::ostream* out) { *out << rule.what; }

class IncludeLayersBroken : public testing::TestWithParam<BrokenRule> {};

TEST_P(IncludeLayersBroken, IsReported) {
    auto tree = base_tree();
    // The added file goes last, so a path already in the base tree resolves to the added file,
    // while the base file's own includes are still checked.
    tree.push_back(GetParam().added);
    const auto found = violations(tree);
    ASSERT_EQ(found.size(), GetParam().count) << joined(found);
    // expected need only be a substring of one reported line.
    EXPECT_TRUE(std::any_of(found.begin(), found.end(),
                            [](const std::string& line) { return line.find(GetParam().expected) != std::string::npos; }))
        << joined(found);
}

// The counts above one: "app into the library" adds a neighbour line and a chain from
// app/Task.cpp; "a shared header that grows" adds the shared-header line when app/App.hpp includes
// it and a chain each from app/App.hpp and gui/NFCAppGui.hpp; "generated header reached through
// NFC" adds the NFC/ header line and the same two chains.
INSTANTIATE_TEST_SUITE_P(
    Rules, IncludeLayersBroken,
    testing::Values(
        BrokenRule{"gui past app", {"gui/Status.cpp", {{"NFC/link.hpp", false, 4}}}, "gui/Status.cpp:4: #include \"NFC/link.hpp\": gui/ includes past its neighbour"},
        BrokenRule{"app into the library", {"app/Task.cpp", {{"korrivan/big_endian.hpp", false, 1}, {"korrivan/krv3_binary.hpp", false, 2}}}, "app/Task.cpp:2: #include \"korrivan/krv3_binary.hpp\": app/ includes past", 2},
        BrokenRule{"climbing back", {"NFC/NFC_Diagnostics.cpp", {{"app/App.hpp", false, 7}}}, "NFC/ includes past its neighbour"},
        BrokenRule{"library climbing back", {"korrivan/node_info.cpp", {{"NFC/link.hpp", false, 3}}}, "korrivan/node_info.cpp:3"},
        BrokenRule{"PC/SC into the link", {"NFC/pcsc/winscard_context.cpp", {{"NFC/link.hpp", false, 2}}}, "NFC/pcsc/ includes past"},
        BrokenRule{"widget into the window", {"DateTimeEntry/DatePattern.cpp", {{"gui/NFCAppGui.hpp", false, 2}}}, "DateTimeEntry/ includes past"},
        BrokenRule{"Qt in app", {"app/Platform.hpp", {{"QString", true, 5}}}, "Qt only in gui/"},
        BrokenRule{"Qt in NFC", {"NFC/clock.hpp", {{"QtCore/QThread", true, 5}}}, "Qt only in gui/"},
        BrokenRule{"another library in korrivan", {"korrivan/logging.cpp", {{"openssl/evp.h", true, 2}}}, "protobuf, fmt and spdlog only"},
        BrokenRule{"generated header outside its wrapper", {"korrivan/krv3_events.hpp", {{"uplink1_3.pb.h", false, 2}}}, "goes through korrivan/uplink1_3.hpp"},
        BrokenRule{"the library in an NFC header", {"NFC/SampleDownloader.hpp", {{"korrivan/crc16.hpp", false, 25}}}, "NFC/SampleDownloader.hpp:25: #include \"korrivan/crc16.hpp\": the library stays out of NFC/'s headers"},
        BrokenRule{"the library into a tool header", {"korrivan/krv3_events.cpp", {{"NFC/swallowed.hpp", false, 9}}}, "shared header of the layers above"},
        BrokenRule{"a shared header that grows", {"korrivan/big_endian.hpp", {{"korrivan/uplink1_3.hpp", false, 3}}}, "standard headers only", 3},
        BrokenRule{"generated header reached through NFC", {"NFC/sample_files.hpp", {{"korrivan/krv3_binary.hpp", false, 1}}}, "app/App.hpp: parses the generated header: uplink1_3.pb.h <- korrivan/uplink1_3.hpp <- korrivan/krv3_binary.hpp <- NFC/sample_files.hpp <- app/App.hpp", 3}),
    [](const auto& info) {
        // Test names keep letters and digits only: "gui past app" becomes guipastapp.
        std::string name;
        for (const char* c = info.param.what; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
        return name;
    });

}  // namespace
}  // namespace layering
