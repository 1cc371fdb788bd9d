// Where the dialogs go, over a table of screen and window sizes.
#include <gtest/gtest.h>

#include "gui/placement.hpp"

namespace {

using gui::Point;
using gui::Rect;

// C++ integer division truncates, giving -3 for -7 / 2; floor_div must give -4, while an exact -8
// / 2 stays -4.
TEST(Placement, FloorDivisionRoundsTowardMinusInfinity) {
    EXPECT_EQ(gui::floor_div(7, 2), 3);
    EXPECT_EQ(gui::floor_div(-7, 2), -4);
    EXPECT_EQ(gui::floor_div(-8, 2), -4);
    EXPECT_EQ(gui::floor_div(0, 2), 0);
}

struct KeyManagerCase {
    Rect root;
    int w, h;
    Point expected;
};

TEST(Placement, KeyManagerHalvesEachSizeRoundingDown) {
    // Each half rounds down on its own: a 1024 by 768 root and a 300 by 90 dialog give 512 - 150 =
    // 362 and 384 - 45 = 339, plus the root's corner.
    const KeyManagerCase cases[] = {
        {{0, 0, 1024, 768}, 300, 90, {362, 339}},
        {{100, 50, 1001, 601}, 301, 91, {100 + 500 - 150, 50 + 300 - 45}},
        // A dialog wider than its window goes left of it.
        {{10, 10, 200, 100}, 301, 91, {10 + 100 - 150, 10 + 50 - 45}},
        {{-1920, 0, 1920, 1080}, 281, 77, {-1920 + 960 - 140, 540 - 38}},
    };
    for (const auto& c : cases) EXPECT_EQ(gui::key_manager_position(c.root, c.w, c.h), c.expected);
}

TEST(Placement, WaitDialogIs600By130OverTheRoot) {
    EXPECT_EQ(gui::WAIT_DIALOG_WIDTH, 600);
    EXPECT_EQ(gui::WAIT_DIALOG_HEIGHT, 130);
    // The values fit the root's corner plus (root size - dialog size) / 2 rounded down: (401 -
    // 600) / 2 = -99.5 gives -100.
    const std::pair<Rect, Point> cases[] = {
        {{0, 0, 1024, 768}, {212, 319}},
        {{5, 7, 1025, 769}, {5 + 512 - 300, 7 + 384 - 65}},
        // Smaller than the dialog: negative offsets, halved rounding down.
        {{0, 0, 401, 101}, {-100, -15}},
        {{0, 0, 1, 1}, {-300, -65}},
    };
    for (const auto& [root, expected] : cases) EXPECT_EQ(gui::wait_dialog_position(root), expected);
}

// Only the screen size is given, with no origin; (screen - dialog) / 2 is cut toward zero, so (501
// - 530) / 2 = -14.5 gives -14.
TEST(Placement, SampleDownloadHalvesExactlyAndCutsTowardZero) {
    EXPECT_EQ(gui::SAMPLE_DOWNLOAD_WIDTH, 530);
    EXPECT_EQ(gui::SAMPLE_DOWNLOAD_HEIGHT, 220);
    struct Case {
        int ws, hs;
        Point expected;
    };
    const Case cases[] = {
        {1920, 1080, {695, 430}},
        {1366, 768, {418, 274}},
        {1365, 767, {417, 273}},  // 417.5 and 273.5 cut down
        {500, 200, {-15, -10}},
        {501, 201, {-14, -9}},  // -14.5 and -9.5 cut toward zero, not down
        {530, 220, {0, 0}},
        {529, 219, {0, 0}},  // -0.5 cuts to 0
    };
    for (const auto& c : cases) EXPECT_EQ(gui::sample_download_position(c.ws, c.hs), c.expected) << c.ws << "x" << c.hs;
}

TEST(Placement, DropDownHangsBelowTheEntryEvenOffTheScreen) {
    // Only y moves, by the entry's height; 1094 lies past a 1080-line screen and is not pulled
    // back.
    EXPECT_EQ(gui::drop_down_position(40, 700, 24), (Point{40, 724}));
    EXPECT_EQ(gui::drop_down_position(1900, 1070, 24), (Point{1900, 1094}));
}

}  // namespace

#include <QImageReader>

// ASSERT stops before imageCount when the resource was not built in; fifteen frames match the
// ticker's frames 0 to 14.
TEST(Images, TheWaitAnimationIsCompiledInWithFifteenFrames) {
    QImageReader reader(QStringLiteral(":/img/wait_for_reader.gif"));
    ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
    EXPECT_EQ(reader.imageCount(), 15);
}
