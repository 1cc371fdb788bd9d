#pragma once
// The include rules of the source tree, checked on the #include lines of each
// file: a layer includes itself and its neighbour below, nothing climbs back,
// Qt stays in gui/ and DateTimeEntry/, the library depends on protobuf, fmt and
// spdlog only, NFC/ includes it in its sources only, and its generated header
// is reached from no file of app/, gui/ or DateTimeEntry/.

#include <filesystem>
#include <string>
#include <vector>

namespace layering {

struct Include {
    std::string name;  // as written between the quotes or the angle brackets
    bool angled = false;
    int line = 0;
};

struct SourceFile {
    std::string path;  // from the source root, '/'-separated: "app/App.hpp"
    std::vector<Include> includes;
};

// The #include lines of a file's text.
std::vector<Include> parse_includes(const std::string& text);

// Every .hpp and .cpp of the layers' folders under `root`.
std::vector<SourceFile> read_tree(const std::filesystem::path& root);

// One line per broken rule, naming the file, the line and the include.
std::vector<std::string> violations(const std::vector<SourceFile>& files);

}  // namespace layering
