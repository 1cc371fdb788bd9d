#pragma once
// The records that the main window and the application hand each other about
// node parameters: the raw values read (one table per platform) and the
// edits the user asks to write.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "NFC/diag_constants.hpp"
#include "NFC/link.hpp"

namespace app {

using Bytes = nfc::Bytes;

// A raw value as read: a byte list, or one number for STOCK_MODE,
// JOIN_STATE, PRESET and SAMPLE_STORAGE. Every entry starts as an empty list.
using ParameterValue = std::variant<Bytes, int>;

struct ParameterEntry {
    nfc::DiagParameter parameter;
    ParameterValue value;
};

// One platform's parameters in reading order, each with the value last read.
class ParameterTable {
public:
    ParameterTable(std::initializer_list<nfc::DiagParameter> order) {
        entries_.reserve(order.size());
        for (nfc::DiagParameter id : order) entries_.push_back({id, Bytes{}});
    }

    // The entry's value, or null for an id the table lacks.
    const ParameterValue* find(nfc::DiagParameter id) const {
        for (const auto& entry : entries_) {
            if (entry.parameter == id) return &entry.value;
        }
        return nullptr;
    }
    ParameterValue* find(nfc::DiagParameter id) {
        return const_cast<ParameterValue*>(static_cast<const ParameterTable&>(*this).find(id));
    }
    // The value as a byte list; null when absent or held as a number.
    const Bytes* bytes(nfc::DiagParameter id) const {
        const ParameterValue* value = find(id);
        return value ? std::get_if<Bytes>(value) : nullptr;
    }
    // The value as a number; nothing when absent or held as a list.
    std::optional<int> number(nfc::DiagParameter id) const {
        const ParameterValue* value = find(id);
        if (!value) return std::nullopt;
        if (const int* n = std::get_if<int>(value)) return *n;
        return std::nullopt;
    }

    const std::vector<ParameterEntry>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    std::vector<ParameterEntry> entries_;
};

// The two texts of the reporting rate row, in seconds.
struct RepRateOffset {
    std::string rep_rate;
    std::string offset;
    bool operator==(const RepRateOffset&) const = default;
};

// One edited parameter as the window hands it over: the entry's text, or the
// rate and offset texts for REPRATE_OFFSET. Id 18 is the preset when its text
// has at most one character, NET_ID_2 otherwise; id 33 is the network key.
struct ParameterChange {
    nfc::DiagParameter parameter;
    std::variant<std::string, RepRateOffset> value;
    bool operator==(const ParameterChange&) const = default;
};

}  // namespace app
