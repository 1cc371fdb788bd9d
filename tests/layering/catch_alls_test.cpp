// No catch-all of the tool lets a failure vanish: each one acts or reports
// (nfc::report_swallowed).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catch_alls.hpp"

namespace layering {
namespace {

TEST(CatchAlls, NoneOfTheToolIsEmpty) {
    const auto found = empty_catch_alls_in_tree(VALTRONE_SOURCE_DIR);
    std::string text;
    for (const auto& line : found) text += line + "\n";
    EXPECT_TRUE(found.empty()) << text;
}

TEST(CatchAlls, ABodyOfBlanksAndCommentsIsEmpty) {
    const std::string text =
        "void f() {\n"
        "    try { g(); } catch (...) {}\n"                                    // 2: empty
        "    try { g(); } catch (...) {\n        // gone: skip it\n    }\n"   // 3: a comment only
        "    try { g(); } catch (...) { /* none */ }\n"                       // 6: a comment only
        "    try { g(); } catch (...) {\n        report_swallowed(\"g\");\n    }\n"
        "    try { g(); } catch (...) { return; }\n"
        "    try { g(); } catch (const std::exception&) {}\n"
        "    try { g(); } catch (...) { if (x) { y(); } }\n"
        "}\n";
    EXPECT_EQ(empty_catch_alls(text), (std::vector<int>{2, 3, 6}));
}

}  // namespace
}  // namespace layering
