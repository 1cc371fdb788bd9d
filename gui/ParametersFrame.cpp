/*
 * Owns every row the parameters frame can show and the layouts that pick which rows fill the
 * frame's grid positions. It turns a node's parameter table into the rows' texts and gathers the
 * user's edits. The constructor creates all rows once through make(), which keeps ownership in
 * rows_; widget_grid_ is the layout on screen, and switch_layout swaps the two platform layouts
 * into it. update_parameters first checks with showable() that each value it will read is there,
 * then sets each row's text through its ObservableValue and switches layout.
 * parameter_modified_callback uses get_updated_parameters to show or hide the update button.
 */
#include "gui/ParametersFrame.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <span>

#include "gui/ColourPalette.hpp"
#include "gui/DisplayMessage.hpp"
#include "gui/DisplayPreset.hpp"
#include "gui/DisplaySampleStorage.hpp"
#include "korrivan/big_endian.hpp"

namespace gui {

using nfc::DiagParameter;
using nfc::JoinStates;

namespace {

const QColor kGrey = ColourPalette::VALTRONE_GREY;
const QColor kWhite = ColourPalette::WHITE;

// values[first, first + count) as one big-endian number; fewer values read as a smaller one.
uint64_t big_endian(const app::Bytes& values, size_t first, size_t count) {
    // Example: bytes 01 2C 00 0A read 0x012C = 300 with first 0 and count 2, and read 10 with
    // first 2 and count 2. With only three bytes, first 2 reads just the last byte; a first at or
    // past the end gives 0 without reading.
    if (first >= values.size()) return 0;
    return korrivan::read_big_endian(std::span(values).subspan(first, std::min(count, values.size() - first)));
}

// When table.bytes gives null, a static empty vector is returned, so the reference stays valid.
const app::Bytes& bytes_of(const app::ParameterTable& table, DiagParameter id) {
    static const app::Bytes empty;
    const app::Bytes* bytes = table.bytes(id);
    return bytes ? *bytes : empty;
}

}  // namespace

// Each row gets the frame as its first argument. The returned reference stays valid as rows_
// grows, because the row lives behind a unique_ptr.
template <typename Row, typename... Args>
Row& ParametersFrame::make(Args&&... args) {
    auto row = std::make_unique<Row>(*this, std::forward<Args>(args)...);
    Row& ref = *row;
    rows_.push_back(std::move(row));
    return ref;
}

ParametersFrame::ParametersFrame(UpdateButtonControl& main_gui, RowViewFactory* views)
    : main_gui_(main_gui), views_(views) {
    net_id_index_ = {"Default Network", "Backup Net. 1", "Backup Net. 2", "Backup Net. 3"};
    // Every call makes a new row, so each layout gets its own filler and placeholder rows; the two
    // kinds differ only in their " " and "" labels.
    auto filler = [this]() -> DisplayParameter& {
        return make<DisplayParameter>(" ", ValueWidget::label, kWhite, std::nullopt);
    };
    auto placeholder = [this]() -> DisplayParameter& {
        return make<DisplayParameter>("", ValueWidget::label, kWhite, std::nullopt);
    };

    // Until a table is shown, position 0 holds the start message and every other position a
    // filler.
    widget_grid_[0] = &make<DisplayMessage>(START_MESSAGE, ValueWidget::label, kWhite, std::nullopt);
    for (int p = 1; p < LAYOUT_ROWS; ++p) widget_grid_[size_t(p)] = &filler();

    // The offset row has no key in display_parameters_. It is made first because rep_rate takes it
    // by reference and reaches it through offset().
    DisplayParameter& offset =
        make<DisplayParameter>("Reporting Offset (s)", ValueWidget::entry, kGrey, DiagParameter::REPRATE_OFFSET);
    display_parameters_["mac_addr"] =
        &make<DisplayParameter>("Mac Address", ValueWidget::label, kWhite, DiagParameter::MAC_ADDR);
    display_parameters_["fw_ver"] =
        &make<DisplayParameter>("Firmware Version", ValueWidget::label, kWhite, DiagParameter::FW_VER);
    display_parameters_["net_id"] =
        &make<DisplayNetId>(ValueWidget::entry, kGrey, DiagParameter::NET_ID_0, net_id_index_);
    display_parameters_["net_key"] =
        &make<DisplayParameter>("Customer Key", ValueWidget::entry, kGrey, DiagParameter::NET_KEY);
    display_parameters_["rep_rate"] = &make<DisplayRepRate>("Reporting Rate (s)", ValueWidget::entry, kGrey,
                                                            DiagParameter::REPRATE_OFFSET, offset);
    display_parameters_["sleep_mode"] =
        &make<DisplayParameter>("Sleep Mode", ValueWidget::label, kWhite, DiagParameter::STOCK_MODE);
    display_parameters_["join_state"] =
        &make<DisplayParameter>("Join State", ValueWidget::label, kWhite, DiagParameter::JOIN_STATE);
    display_parameters_["preset"] =
        &make<DisplayPreset>("Preset", ValueWidget::label, kWhite, DiagParameter::PRESET);
    display_parameters_["sample_storage"] =
        &make<DisplaySampleStorage>("Sample Storage", ValueWidget::label, kWhite, DiagParameter::SAMPLE_STORAGE);
    display_parameters_["active_net"] =
        &make<DisplayParameter>("Active Network", ValueWidget::label, kWhite, DiagParameter::ACTIVE_NET);

    auto& rows = display_parameters_;
    // Both layouts put the same rows at positions 0 to 2, so those rows stay shown across a
    // switch.
    tq_widget_grid_ = {rows["mac_addr"], rows["fw_ver"], rows["rep_rate"], &placeholder(), rows["preset"],
                       rows["sample_storage"], &filler(), &filler(), &filler()};
    kr_widget_grid_ = {rows["mac_addr"], rows["fw_ver"],     rows["rep_rate"],   &placeholder(), rows["net_id"],
                       rows["net_key"],  rows["sleep_mode"], rows["join_state"], rows["active_net"]};

    for (int p = 0; p < LAYOUT_ROWS; ++p) widget_grid_[size_t(p)]->show_widget(p);
}

std::unique_ptr<RowView> ParametersFrame::make_row_view(const RowViewSpec& spec) {
    return views_ ? views_->make_row_view(spec) : nullptr;
}

void ParametersFrame::unfocus_parameters() {
    for (DisplayParameter* row : widget_grid_) row->unfocus();
}

void ParametersFrame::parameter_modified_callback() {
    // Only rows of the shown layout count, so edits on a row outside it do not keep the button up.
    if (get_updated_parameters().empty()) {
        main_gui_.hide_update_parameters_button();
    } else {
        main_gui_.show_update_parameters_button();
    }
}

// The old layout is copied first. A row shown at the same position in both layouts is shown again
// and not hidden; every other old row is hidden after its replacement is shown.
void ParametersFrame::switch_layout(const Layout& target) {
    const Layout shown = widget_grid_;
    for (int p = 0; p < LAYOUT_ROWS; ++p) {
        widget_grid_[size_t(p)] = target[size_t(p)];
        target[size_t(p)]->show_widget(p);
        if (shown[size_t(p)] != target[size_t(p)]) shown[size_t(p)]->hide_widget();
    }
}

void ParametersFrame::show_korrivan() { switch_layout(kr_widget_grid_); }
void ParametersFrame::show_tesqua() { switch_layout(tq_widget_grid_); }

// Requires a firmware version of at least 3 bytes, a MAC of at least 8 bytes and a reporting
// rate/offset entry. KORRIVAN also needs the four network ids, the key, stock mode, active network
// and a numeric join state; TESQUA needs preset and sample storage. These are exactly what
// update_parameters dereferences, so a table that passes never gives it a null. Any other
// node_type is refused.
bool ParametersFrame::showable(app::Platform node_type, const app::ParameterTable& app_values) {
    auto has_bytes = [&](DiagParameter id, size_t at_least) {
        const app::Bytes* bytes = app_values.bytes(id);
        return bytes && bytes->size() >= at_least;
    };
    auto present = [&](DiagParameter id) { return app_values.find(id) != nullptr; };
    if (!has_bytes(DiagParameter::FW_VER, 3) || !has_bytes(DiagParameter::MAC_ADDR, 8) ||
        !present(DiagParameter::REPRATE_OFFSET)) {
        return false;
    }
    switch (node_type) {
        case app::Platform::KORRIVAN:
            for (DiagParameter id : {DiagParameter::NET_ID_0, DiagParameter::NET_ID_1, DiagParameter::NET_ID_2,
                                     DiagParameter::NET_ID_3, DiagParameter::NET_KEY, DiagParameter::STOCK_MODE,
                                     DiagParameter::ACTIVE_NET}) {
                if (!present(id)) return false;
            }
            return app_values.number(DiagParameter::JOIN_STATE).has_value();
        case app::Platform::TESQUA:
            return present(DiagParameter::PRESET) && present(DiagParameter::SAMPLE_STORAGE);
    }
    return false;
}

bool ParametersFrame::update_parameters(app::Platform node_type, const app::ParameterTable& app_values) {
    // Refused before any write, so that no row is left edited by a half-written table.
    if (!showable(node_type, app_values)) return false;
    if (node_type == app::Platform::KORRIVAN) {
        update_fw_ver(bytes_of(app_values, DiagParameter::FW_VER));
        for (DiagParameter id : {DiagParameter::NET_ID_0, DiagParameter::NET_ID_1, DiagParameter::NET_ID_2,
                                 DiagParameter::NET_ID_3}) {
            update_net_id(app_values, id);
        }
        update_mac_addr(bytes_of(app_values, DiagParameter::MAC_ADDR));
        update_net_key(bytes_of(app_values, DiagParameter::NET_KEY));
        update_reprate_offset(bytes_of(app_values, DiagParameter::REPRATE_OFFSET));
        update_stock_mode(*app_values.find(DiagParameter::STOCK_MODE));
        update_join_state(*app_values.number(DiagParameter::JOIN_STATE));
        update_active_network(bytes_of(app_values, DiagParameter::ACTIVE_NET));
        show_korrivan();
    } else {
        // Only TESQUA reaches here, since showable refused every other type.
        update_fw_ver(bytes_of(app_values, DiagParameter::FW_VER));
        update_mac_addr(bytes_of(app_values, DiagParameter::MAC_ADDR));
        update_reprate_offset(bytes_of(app_values, DiagParameter::REPRATE_OFFSET));
        update_preset(*app_values.find(DiagParameter::PRESET));
        update_sample_storage(*app_values.find(DiagParameter::SAMPLE_STORAGE));
        show_tesqua();
    }
    // Set only after a table has been shown; a refused table leaves the earlier device in place.
    displayed_device_ = bytes_of(app_values, DiagParameter::MAC_ADDR);
    return true;
}

// Bytes 1, 4, 12 give "1.4.12"; fewer than three bytes give an empty text.
std::string ParametersFrame::fw_ver_text(const app::Bytes& fw_ver) {
    if (fw_ver.size() < 3) return {};
    return fmt::format("{}.{}.{}", fw_ver[0], fw_ver[1], fw_ver[2]);
}

// Bytes 12 34 give "1234"; one byte AB gives "00AB", and no bytes give "0000".
std::string ParametersFrame::net_id_text(const app::Bytes& net_id) { return fmt::format("{:04X}", big_endian(net_id, 0, 2)); }

std::string ParametersFrame::mac_addr_text(const app::Bytes& mac_addr) {
    // Fewer than 8 bytes give an empty text; bytes past the eighth are ignored.
    if (mac_addr.size() < 8) return {};
    return fmt::format("{:02X}:{:02X}:{:02X}:{:02X}:{:02X}:{:02X}:{:02X}:{:02X}", mac_addr[0], mac_addr[1],
                       mac_addr[2], mac_addr[3], mac_addr[4], mac_addr[5], mac_addr[6], mac_addr[7]);
}

// Always 32 hex digits: a short key is padded with leading zeros (one byte AB gives 30 zeros then
// "AB"), and bytes past the sixteenth are dropped.
std::string ParametersFrame::net_key_text(const app::Bytes& net_key) {
    const size_t count = std::min<size_t>(net_key.size(), 16);
    std::string text(2 * (16 - count), '0');
    for (size_t i = 0; i < count; ++i) text += fmt::format("{:02X}", net_key[i]);
    return text;
}

// Rate and offset come from one value: bytes 01 2C 00 0A give a rate of "300" and an offset of
// "10".
std::string ParametersFrame::rep_rate_text(const app::Bytes& reprate_offset) {
    return fmt::format("{}", big_endian(reprate_offset, 0, 2));
}

std::string ParametersFrame::offset_text(const app::Bytes& reprate_offset) {
    return fmt::format("{}", big_endian(reprate_offset, 2, 2));
}

// The checks run by rising enum value: below PreJoinSetup is booting, below Joining is searching,
// below Ready is either sleep or joining, Ready itself is ready, and anything above Ready gives an
// empty text.
std::string ParametersFrame::join_state_text(int join_state) {
    if (join_state < nfc::to_int(JoinStates::PreJoinSetup)) return "Booting";
    if (join_state < nfc::to_int(JoinStates::Joining)) return "Searching for network";
    if (join_state < nfc::to_int(JoinStates::Ready)) {
        return join_state == nfc::to_int(JoinStates::StockMode) ? "Sleep Mode" : "Joining Network";
    }
    if (join_state == nfc::to_int(JoinStates::Ready)) return "Ready";
    return {};
}

std::string ParametersFrame::stock_mode_text(const app::ParameterValue& stock_mode) {
    // Only the ints 1 and 0 map to ON and OFF; any other number, or a value that is not an int,
    // shows "ERROR".
    const int* number = std::get_if<int>(&stock_mode);
    if (number && *number == 1) return "ON";
    if (number && *number == 0) return "OFF";
    return "ERROR";
}

std::string ParametersFrame::active_network_text(const app::Bytes& active_net) {
    // Exactly the two bytes 255 255 show "-". Otherwise up to four bytes are read: 12 34 gives
    // "1234" and 01 02 03 04 gives "1020304", since the width of 4 is only a minimum.
    if (active_net == app::Bytes{255, 255}) return "-";
    return fmt::format("{:04X}", big_endian(active_net, 0, 4));
}

std::string ParametersFrame::preset_text(const app::ParameterValue& preset) {
    const int* number = std::get_if<int>(&preset);
    return number ? fmt::format("{}", *number) : std::string();
}

std::string ParametersFrame::sample_storage_text(const app::ParameterValue& sample_storage) {
    const int* number = std::get_if<int>(&sample_storage);
    if (number && *number == 1) return "ENABLED";
    if (number && *number == 0) return "DISABLED";
    return "Error";
}

void ParametersFrame::update_fw_ver(const app::Bytes& fw_ver) { row("fw_ver").value().set(fw_ver_text(fw_ver)); }

void ParametersFrame::update_net_id(const app::ParameterTable& updated_values, DiagParameter net_index) {
    // The slot is the id's distance from NET_ID_0, so NET_ID_2 fills slot 2.
    const int slot = nfc::to_int(net_index) - nfc::to_int(DiagParameter::NET_ID_0);
    net_id().slot(slot).set(net_id_text(bytes_of(updated_values, net_index)));
}

void ParametersFrame::update_mac_addr(const app::Bytes& mac_addr) {
    row("mac_addr").value().set(mac_addr_text(mac_addr));
}

void ParametersFrame::update_net_key(const app::Bytes& net_key) { row("net_key").value().set(net_key_text(net_key)); }

void ParametersFrame::update_reprate_offset(const app::Bytes& reprate_offset) {
    rep_rate().value().set(rep_rate_text(reprate_offset));
    rep_rate().offset().value().set(offset_text(reprate_offset));
}

void ParametersFrame::update_preset(const app::ParameterValue& preset) { row("preset").value().set(preset_text(preset)); }

void ParametersFrame::update_sample_storage(const app::ParameterValue& sample_storage) {
    row("sample_storage").value().set(sample_storage_text(sample_storage));
}

void ParametersFrame::update_stock_mode(const app::ParameterValue& stock_mode) {
    row("sleep_mode").value().set(stock_mode_text(stock_mode));
}

void ParametersFrame::update_join_state(int join_state) { row("join_state").value().set(join_state_text(join_state)); }

void ParametersFrame::update_active_network(const app::Bytes& active_net) {
    row("active_net").value().set(active_network_text(active_net));
}

// Collects from the shown layout only, skipping empty positions, and moves the records out of each
// row's modified() result.
std::vector<app::ParameterChange> ParametersFrame::get_updated_parameters() const {
    std::vector<app::ParameterChange> records;
    for (const DisplayParameter* row : widget_grid_) {
        if (!row) continue;
        for (auto& record : row->modified()) records.push_back(std::move(record));
    }
    return records;
}

}  // namespace gui
