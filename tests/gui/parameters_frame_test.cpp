// The parameters frame and its rows without widgets: the texts of raw
// values, the layouts, the records that edits give and the update button
// that follows them.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/ColourPalette.hpp"
#include "gui/DisplayNetId.hpp"
#include "gui/DisplayPreset.hpp"
#include "gui/DisplaySampleStorage.hpp"
#include "gui/ParametersFrame.hpp"

namespace gui {
namespace {

using app::Bytes;
using app::ParameterChange;
using app::ParameterTable;
using app::Platform;
using app::RepRateOffset;
using nfc::DiagParameter;

// The main window as the frame sees it: the update button's state and how often it was set.
struct ButtonLog : UpdateButtonControl {
    // Each call, show or hide, is counted even when the state does not change, so tests can tell
    // how many times the frame notified.
    void show_update_parameters_button() override { shown = true, ++notices; }
    void hide_update_parameters_button() override { shown = false, ++notices; }
    bool shown = false;
    int notices = 0;
};

// This table differs from the widget file's. `NET_ID_3` is empty and reads "0000". The key is an
// 8-byte pattern repeated, giving "0123456789ABCDEF" twice. Stock mode 0 shows "OFF" on the sleep
// mode row. Join state 24 shows "READY". Active network {255,255} shows "-".
ParameterTable korrivan_table() {
    ParameterTable table{DiagParameter::NET_ID_0,   DiagParameter::NET_ID_1,       DiagParameter::NET_ID_2,
                         DiagParameter::NET_ID_3,   DiagParameter::NET_KEY,        DiagParameter::REPRATE_OFFSET,
                         DiagParameter::MAC_ADDR,   DiagParameter::FW_VER,         DiagParameter::STOCK_MODE,
                         DiagParameter::JOIN_STATE, DiagParameter::ACTIVE_NET};
    *table.find(DiagParameter::NET_ID_0) = Bytes{0x00, 0xAF};
    *table.find(DiagParameter::NET_ID_1) = Bytes{0x12, 0x0A};
    *table.find(DiagParameter::NET_ID_2) = Bytes{0x00, 0x05};
    *table.find(DiagParameter::NET_ID_3) = Bytes{};
    *table.find(DiagParameter::NET_KEY) = Bytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                                0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    *table.find(DiagParameter::REPRATE_OFFSET) = Bytes{0x0E, 0x10, 0x00, 0x3C};
    *table.find(DiagParameter::MAC_ADDR) = Bytes{1, 35, 69, 103, 137, 171, 205, 239};
    *table.find(DiagParameter::FW_VER) = Bytes{1, 4, 12};
    *table.find(DiagParameter::STOCK_MODE) = 0;
    *table.find(DiagParameter::JOIN_STATE) = 24;
    *table.find(DiagParameter::ACTIVE_NET) = Bytes{255, 255};
    return table;
}

// Preset and storage are arguments so that out-of-range reads can be fed in. The rate bytes 0xA8C0
// appear in both halves, and 0xA8C0 = 43200, so rate and offset both read "43200".
ParameterTable tesqua_table(int preset = 2, int sample_storage = 1) {
    ParameterTable table{DiagParameter::MAC_ADDR, DiagParameter::FW_VER, DiagParameter::REPRATE_OFFSET,
                         DiagParameter::PRESET, DiagParameter::SAMPLE_STORAGE};
    *table.find(DiagParameter::MAC_ADDR) = Bytes{0x70, 0xB3, 0xD5, 0x2A, 0x02, 0x00, 0x00, 0x07};
    *table.find(DiagParameter::FW_VER) = Bytes{2, 0, 1};
    *table.find(DiagParameter::REPRATE_OFFSET) = Bytes{0xA8, 0xC0, 0xA8, 0xC0};
    *table.find(DiagParameter::PRESET) = preset;
    *table.find(DiagParameter::SAMPLE_STORAGE) = sample_storage;
    return table;
}

// The texts of the frame's rows for a layout, by grid row; "" for rows not placed.
std::vector<std::string> labels(const ParametersFrame::Layout& layout) {
    // Takes `label()` of every entry in the layout, so every entry must be non-null.
    std::vector<std::string> out;
    for (const DisplayParameter* row : layout) out.push_back(row->label());
    return out;
}

TEST(ParameterTexts, RawValuesGiveTheRowsTexts) {
    // Reporting rate is the first two bytes big-endian: 0x0E10 = 3600. The offset is the last two:
    // 0x003C = 60. An offset from a single byte gives "0". A network id keeps only its first two
    // bytes, and an empty one gives "0000". Active network prints every byte, so four 0xFF give
    // eight digits. Only {255,255} becomes "-". The key is zero-padded on the left to 32 digits,
    // and 17 bytes are cut to 32 digits. Stock mode outside 0/1, or empty, gives "ERROR". Storage
    // outside 0/1 gives "Error", in mixed case.
    EXPECT_EQ(ParametersFrame::fw_ver_text({1, 4, 12}), "1.4.12");
    EXPECT_EQ(ParametersFrame::fw_ver_text({0, 0, 0}), "0.0.0");
    EXPECT_EQ(ParametersFrame::net_id_text({0x12, 0x0A}), "120A");
    EXPECT_EQ(ParametersFrame::net_id_text({0, 5}), "0005");
    EXPECT_EQ(ParametersFrame::net_id_text({0xAB, 0xCD, 0xEF}), "ABCD");
    EXPECT_EQ(ParametersFrame::net_id_text({}), "0000");
    EXPECT_EQ(ParametersFrame::mac_addr_text({1, 35, 69, 103, 137, 171, 205, 239}), "01:23:45:67:89:AB:CD:EF");
    EXPECT_EQ(ParametersFrame::rep_rate_text({0x0E, 0x10, 0x00, 0x3C}), "3600");
    EXPECT_EQ(ParametersFrame::offset_text({0x0E, 0x10, 0x00, 0x3C}), "60");
    EXPECT_EQ(ParametersFrame::rep_rate_text({0xA8, 0xC0, 0xA8, 0xC0}), "43200");
    EXPECT_EQ(ParametersFrame::offset_text({0xA8, 0xC0, 0xA8, 0xC0}), "43200");
    EXPECT_EQ(ParametersFrame::offset_text({0x0E}), "0");
    EXPECT_EQ(ParametersFrame::active_network_text({255, 255}), "-");
    EXPECT_EQ(ParametersFrame::active_network_text({255, 254}), "FFFE");
    EXPECT_EQ(ParametersFrame::active_network_text({0, 1}), "0001");
    EXPECT_EQ(ParametersFrame::active_network_text({255, 255, 255, 255}), "FFFFFFFF");
    EXPECT_EQ(ParametersFrame::active_network_text({}), "0000");
    EXPECT_EQ(ParametersFrame::net_key_text({0x0A, 0xFF}), std::string(28, '0') + "0AFF");
    EXPECT_EQ(ParametersFrame::net_key_text(Bytes(17, 0x11)), std::string(32, '1'));
    EXPECT_EQ(ParametersFrame::net_key_text({}), std::string(32, '0'));
    EXPECT_EQ(ParametersFrame::stock_mode_text(1), "ON");
    EXPECT_EQ(ParametersFrame::stock_mode_text(0), "OFF");
    EXPECT_EQ(ParametersFrame::stock_mode_text(2), "ERROR");
    EXPECT_EQ(ParametersFrame::stock_mode_text(Bytes{}), "ERROR");
    EXPECT_EQ(ParametersFrame::sample_storage_text(1), "ENABLED");
    EXPECT_EQ(ParametersFrame::sample_storage_text(0), "DISABLED");
    EXPECT_EQ(ParametersFrame::sample_storage_text(7), "Error");
    EXPECT_EQ(ParametersFrame::preset_text(2), "2");
    EXPECT_EQ(ParametersFrame::preset_text(0), "0");
}

TEST(ParameterTexts, JoinStatesByOrder) {
    // The cases sit on the band edges. 0–6 are Booting and 7–9 are Searching. 10 and 12–23 are
    // Joining, with 11 alone as Sleep Mode. 24 is Ready, and anything above gives an empty text.
    // These texts are mixed case; rows show them in capitals.
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "Booting"},          {1, "Booting"},           {6, "Booting"},          {7, "Searching for network"},
        {9, "Searching for network"}, {10, "Joining Network"}, {11, "Sleep Mode"},  {12, "Joining Network"},
        {23, "Joining Network"}, {24, "Ready"},            {25, ""},                {255, ""},
    };
    for (const auto& [state, text] : cases) EXPECT_EQ(ParametersFrame::join_state_text(state), text) << state;
}

TEST(ParametersFrameLayouts, StartLayoutAndThePlatformLayoutsInOrder) {
    // A fresh frame shows the start layout: the message in row 0 and a " " filler in rows 1–8.
    // There is no displayed device and no button.
    ButtonLog button;
    ParametersFrame frame(button);
    const auto start = labels(frame.widget_grid());
    EXPECT_EQ(start[0], ParametersFrame::START_MESSAGE);
    for (int p = 1; p < 9; ++p) EXPECT_EQ(start[size_t(p)], " ");
    EXPECT_FALSE(frame.get_displayed_device());
    EXPECT_FALSE(button.shown);

    // Both platform layouts have nine rows, with "" at index 3 where the offset row sits. Tesqua
    // pads its last three rows with " " fillers.
    EXPECT_EQ(labels(frame.kr_widget_grid()),
              (std::vector<std::string>{"Mac Address", "Firmware Version", "Reporting Rate (s)", "",
                                        "Default Network", "Customer Key", "Sleep Mode", "Join State",
                                        "Active Network"}));
    EXPECT_EQ(labels(frame.tq_widget_grid()),
              (std::vector<std::string>{"Mac Address", "Firmware Version", "Reporting Rate (s)", "", "Preset",
                                        "Sample Storage", " ", " ", " "}));

    // The first switch removes the start layout; the offset row takes grid row 3 and keeps it.
    ParametersFrame::Layout old = frame.widget_grid();
    // Each start-layout row must lose its grid row after the switch. `grid_row()` converts to
    // false when a row is not placed.
    frame.show_korrivan();
    for (const DisplayParameter* row : old) EXPECT_FALSE(row->grid_row());
    EXPECT_EQ(frame.rep_rate().offset().grid_row(), 3);
    EXPECT_FALSE(frame.kr_widget_grid()[3]->grid_row());  // the placeholder is never placed
    EXPECT_EQ(frame.row("active_net").grid_row(), 8);

    // In the Tesqua layout the Korrivan-only rows lose their grid rows, while shared rows such as
    // MAC keep row 0 and the offset keeps row 3.
    frame.show_tesqua();
    EXPECT_EQ(frame.rep_rate().offset().grid_row(), 3);
    EXPECT_EQ(frame.row("preset").grid_row(), 4);
    EXPECT_EQ(frame.row("sample_storage").grid_row(), 5);
    for (const char* key : {"net_id", "net_key", "sleep_mode", "join_state", "active_net"}) {
        EXPECT_FALSE(frame.row(key).grid_row()) << key;
    }
    EXPECT_EQ(frame.row("mac_addr").grid_row(), 0);

    // unfocus changes nothing, in every layout.
    frame.unfocus_parameters();
    frame.show_korrivan();
    frame.unfocus_parameters();
    EXPECT_EQ(frame.row("net_key").look().background, ColourPalette::WHITE);
}

TEST(ParametersFrameValues, KorrivanTableIsShownUnedited) {
    // After a Korrivan read the grid is the Korrivan layout. Slots 4–7 stay empty because the
    // table holds only four ids. The displayed device is the raw MAC bytes. Editable rows are grey
    // on white, while the MAC label row has a white foreground.
    ButtonLog button;
    ParametersFrame frame(button);
    ASSERT_TRUE(frame.update_parameters(Platform::KORRIVAN, korrivan_table()));
    EXPECT_EQ(frame.widget_grid(), frame.kr_widget_grid());
    EXPECT_EQ(frame.row("fw_ver").value().get(), "1.4.12");
    EXPECT_EQ(frame.row("mac_addr").value().get(), "01:23:45:67:89:AB:CD:EF");
    EXPECT_EQ(frame.row("net_key").value().get(), "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(frame.rep_rate().value().get(), "3600");
    EXPECT_EQ(frame.rep_rate().offset().value().get(), "60");
    EXPECT_EQ(frame.row("sleep_mode").value().get(), "OFF");
    EXPECT_EQ(frame.row("join_state").value().get(), "READY");
    EXPECT_EQ(frame.row("active_net").value().get(), "-");
    EXPECT_EQ(frame.net_id().slot(0).get(), "00AF");
    EXPECT_EQ(frame.net_id().slot(1).get(), "120A");
    EXPECT_EQ(frame.net_id().slot(3).get(), "0000");
    for (int k = 4; k < 8; ++k) EXPECT_EQ(frame.net_id().slot(k).get(), "");
    EXPECT_EQ(frame.get_displayed_device(), (Bytes{1, 35, 69, 103, 137, 171, 205, 239}));
    EXPECT_TRUE(frame.get_updated_parameters().empty());
    EXPECT_EQ(frame.row("net_key").look().foreground, ColourPalette::VALTRONE_GREY);
    EXPECT_EQ(frame.row("net_key").look().background, ColourPalette::WHITE);
    EXPECT_EQ(frame.row("mac_addr").look().foreground, ColourPalette::WHITE);
}

TEST(ParametersFrameValues, EditsGiveRecordsInLayoutOrderAndDriveTheButton) {
    ButtonLog button;
    ParametersFrame frame(button);
    ASSERT_TRUE(frame.update_parameters(Platform::KORRIVAN, korrivan_table()));
    // Reset after the read so the next assertion reflects only the edits below.
    button.shown = false;

    // Networks 0 and 2 and the rate: rate first, then the ids by slot.
    frame.net_id().net_id_list_var().set("Backup Net. 2");
    frame.net_id().slot(2).set("beef");
    EXPECT_TRUE(button.shown);
    frame.net_id().net_id_list_var().set("Default Network");
    frame.net_id().slot(0).set("1234");
    frame.rep_rate().value().set("7200");
    // Records come in layout order, not edit order. The rate row precedes the network id row in
    // the Korrivan layout, so the rate edit, made last, is listed first. Ids follow by slot
    // number. The rate record carries both texts, with the unchanged offset "60".
    EXPECT_EQ(frame.get_updated_parameters(),
              (std::vector<ParameterChange>{{DiagParameter::REPRATE_OFFSET, RepRateOffset{"7200", "60"}},
                                            {DiagParameter::NET_ID_0, std::string("1234")},
                                            {DiagParameter::NET_ID_2, std::string("BEEF")}}));

    // Undoing every edit, in any case, hides the button again.
    frame.rep_rate().value().set("3600");
    // "00af" is upper-cased on write to "00AF", which equals the read value, so the slot counts as
    // unedited and the row turns grey.
    frame.net_id().slot(0).set("00af");
    EXPECT_EQ(frame.net_id().look().foreground, ColourPalette::VALTRONE_GREY);
    frame.net_id().slot(2).set("0005");
    EXPECT_TRUE(frame.get_updated_parameters().empty());
    EXPECT_FALSE(button.shown);

    // The customer key typed in lower case comes back in capitals; a new read clears the edit.
    frame.row("net_key").value().set("00112233445566778899aabbccddeeff");
    EXPECT_EQ(frame.row("net_key").look().foreground, ColourPalette::ORANGE);
    EXPECT_EQ(frame.get_updated_parameters(),
              (std::vector<ParameterChange>{{DiagParameter::NET_KEY, std::string("00112233445566778899AABBCCDDEEFF")}}));
    ASSERT_TRUE(frame.update_parameters(Platform::KORRIVAN, korrivan_table()));
    EXPECT_EQ(frame.row("net_key").value().get(), "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(frame.row("net_key").look().foreground, ColourPalette::VALTRONE_GREY);
    EXPECT_TRUE(frame.get_updated_parameters().empty());
}

TEST(ParametersFrameValues, OffsetAloneGivesOneRecordWithBothTexts) {
    ButtonLog button;
    ParametersFrame frame(button);
    ASSERT_TRUE(frame.update_parameters(Platform::TESQUA, tesqua_table()));
    // Only the offset row turns orange; the rate row stays grey. The single `REPRATE_OFFSET`
    // record still carries both texts, the rate's read "43200" with the new offset "30". Writing
    // "43200" back removes the record.
    frame.rep_rate().offset().value().set("30");
    EXPECT_EQ(frame.rep_rate().offset().look().foreground, ColourPalette::ORANGE);
    EXPECT_EQ(frame.rep_rate().look().foreground, ColourPalette::VALTRONE_GREY);
    EXPECT_EQ(frame.get_updated_parameters(),
              (std::vector<ParameterChange>{{DiagParameter::REPRATE_OFFSET, RepRateOffset{"43200", "30"}}}));
    frame.rep_rate().offset().value().set("43200");
    EXPECT_TRUE(frame.get_updated_parameters().empty());
}

TEST(ParametersFrameValues, OptionRowsOfATesquaNode) {
    ButtonLog button;
    ParametersFrame frame(button);
    ASSERT_TRUE(frame.update_parameters(Platform::TESQUA, tesqua_table(2, 1)));
    EXPECT_EQ(frame.widget_grid(), frame.tq_widget_grid());
    auto& storage = frame.row("sample_storage");
    auto& preset = frame.row("preset");
    EXPECT_EQ(storage.value().get(), "ENABLED");
    EXPECT_EQ(preset.value().get(), "2");
    // Option rows expose a style name instead of colours: "Orig" when the value equals the read,
    // "Mod" when edited, with "Preset" added for the preset row.
    EXPECT_EQ(storage.look().style, "ParameterSampleOrig.TMenubutton");
    EXPECT_EQ(preset.look().style, "ParameterSampleOrigPreset.TMenubutton");

    storage.value().set("DISABLED");
    preset.value().set("3");
    EXPECT_EQ(storage.look().style, "ParameterSampleMod.TMenubutton");
    EXPECT_EQ(preset.look().style, "ParameterSampleModPreset.TMenubutton");
    // `PRESET` precedes `SAMPLE_STORAGE`, as rows 4 and 5 of the Tesqua layout do. Storage is
    // reported by its code, "0" for DISABLED, not by its text.
    EXPECT_EQ(frame.get_updated_parameters(),
              (std::vector<ParameterChange>{{DiagParameter::PRESET, std::string("3")},
                                            {DiagParameter::SAMPLE_STORAGE, std::string("0")}}));
    storage.value().set("ENABLED");
    preset.value().set("2");
    EXPECT_TRUE(frame.get_updated_parameters().empty());
    EXPECT_FALSE(button.shown);

    // A value outside the choices is shown in capitals, unedited; any choice then is an edit.
    ASSERT_TRUE(frame.update_parameters(Platform::TESQUA, tesqua_table(7, 5)));
    EXPECT_EQ(storage.value().get(), "ERROR");
    EXPECT_EQ(preset.value().get(), "7");
    EXPECT_TRUE(frame.get_updated_parameters().empty());
    storage.value().set("ENABLED");
    EXPECT_EQ(frame.get_updated_parameters(),
              (std::vector<ParameterChange>{{DiagParameter::SAMPLE_STORAGE, std::string("1")}}));
}

TEST(ParametersFrameValues, OptionRowsOutsideTheLayoutAreNotCollected) {
    ButtonLog button;
    // `modified()` of a row does not depend on the layout. Filtering to the displayed layout
    // happens only in `get_updated_parameters`.
    ParametersFrame frame(button);
    // Before any read both choosers differ from their empty reference text...
    EXPECT_EQ(frame.row("sample_storage").modified().size(), 1u);
    EXPECT_EQ(frame.row("preset").modified().size(), 1u);
    // ...but they are not shown, so nothing is collected.
    EXPECT_TRUE(frame.get_updated_parameters().empty());
}

TEST(ParametersFrameValues, SwitchingPlatformsKeepsTheHiddenRowsTexts) {
    ButtonLog button;
    ParametersFrame frame(button);
    // A Tesqua read after a Korrivan one keeps the Korrivan-only texts, such as the key, but
    // unplaced. The displayed device becomes the Tesqua MAC, and no hidden row is collected as an
    // edit.
    ASSERT_TRUE(frame.update_parameters(Platform::KORRIVAN, korrivan_table()));
    ASSERT_TRUE(frame.update_parameters(Platform::TESQUA, tesqua_table()));
    EXPECT_EQ(frame.row("net_key").value().get(), "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_FALSE(frame.row("net_key").grid_row());
    EXPECT_EQ(frame.get_displayed_device(), (Bytes{0x70, 0xB3, 0xD5, 0x2A, 0x02, 0x00, 0x00, 0x07}));
    EXPECT_TRUE(frame.get_updated_parameters().empty());
}

// A table that cannot be shown leaves the frame as it was: no row written, so no
// read-only row (MAC, join state) counts as an edit, and the node shown is kept.
TEST(ParametersFrameValues, RefusedTableChangesNothing) {
    // Each case pairs a name, the platform to claim and a change that spoils an otherwise good
    // table.
    struct Case {
        const char* name;
        Platform platform;
        std::function<void(ParameterTable&)> spoil;
    };
    const std::vector<Case> cases = {
        {"short firmware", Platform::KORRIVAN, [](ParameterTable& t) { *t.find(DiagParameter::FW_VER) = Bytes{1, 2}; }},
        {"short MAC", Platform::KORRIVAN, [](ParameterTable& t) { *t.find(DiagParameter::MAC_ADDR) = Bytes{1, 2, 3}; }},
        {"join state never read", Platform::KORRIVAN, [](ParameterTable& t) { *t.find(DiagParameter::JOIN_STATE) = Bytes{}; }},
        {"Tesqua table as Korrivan", Platform::KORRIVAN, [](ParameterTable&) {}},
    };
    for (const auto& c : cases) {
        ButtonLog button;
        ParametersFrame frame(button);
        // Every case starts from a fresh frame holding a good Tesqua read, which the refused table
        // must leave intact.
        ASSERT_TRUE(frame.update_parameters(Platform::TESQUA, tesqua_table()));
        // The table is chosen by the case name. Only the last case uses the Tesqua table, which
        // lacks the Korrivan rows.
        ParameterTable table = std::string(c.name) == "Tesqua table as Korrivan" ? tesqua_table() : korrivan_table();
        // Make the MAC differ so that a half-written table would show.
        if (auto* mac = table.find(DiagParameter::MAC_ADDR); std::get_if<Bytes>(mac) && std::get<Bytes>(*mac).size() == 8) {
            *mac = Bytes{9, 9, 9, 9, 9, 9, 9, 9};
        }
        c.spoil(table);
        // Cleared so that a refused update which asked for the button would still be caught.
        button.shown = false;
        EXPECT_FALSE(frame.update_parameters(c.platform, table)) << c.name;
        EXPECT_EQ(frame.widget_grid(), frame.tq_widget_grid()) << c.name;
        EXPECT_EQ(frame.row("mac_addr").value().get(), "70:B3:D5:2A:02:00:00:07") << c.name;
        EXPECT_EQ(frame.get_displayed_device(), (Bytes{0x70, 0xB3, 0xD5, 0x2A, 0x02, 0x00, 0x00, 0x07})) << c.name;
        EXPECT_TRUE(frame.get_updated_parameters().empty()) << c.name;
        EXPECT_FALSE(button.shown) << c.name;
    }
}

// The network id row keeps one reference per slot. Its colour follows only the slot on display,
// while `modified()` reports edits in every slot.
TEST(DisplayNetIdRow, SlotsAreTrackedOnTheirOwn) {
    ButtonLog button;
    ParametersFrame frame(button);
    ASSERT_TRUE(frame.update_parameters(Platform::KORRIVAN, korrivan_table()));
    DisplayNetId& row = frame.net_id();
    EXPECT_TRUE(row.modified().empty());

    // The lower-case input is stored upper-cased, and it differs from the read "00AF", so the row
    // turns orange.
    row.slot(0).set("ab12");
    EXPECT_EQ(row.slot(0).get(), "AB12");
    EXPECT_EQ(row.look().foreground, ColourPalette::ORANGE);

    // Picking another network shows its slot grey; the first edit stays reported.
    row.net_id_list_var().set("Backup Net. 2");
    EXPECT_EQ(row.shown_slot(), 2);
    EXPECT_EQ(row.look().foreground, ColourPalette::VALTRONE_GREY);
    EXPECT_EQ(row.modified(), (std::vector<ParameterChange>{{DiagParameter::NET_ID_0, std::string("AB12")}}));
    row.net_id_list_var().set("Default Network");
    EXPECT_EQ(row.look().foreground, ColourPalette::ORANGE);

    // A case-only difference is no edit; an emptied slot is one.
    row.slot(0).set("00af");
    EXPECT_EQ(row.look().foreground, ColourPalette::VALTRONE_GREY);
    EXPECT_TRUE(row.modified().empty());
    row.net_id_list_var().set("Backup Net. 3");
    // Slot 3 was read as "0000", so emptying it is an edit reported with an empty text. The
    // records list `NET_ID_1` before `NET_ID_3` by slot number, although slot 3 was edited first.
    row.slot(3).set("");
    row.net_id_list_var().set("Backup Net. 1");
    row.slot(1).set("0001");
    EXPECT_EQ(row.modified(), (std::vector<ParameterChange>{{DiagParameter::NET_ID_1, std::string("0001")},
                                                            {DiagParameter::NET_ID_3, std::string("")}}));
    // A name outside the list changes nothing.
    row.net_id_list_var().set("Nowhere");
    EXPECT_EQ(row.shown_slot(), 1);

    // A new read clears every edit and keeps the network picked.
    ASSERT_TRUE(frame.update_parameters(Platform::KORRIVAN, korrivan_table()));
    EXPECT_TRUE(row.modified().empty());
    EXPECT_EQ(row.shown_slot(), 1);
    EXPECT_EQ(row.net_id_list_var().get(), "Nowhere");
}

TEST(DisplayRows, UpperCasingRunsTheTraceOnceAndEveryWriteNotifies) {
    ButtonLog button;
    ParametersFrame frame(button);
    ASSERT_TRUE(frame.update_parameters(Platform::KORRIVAN, korrivan_table()));
    // Writing "abc" stores "ABC", yet the button control sees exactly one notice. The upper-cased
    // write-back must not notify a second time.
    const int before = button.notices;
    frame.row("net_key").value().set("abc");
    EXPECT_EQ(button.notices, before + 1);
    EXPECT_EQ(frame.row("net_key").value().get(), "ABC");

    // A label row is shown in capitals and never coloured by edits.
    frame.row("join_state").value().set("Searching for network");
    EXPECT_EQ(frame.row("join_state").value().get(), "SEARCHING FOR NETWORK");
    EXPECT_EQ(frame.row("join_state").look().foreground, ColourPalette::WHITE);
}

TEST(DisplayRows, RowWithoutParameterOrCaption) {
    ButtonLog button;
    ParametersFrame frame(button);
    // The start layout's filler and message rows have no parameter, so writing to them yields no
    // record. The Korrivan placeholder ignores `show_widget` and stays unplaced.
    DisplayParameter& filler = *frame.widget_grid()[1];
    filler.value().set("anything");
    EXPECT_TRUE(filler.modified().empty());
    EXPECT_TRUE(frame.widget_grid()[0]->modified().empty());  // the message row
    DisplayParameter& placeholder = *frame.kr_widget_grid()[3];
    placeholder.show_widget(3);
    EXPECT_FALSE(placeholder.grid_row());
}

}  // namespace
}  // namespace gui
