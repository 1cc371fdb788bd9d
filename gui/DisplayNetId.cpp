/*
 * Keeps one editable text per network id slot behind a single entry, with a chooser in the
 * caption's place deciding which slot the entry shows. Picking a name rebinds the entry to that
 * slot's value. Every write to any slot is upper-cased, recoloured against that slot's reference
 * text and reported to the frame. show_widget snapshots all slots as references, and modified()
 * then lists one record per changed slot.
 */
#include "gui/DisplayNetId.hpp"

#include "gui/ColourPalette.hpp"
#include "gui/ParametersFrame.hpp"

namespace gui {

// id_list.at(0) throws std::out_of_range on an empty list before anything is built.
DisplayNetId::DisplayNetId(ParametersFrame& top, ValueWidget value_widget, QColor focused_colour,
                           std::optional<nfc::DiagParameter> parameter, std::vector<std::string> id_list)
    : DisplayParameter(top, id_list.at(0), value_widget, std::move(focused_colour), parameter, NoView{}),
      id_list_(std::move(id_list)),
      net_id_list_var_(id_list_.front()) {
    // Extra names are dropped: ten names keep the first NET_ID_COUNT.
    if (id_list_.size() > size_t(NET_ID_COUNT)) id_list_.resize(size_t(NET_ID_COUNT));
    net_id_list_var_.trace_add([this](ObservableValue&) { net_id_selected(); });
    for (int k = 0; k < NET_ID_COUNT; ++k) {
        // Slot k writes parameter NET_ID_0 + k, so slot 2 is NET_ID_2.
        parameters_[size_t(k)] = nfc::DiagParameter(nfc::to_int(nfc::DiagParameter::NET_ID_0) + k);
        values_[size_t(k)] = std::make_unique<ObservableValue>();
        // Each trace passes its own value, which lets text_modified find the slot written.
        values_[size_t(k)]->trace_add([this](ObservableValue& written) { text_modified(&written); });
    }
    RowViewSpec spec;
    spec.caption = RowViewSpec::Caption::chooser;
    spec.label = label_;
    spec.value_widget = value_widget_;
    // The entry starts on slot 0, matching shown_slot_ and the chooser's first name.
    spec.value = values_[0].get();
    spec.chooser = &net_id_list_var_;
    spec.chooser_options = id_list_;
    make_view(spec);
}

void DisplayNetId::net_id_selected() {
    for (size_t i = 0; i < id_list_.size(); ++i) {
        // With duplicate names, every matching slot is visited and the last one stays shown.
        if (id_list_[i] != net_id_list_var_.get()) continue;
        shown_slot_ = int(i);
        if (view_) view_->bind_value(*values_[i]);
        text_modified(values_[i].get());
    }
}

void DisplayNetId::text_modified(ObservableValue* written) {
    for (int k = 0; k < NET_ID_COUNT; ++k) {
        ObservableValue& slot_value = *values_[size_t(k)];
        // Only the written slot is upper-cased and recoloured; the frame is still told for a write
        // matching no slot.
        if (&slot_value != written) continue;
        const std::string upper = to_upper(slot_value.get());
        set_foreground(upper != to_upper(orig_values_[size_t(k)]) ? ColourPalette::ORANGE
                                                                   : ColourPalette::VALTRONE_GREY);
        slot_value.set(upper);
    }
    top_.parameter_modified_callback();
}

void DisplayNetId::reset_value() {
    // All slots are snapshotted, not just the shown one.
    for (int k = 0; k < NET_ID_COUNT; ++k) orig_values_[size_t(k)] = values_[size_t(k)]->get();
    set_foreground(ColourPalette::VALTRONE_GREY);
}

void DisplayNetId::show_widget(int row) {
    place(row);
    reset_value();
    focus();
}

std::vector<app::ParameterChange> DisplayNetId::modified() const {
    std::vector<app::ParameterChange> records;
    for (int k = 0; k < NET_ID_COUNT; ++k) {
        const std::string& text = values_[size_t(k)]->get();
        if (text != orig_values_[size_t(k)]) records.push_back({parameters_[size_t(k)], text});
    }
    return records;
}

}  // namespace gui
