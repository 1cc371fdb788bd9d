// Helpers shared by the library tests: wire bytes written as numbers, the text of the
// error of one type that an action raises, and the exact type and text of what it raises.
#pragma once

#include <exception>
#include <initializer_list>
#include <ostream>
#include <string>
#include <typeinfo>

#include "korrivan/pytypes.hpp"

namespace korrivan::testing {

inline Bytes bytes(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back(static_cast<uint8_t>(v));
    return out;
}

// The text of the E that `f` raises; "<no error>" when it raises none, and
// "<other error> {text}" when it raises another error.
template <class E, class F>
std::string error_text(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("<other error> ") + e.what();
    }
    return "<no error>";
}

// The exact type and text of what `f` raises; {"none", ""} when it raises nothing.
struct Raised {
    std::string type;
    std::string text;
    friend bool operator==(const Raised&, const Raised&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Raised& r) { return os << r.type << ": " << r.text; }
};
template <class F>
Raised raised(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return {typeid(e).name(), e.what()};
    }
    return {"none", ""};
}
template <class E>
Raised error(std::string text) {
    return {typeid(E).name(), std::move(text)};
}

}  // namespace korrivan::testing
