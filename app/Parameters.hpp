#pragma once
// The two platforms' parameter tables, in reading order. Entries start as
// empty lists and are never cleared.

#include "app/ParameterTypes.hpp"
#include "app/Platform.hpp"

namespace app {

class Parameters {
public:
    Parameters();

    ParameterTable parameter_variables_kr;
    ParameterTable parameter_variables_tq;

    ParameterTable& table(Platform platform) {
        return platform == Platform::KORRIVAN ? parameter_variables_kr : parameter_variables_tq;
    }

    // True for the entries kept as one number rather than a byte list.
    static bool single_number(nfc::DiagParameter id, Platform platform);
    // How many value bytes a list entry keeps.
    static std::size_t value_width(nfc::DiagParameter id);
};

// The platform that the fifth MAC byte names, if any.
std::optional<Platform> platform_of_mac(const Bytes& mac);

}  // namespace app
