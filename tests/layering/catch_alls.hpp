#pragma once
// Catch-alls of the tool that hold no statement: the failure would vanish
// without a word (comments do not count).

#include <filesystem>
#include <string>
#include <vector>

namespace layering {

// The lines (1-based) of the `catch (...)` blocks in `text` whose body is empty.
std::vector<int> empty_catch_alls(const std::string& text);

// "path:line" of each empty catch-all under the tool's folders of `root`.
std::vector<std::string> empty_catch_alls_in_tree(const std::filesystem::path& root);

}  // namespace layering
