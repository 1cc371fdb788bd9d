/*
 * Checks each file's #include lines against the layer rules of the tree. parse_includes pulls the
 * includes out of a text, read_tree reads every .hpp and .cpp of the five layer folders sorted by
 * path, and violations hands that list to a Checker. The Checker indexes the files by path, first
 * judges each include alone against the layer of its file, then walks quoted includes
 * breadth-first from each file of app/, gui/ and DateTimeEntry/ to see whether the generated
 * header is reached. Findings come back as text lines in the order found.
 */
#include "include_layers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <deque>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string_view>

namespace layering {

namespace {

// The generated header is recognised by its base name alone, whatever folder the include writes
// before it.
constexpr std::string_view kGenerated = "uplink1_3.pb.h";
// The one header through which the library includes its generated code.
constexpr std::string_view kGeneratedWrapper = "korrivan/uplink1_3.hpp";

// A layer is a path prefix, the prefixes its files may include by quotes, and whether Qt headers
// are allowed there.
struct Layer {
    std::string_view folder;
    // korrivan/ and NFC/pcsc/ list only themselves, so they may include no other layer.
    std::vector<std::string_view> may_include;
    bool qt = false;
};

// Longest folder first, so that NFC/pcsc/ is found before NFC/.
const std::array<Layer, 6> kLayers{{
    {"NFC/pcsc/", {"NFC/pcsc/"}},
    {"korrivan/", {"korrivan/"}},
    {"NFC/", {"NFC/", "korrivan/"}},
    {"app/", {"app/", "NFC/"}},
    {"DateTimeEntry/", {"DateTimeEntry/"}, true},
    {"gui/", {"gui/", "app/", "DateTimeEntry/"}, true},
}};

// Headers of standard includes only, which the layers from `lowest` up may use.
struct Shared {
    std::string_view path;
    std::string_view lowest;
};
// NFC/swallowed.hpp has lowest NFC/pcsc/, so every layer but korrivan/ may include it.
constexpr std::array<Shared, 2> kShared{{
    {"korrivan/big_endian.hpp", "korrivan/"},
    {"NFC/swallowed.hpp", "NFC/pcsc/"},
}};
// The layers from the bottom up.
constexpr std::array<std::string_view, 6> kOrder{"korrivan/", "NFC/pcsc/", "NFC/", "app/", "DateTimeEntry/", "gui/"};

// The index in kOrder: rank("korrivan/") is 0, rank("NFC/") is 2, and a folder not listed ranks 6,
// above every layer.
std::size_t rank(std::string_view folder) {
    return static_cast<std::size_t>(std::find(kOrder.begin(), kOrder.end(), folder) - kOrder.begin());
}

// The start-up makes the process-wide PC/SC service and hands it down.
struct Exception {
    std::string_view file;
    std::string_view include;
};
// Only this exact pair of includer and target skips the neighbour rule.
constexpr std::array<Exception, 1> kExceptions{{
    {"gui/Valtrone_NFC_Windows_App.cpp", "NFC/pcsc/winscard_service.hpp"},
}};

// What the library may include besides the standard headers.
constexpr std::array<std::string_view, 3> kLibraryDependencies{"google/protobuf/", "fmt/", "spdlog/"};

// substr clamps to the text, so a text shorter than the prefix compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The first match in kLayers wins; a file outside every folder gets nullptr and none of its
// includes is checked.
const Layer* layer_of(std::string_view path) {
    for (const Layer& layer : kLayers)
        if (starts_with(path, layer.folder)) return &layer;
    return nullptr;
}

bool is_generated(std::string_view name) {
    const auto slash = name.rfind('/');
    return (slash == std::string_view::npos ? name : name.substr(slash + 1)) == kGenerated;
}

// Any angled name starting with 'Q' counts, so <QWidget> and <QtCore/QThread> both do.
bool is_qt(const Include& include) { return include.angled && !include.name.empty() && include.name[0] == 'Q'; }

// A standard header: no folder and no ".h" (<vector>, <cstdint>).
bool is_standard(const Include& include) {
    const std::string_view name = include.name;
    return include.angled && name.find('/') == std::string_view::npos && !name.ends_with(".h");
}

// The folder with its trailing slash: "NFC/link.hpp" gives "NFC/", a bare name gives "".
std::string folder_of(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash + 1));
}

class Checker {
public:
    // by_path_ points into `files`, which must outlive the Checker unchanged; with a repeated path
    // the later entry wins.
    explicit Checker(const std::vector<SourceFile>& files) : files_(files) {
        for (const SourceFile& file : files) by_path_[file.path] = &file;
    }

    // found_ is moved out, so run yields its findings once.
    std::vector<std::string> run() {
        for (const SourceFile& file : files_) {
            for (const Include& include : file.includes) check(file, include);
        }
        // The reachability walk runs after every include has been judged, so its lines come last.
        for (const SourceFile& file : files_) check_generated_unreached(file);
        return std::move(found_);
    }

private:
    // The project file a quoted include names: from the root, else beside the includer.
    const SourceFile* resolve(const SourceFile& file, const Include& include) const {
        // Angled includes never resolve, so the layer rules and the walk follow quoted includes
        // only.
        if (include.angled) return nullptr;
        if (auto it = by_path_.find(include.name); it != by_path_.end()) return it->second;
        // Example: "pcsc/pcsc.hpp" written in NFC/link.hpp resolves to NFC/pcsc/pcsc.hpp when no
        // file at the root has that path.
        if (auto it = by_path_.find(folder_of(file.path) + include.name); it != by_path_.end()) return it->second;
        return nullptr;
    }

    void report(const SourceFile& file, const Include& include, std::string_view why) {
        // Gives for instance: gui/Status.cpp:4: #include "NFC/link.hpp": gui/ includes past its
        // neighbour.
        found_.push_back(fmt::format("{}:{}: #include {}{}{}: {}", file.path, include.line, include.angled ? '<' : '"',
                                     include.name, include.angled ? '>' : '"', why));
    }

    void check(const SourceFile& file, const Include& include) {
        const Layer* layer = layer_of(file.path);
        if (!layer) return;
        // This rule comes first and returns, so the wrapper's own include of the generated header
        // meets no other rule.
        if (is_generated(include.name)) {
            if (file.path != kGeneratedWrapper) report(file, include, "the generated header goes through korrivan/uplink1_3.hpp");
            return;
        }
        if (is_qt(include) && !layer->qt) report(file, include, "Qt only in gui/ and DateTimeEntry/");
        // Angled includes stop here: outside korrivan/ only the Qt rule applies, and in korrivan/
        // a name without a folder passes.
        if (include.angled) {
            // System headers sit at the top; other libraries' headers in their folder.
            if (layer->folder == "korrivan/" && include.name.find('/') != std::string::npos &&
                std::none_of(kLibraryDependencies.begin(), kLibraryDependencies.end(),
                             [&](std::string_view dep) { return starts_with(include.name, dep); }))
                report(file, include, "the library depends on protobuf, fmt and spdlog only");
            return;
        }
        const SourceFile* target = resolve(file, include);
        if (!target) return;  // a file of the build (moc output), not of the tree
        const std::string_view to = target->path;
        // A shared header skips the neighbour rule; the includer must rank at or above its lowest
        // layer instead.
        if (const auto shared = std::find_if(kShared.begin(), kShared.end(), [&](const Shared& h) { return h.path == to; });
            shared != kShared.end()) {
            if (rank(layer->folder) < rank(shared->lowest)) report(file, include, "a shared header of the layers above");
            // The shared header's own includes are checked once per file that includes it and
            // reported at the header's lines.
            for (const Include& inner : target->includes)
                if (!is_standard(inner)) report(*target, inner, "a shared header takes standard headers only");
            return;
        }
        for (const Exception& exception : kExceptions)
            if (file.path == exception.file && to == exception.include) return;
        const bool allowed = std::any_of(layer->may_include.begin(), layer->may_include.end(),
                                         [&](std::string_view folder) { return starts_with(to, folder); });
        // Targets match by prefix, so NFC/ listing "NFC/" also admits NFC/pcsc/.
        if (!allowed) report(file, include, fmt::format("{} includes past its neighbour", layer->folder));
        // The layers above see NFC/ through its headers: the library stays in its sources.
        else if (layer->folder == "NFC/" && file.path.ends_with(".hpp") && starts_with(to, "korrivan/"))
            report(file, include, "the library stays out of NFC/'s headers");
    }

    // No file above NFC/ reaches the generated header through the headers it includes.
    void check_generated_unreached(const SourceFile& start) {
        const Layer* layer = layer_of(start.path);
        // Only files of app/ and of the Qt layers are starting points.
        if (!layer || !(layer->folder == "app/" || layer->qt)) return;
        // parent marks the files already seen and records who included each one, for the chain in
        // the report.
        std::map<const SourceFile*, const SourceFile*> parent{{&start, nullptr}};
        std::deque<const SourceFile*> queue{&start};
        while (!queue.empty()) {
            const SourceFile* file = queue.front();
            queue.pop_front();
            for (const Include& include : file->includes) {
                // The name is tested before resolving, so the walk stops at the first file
                // including it: one chain per starting file.
                if (is_generated(include.name)) {
                    std::string chain = fmt::format("{} <- {}", include.name, file->path);
                    // Follows parent links back to the start, whose parent is nullptr.
                    for (const SourceFile* up = parent[file]; up; up = parent[up]) chain += " <- " + up->path;
                    found_.push_back(fmt::format("{}: parses the generated header: {}", start.path, chain));
                    return;
                }
                const SourceFile* next = resolve(*file, include);
                // emplace fails for a file already seen, so each file is queued once and include
                // cycles end.
                if (next && parent.emplace(next, file).second) queue.push_back(next);
            }
        }
    }

    const std::vector<SourceFile>& files_;
    std::map<std::string, const SourceFile*, std::less<>> by_path_;
    std::vector<std::string> found_;
};

}  // namespace

std::vector<Include> parse_includes(const std::string& text) {
    std::vector<Include> includes;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        std::string_view rest(line);
        // find_first_not_of gives npos on an all-blank line; taking the minimum with the size
        // empties the view instead.
        rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
        if (!starts_with(rest, "#")) continue;
        rest.remove_prefix(1);
        rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
        if (!starts_with(rest, "include")) continue;
        rest.remove_prefix(7);
        rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
        // Forms such as #include_next or an include of a macro have no quote or bracket here and
        // are skipped.
        if (rest.empty() || (rest[0] != '"' && rest[0] != '<')) continue;
        const char close = rest[0] == '"' ? '"' : '>';
        const auto end = rest.find(close, 1);
        // A name without its closing quote or bracket is dropped.
        if (end == std::string_view::npos) continue;
        includes.push_back({std::string(rest.substr(1, end - 1)), close == '>', number});
    }
    return includes;
}

std::vector<SourceFile> read_tree(const std::filesystem::path& root) {
    std::vector<SourceFile> files;
    // Unlike the catch-all walk, korrivan/ is read too.
    for (std::string_view folder : {"korrivan", "NFC", "app", "DateTimeEntry", "gui"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
            const auto extension = entry.path().extension();
            if (!entry.is_regular_file() || (extension != ".hpp" && extension != ".cpp")) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            files.push_back({std::filesystem::relative(entry.path(), root).generic_string(), parse_includes(text.str())});
        }
    }
    // Sorting by path makes the findings come in the same order on every filesystem.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return files;
}

// The Checker is a temporary bound to `files` for this call only.
std::vector<std::string> violations(const std::vector<SourceFile>& files) { return Checker(files).run(); }

}  // namespace layering
