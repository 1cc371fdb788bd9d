/*
 * Holds one parameter table per platform, plus the facts about parameter ids needed to store a
 * read reply: whether its value is one number, and how many value bytes a byte list keeps.
 */
#include "app/Parameters.hpp"

namespace app {

using nfc::DiagParameter;

// Each list's order is the order ParametersReadManager reads in after the MAC address.
Parameters::Parameters()
    : parameter_variables_kr{DiagParameter::NET_ID_0, DiagParameter::NET_ID_1,      DiagParameter::NET_ID_2,
                             DiagParameter::NET_ID_3, DiagParameter::NET_KEY,       DiagParameter::REPRATE_OFFSET,
                             DiagParameter::MAC_ADDR, DiagParameter::FW_VER,        DiagParameter::STOCK_MODE,
                             DiagParameter::JOIN_STATE, DiagParameter::ACTIVE_NET},
      parameter_variables_tq{DiagParameter::MAC_ADDR, DiagParameter::FW_VER, DiagParameter::REPRATE_OFFSET,
                             DiagParameter::PRESET, DiagParameter::SAMPLE_STORAGE} {}

bool Parameters::single_number(DiagParameter id, Platform platform) {
    switch (id) {
        case DiagParameter::STOCK_MODE:
        case DiagParameter::JOIN_STATE:
        case DiagParameter::SAMPLE_STORAGE:
            return true;
        case DiagParameter::PRESET:  // shares its id with NET_ID_2
            // PRESET and NET_ID_2 share this case, so the platform decides: on Korrivan the same
            // id is a two-byte network id.
            return platform == Platform::TESQUA;
        default:
            return false;
    }
}

std::size_t Parameters::value_width(DiagParameter id) {
    switch (id) {
        case DiagParameter::FW_VER:
            return 3;
        case DiagParameter::MAC_ADDR:
            return 8;
        case DiagParameter::NET_KEY:
            return 16;
        case DiagParameter::REPRATE_OFFSET:
            return 4;
        default:  // network ids, ACTIVE_NET
            return 2;
    }
}

std::optional<Platform> platform_of_mac(const Bytes& mac) {
    // The fifth byte is index 4, so a MAC shorter than five bytes names no platform.
    if (mac.size() < 5) return std::nullopt;
    switch (mac[4]) {
        case 0xA0:
            return Platform::KORRIVAN;
        case 0xA8:
            return Platform::TESQUA;
        default:
            return std::nullopt;
    }
}

}  // namespace app
