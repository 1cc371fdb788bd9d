#pragma once
// The node's platform, decided from the fifth byte of its MAC address.

#include <array>
#include <string_view>
#include <utility>

#include "NFC/diag_constants.hpp"

namespace app {

enum class Platform : int { KORRIVAN = 1, TESQUA = 2 };

}  // namespace app

namespace nfc {

template <>
struct ConstantSet<app::Platform> {
    static constexpr std::array<std::pair<std::string_view, app::Platform>, 2> members{{
        {"KORRIVAN", app::Platform::KORRIVAN},
        {"TESQUA", app::Platform::TESQUA},
    }};
};

}  // namespace nfc
