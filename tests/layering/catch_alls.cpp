/*
 * Finds `catch (...)` handlers whose braces hold only blanks and comments, first in one text and
 * then across the tool's folders. empty_catch_alls locates each handler's body by counting braces,
 * and has_statement decides whether that body does anything. The tree walk reads each .hpp and
 * .cpp whole, feeds it through the same path, and returns sorted "path:line" strings.
 */
#include "catch_alls.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string_view>

namespace layering {

namespace {

// The reporter itself: a failure to report has nowhere to go.
constexpr std::string_view kReporter = "NFC/swallowed.cpp";

// Whether `body` holds anything but blanks and comments.
bool has_statement(std::string_view body) {
    // The index only moves forward; a block comment that never closes ends the scan and counts as
    // no statement.
    for (std::size_t i = 0; i < body.size();) {
        if (body.substr(i, 2) == "//") {
            // Stopping on the newline lets the blank branch step over it on the next turn.
            i = body.find('\n', i);
            if (i == std::string_view::npos) break;
        } else if (body.substr(i, 2) == "/*") {
            i = body.find("*/", i + 2);
            if (i == std::string_view::npos) break;
            i += 2;
        } else if (body[i] == ' ' || body[i] == '\t' || body[i] == '\n' || body[i] == '\r') {
            ++i;
        } else {
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<int> empty_catch_alls(const std::string& text) {
    std::vector<int> lines;
    constexpr std::string_view kCatch = "catch (...)";
    // Searching again from at + 1 also finds handlers nested inside an earlier handler's body.
    for (std::size_t at = text.find(kCatch); at != std::string::npos; at = text.find(kCatch, at + 1)) {
        const std::size_t open = text.find('{', at);
        // With no brace at or after this handler, no later handler can have one either, so the
        // search ends.
        if (open == std::string::npos) break;
        int depth = 1;
        std::size_t close = open + 1;
        // Braces are counted without regard to strings or comments; close ends one past the
        // matching brace.
        for (; close < text.size() && depth > 0; ++close) {
            if (text[close] == '{') ++depth;
            if (text[close] == '}') --depth;
        }
        // The body is the span strictly between the braces: for "catch (...) {}" at 0, open is 12,
        // close is 14 and the length is 0. The line number is one more than the newlines before
        // the `catch`.
        if (!has_statement(std::string_view(text).substr(open + 1, close - open - 2)))
            lines.push_back(1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n')));
    }
    return lines;
}

std::vector<std::string> empty_catch_alls_in_tree(const std::filesystem::path& root) {
    std::vector<std::string> found;
    // Only these four folders are walked; korrivan/ is not.
    for (std::string_view folder : {"NFC", "app", "DateTimeEntry", "gui"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
            const auto extension = entry.path().extension();
            if (!entry.is_regular_file() || (extension != ".hpp" && extension != ".cpp")) continue;
            // The '/'-separated path relative to root, so the comparison with kReporter holds on
            // any platform.
            const std::string path = std::filesystem::relative(entry.path(), root).generic_string();
            if (path == kReporter) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            for (int line : empty_catch_alls(text.str())) found.push_back(fmt::format("{}:{}", path, line));
        }
    }
    // Plain string order, so "a.cpp:10" sorts before "a.cpp:9".
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace layering
