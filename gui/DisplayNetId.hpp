#pragma once
// The network id row: a menu of network names in the caption's place and one
// entry that shows the id of the network picked. Each of the eight ids
// (NET_ID_0 + k) has its own text and reference text and is tracked on its own.

#include <array>
#include <memory>

#include "gui/DisplayParameter.hpp"

namespace gui {

class DisplayNetId : public DisplayParameter {
public:
    static constexpr int NET_ID_COUNT = nfc::to_int(nfc::DiagParameter::NET_ID_7) - nfc::to_int(nfc::DiagParameter::NET_ID_0) + 1;

    // `id_list` names networks 0, 1, ...: at least one, at most NET_ID_COUNT.
    DisplayNetId(ParametersFrame& top, ValueWidget value_widget, QColor focused_colour,
                 std::optional<nfc::DiagParameter> parameter, std::vector<std::string> id_list);

    void net_id_selected();
    void text_modified(ObservableValue* written) override;
    void reset_value() override;
    void show_widget(int row) override;
    std::vector<app::ParameterChange> modified() const override;

    ObservableValue& net_id_list_var() { return net_id_list_var_; }
    ObservableValue& slot(int k) { return *values_.at(size_t(k)); }
    const std::string& slot_orig_value(int k) const { return orig_values_.at(size_t(k)); }
    // The slot the entry shows.
    int shown_slot() const { return shown_slot_; }
    const std::vector<std::string>& id_list() const { return id_list_; }

private:
    std::vector<std::string> id_list_;
    ObservableValue net_id_list_var_;
    std::array<std::unique_ptr<ObservableValue>, NET_ID_COUNT> values_;
    std::array<std::string, NET_ID_COUNT> orig_values_;
    std::array<nfc::DiagParameter, NET_ID_COUNT> parameters_;
    int shown_slot_ = 0;
};

}  // namespace gui
