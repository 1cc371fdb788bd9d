#pragma once
// A text value with write traces, as the rows' edit tracking needs it:
// every write runs the bindings (widgets showing the text) and then the
// traces; a write made while one of the value's own traces runs does not run
// the traces again, so a trace may rewrite its value without recursing.

#include <functional>
#include <string>
#include <vector>

namespace gui {

class ObservableValue {
public:
    using Trace = std::function<void(ObservableValue&)>;
    using Binding = std::function<void(const std::string&)>;

    explicit ObservableValue(std::string text = {}) : text_(std::move(text)) {}
    ObservableValue(const ObservableValue&) = delete;
    ObservableValue& operator=(const ObservableValue&) = delete;

    const std::string& get() const { return text_; }
    void set(std::string text);

    void trace_add(Trace trace) { traces_.push_back(std::move(trace)); }
    // A widget that shows the text; the id undoes the binding.
    int bind(Binding binding);
    void unbind(int id);

private:
    std::string text_;
    std::vector<Trace> traces_;
    std::vector<std::pair<int, Binding>> bindings_;
    int next_binding_ = 0;
    bool in_trace_ = false;
};

// Upper case as the rows show their texts (Unicode, not only ASCII).
std::string to_upper(const std::string& text);

}  // namespace gui
