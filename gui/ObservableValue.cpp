/*
 * Keeps one text, runs its bindings and then its traces on each write, and upper-cases text
 * through QString.
 */
#include "gui/ObservableValue.hpp"

#include <QString>

namespace gui {

void ObservableValue::set(std::string text) {
    text_ = std::move(text);
    // A binding may unbind itself; walk a copy.
    const auto bindings = bindings_;
    for (const auto& [id, binding] : bindings) binding(text_);
    // A write from inside a trace updates the bindings and stops here; in_trace_ is reset even
    // when a trace throws.
    if (in_trace_) return;
    in_trace_ = true;
    try {
        for (const auto& trace : traces_) trace(*this);
    } catch (...) {
        in_trace_ = false;
        throw;
    }
    in_trace_ = false;
}

int ObservableValue::bind(Binding binding) {
    const int id = next_binding_++;
    bindings_.emplace_back(id, std::move(binding));
    return id;
}

void ObservableValue::unbind(int id) {
    std::erase_if(bindings_, [id](const auto& entry) { return entry.first == id; });
}

std::string to_upper(const std::string& text) {
    return QString::fromStdString(text).toUpper().toStdString();
}

}  // namespace gui
