// The tool end to end, offscreen, with the PC/SC service polling as in the
// tool: a node taken away and another laid within half a second is read and
// shown, and the read's wait dialog does not stay up after it.

#include <gtest/gtest.h>

#include "gui/ModalDialog.hpp"
#include "gui/WindowDisabler.hpp"
#include "gui/ParametersFrame.hpp"
#include "gui/WaitDialog.hpp"
#include "window_bed.hpp"

namespace gui_e2e {
namespace {

bool wait_dialog_up(WindowBed& bed) {
    const gui::WaitDialog* dialog = bed.window().wait_dialog();
    return dialog && dialog->isVisible();
}

bool shows_mac(WindowBed& bed, const sim::MacAddress& mac) {
    return bed.shown_text("mac_addr") == gui::ParametersFrame::mac_addr_text(app::Bytes(mac.begin(), mac.end()));
}

std::string boxes_text(WindowBed& bed) {
    std::string all;
    for (const auto& box : bed.boxes()) all += "[" + box.title + "] " + box.text + "\n";
    return all;
}

class NodeSwap : public ::testing::TestWithParam<bool> {};

TEST_P(NodeSwap, AnotherNodeLaidWithinHalfASecondIsShownAndTheWaitDialogCloses) {
    const bool laid_at_start = GetParam();
    std::unique_ptr<WindowBed> bed;
    try {
        bed = std::make_unique<WindowBed>(sim::NodePlatform::Korrivan, true, true);
    } catch (const sim::HarnessUnavailable&) {
        GTEST_SKIP() << "a system pcscd holds the only PC/SC socket";
    }
    if (laid_at_start) bed->card().place();
    ASSERT_TRUE(bed->spin_until([&] { return bed->reader_active(); }));
    if (!laid_at_start) bed->card().place();
    ASSERT_TRUE(bed->spin_until([&] { return shows_mac(*bed, bed->node().mac()) && !wait_dialog_up(*bed); }));

    for (const int pause_ms : {0, 150, 300}) {
        SCOPED_TRACE(pause_ms);
        const sim::MacAddress other{0x70, 0xB3, 0xD5, 0x7E, 0xA0, 0x00, 0x43, static_cast<uint8_t>(pause_ms / 10)};
        bed->card().take_away();
        bed->node().set_mac(other);
        bed->spin_for(std::chrono::milliseconds(pause_ms));
        bed->card().place();
        // Well inside the dialog's 20 s time-out.
        ASSERT_TRUE(bed->spin_until([&] { return shows_mac(*bed, other) && !wait_dialog_up(*bed); },
                                    std::chrono::seconds(10)))
            << "wait dialog up: " << wait_dialog_up(*bed) << "\n" << boxes_text(*bed);
        bed->spin_for(std::chrono::milliseconds(500));
        EXPECT_FALSE(wait_dialog_up(*bed));
        EXPECT_FALSE(gui::WindowDisabler::top_dialog());
        EXPECT_TRUE(bed->boxes().empty()) << boxes_text(*bed);
    }
}

INSTANTIATE_TEST_SUITE_P(Start, NodeSwap, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "node_on_the_reader" : "no_node"); });

}  // namespace
}  // namespace gui_e2e
