// Helpers shared by the library tests: wire bytes written as numbers, and the text of the
// error of one type that an action raises.
#pragma once

#include <exception>
#include <initializer_list>
#include <string>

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

}  // namespace korrivan::testing
