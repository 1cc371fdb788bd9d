#pragma once
// The parameters frame's logic: builds every row of both platforms once,
// switches between the start, Korrivan and Tesqua layouts (nine rows each),
// writes a node's parameter table into the rows and collects the user's
// edits as parameter change records. Its widgets come from a RowViewFactory;
// without one it runs without widgets.

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ParameterTypes.hpp"
#include "app/Platform.hpp"
#include "gui/DisplayNetId.hpp"
#include "gui/DisplayParameter.hpp"
#include "gui/DisplayRepRate.hpp"
#include "gui/RowView.hpp"

namespace gui {

// What the frame asks of the main window after every edit.
class UpdateButtonControl {
public:
    virtual ~UpdateButtonControl() = default;
    virtual void show_update_parameters_button() = 0;
    virtual void hide_update_parameters_button() = 0;
};

class ParametersFrame {
public:
    static constexpr int WIDTH = 670;
    static constexpr int HEIGHT = 300;
    static constexpr int LAYOUT_ROWS = 9;
    static constexpr const char* START_MESSAGE = "PLACE AND HOLD YOUR NFC READER ONTO A NODE TO BEGIN...";

    using Layout = std::array<DisplayParameter*, LAYOUT_ROWS>;

    explicit ParametersFrame(UpdateButtonControl& main_gui, RowViewFactory* views = nullptr);
    ParametersFrame(const ParametersFrame&) = delete;
    ParametersFrame& operator=(const ParametersFrame&) = delete;

    void unfocus_parameters();
    void parameter_modified_callback();
    void show_korrivan();
    void show_tesqua();

    // Writes the platform's rows from the table and shows its layout, then
    // keeps the table's MAC address as the node shown. A table that cannot be
    // shown (a key missing, fewer than 3 firmware or 8 MAC values, a join
    // state that is not a number) is refused before any row is written:
    // false, and the rows, the layout and the node shown stay as they were.
    bool update_parameters(app::Platform node_type, const app::ParameterTable& app_values);

    void update_fw_ver(const app::Bytes& fw_ver);
    void update_net_id(const app::ParameterTable& updated_values, nfc::DiagParameter net_index);
    void update_mac_addr(const app::Bytes& mac_addr);
    void update_net_key(const app::Bytes& net_key);
    void update_reprate_offset(const app::Bytes& reprate_offset);
    void update_preset(const app::ParameterValue& preset);
    void update_sample_storage(const app::ParameterValue& sample_storage);
    void update_stock_mode(const app::ParameterValue& stock_mode);
    void update_join_state(int join_state);
    void update_active_network(const app::Bytes& active_net);

    std::vector<app::ParameterChange> get_updated_parameters() const;
    const std::optional<app::Bytes>& get_displayed_device() const { return displayed_device_; }

    // The texts the rows show for raw values.
    static std::string fw_ver_text(const app::Bytes& fw_ver);
    static std::string net_id_text(const app::Bytes& net_id);
    static std::string mac_addr_text(const app::Bytes& mac_addr);
    static std::string net_key_text(const app::Bytes& net_key);
    static std::string rep_rate_text(const app::Bytes& reprate_offset);
    static std::string offset_text(const app::Bytes& reprate_offset);
    static std::string join_state_text(int join_state);
    static std::string stock_mode_text(const app::ParameterValue& stock_mode);
    static std::string active_network_text(const app::Bytes& active_net);
    static std::string preset_text(const app::ParameterValue& preset);
    static std::string sample_storage_text(const app::ParameterValue& sample_storage);

    // For the rows.
    std::unique_ptr<RowView> make_row_view(const RowViewSpec& spec);

    DisplayParameter& row(const std::string& key) { return *display_parameters_.at(key); }
    DisplayRepRate& rep_rate() { return static_cast<DisplayRepRate&>(row("rep_rate")); }
    DisplayNetId& net_id() { return static_cast<DisplayNetId&>(row("net_id")); }
    const Layout& widget_grid() const { return widget_grid_; }
    const Layout& kr_widget_grid() const { return kr_widget_grid_; }
    const Layout& tq_widget_grid() const { return tq_widget_grid_; }
    const std::vector<std::string>& net_id_index() const { return net_id_index_; }

private:
    template <typename Row, typename... Args>
    Row& make(Args&&... args);
    void switch_layout(const Layout& target);
    static bool showable(app::Platform node_type, const app::ParameterTable& app_values);

    UpdateButtonControl& main_gui_;
    RowViewFactory* views_;
    std::optional<app::Bytes> displayed_device_;
    std::vector<std::string> net_id_index_;
    std::vector<std::unique_ptr<DisplayParameter>> rows_;  // owns every row
    Layout widget_grid_{};
    std::map<std::string, DisplayParameter*> display_parameters_;
    Layout tq_widget_grid_{};
    Layout kr_widget_grid_{};
};

}  // namespace gui
