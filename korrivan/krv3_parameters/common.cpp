/*
 * Compile-time checks only: each parameter id table must pass enum_table_is_sound and hold only
 * ids from 0x00 to 0xFF, since an id is sent as one body byte.
 */
#include "korrivan/krv3_parameters/common.hpp"

namespace korrivan::krv3_parameters {

namespace {

// Every id is one body byte.
template <IntEnum E>
consteval bool fits_one_byte() {
    for (const auto& m : EnumInfo<E>::members)
        if (to_int(m.value) < 0 || to_int(m.value) > 0xFF) return false;
    return true;
}

}  // namespace

static_assert(enum_table_is_sound<CommonParametersTypes>() && fits_one_byte<CommonParametersTypes>());
static_assert(enum_table_is_sound<GatewayParameterTypes>() && fits_one_byte<GatewayParameterTypes>());
static_assert(enum_table_is_sound<NodeParameterTypes>() && fits_one_byte<NodeParameterTypes>());
static_assert(enum_table_is_sound<NodePortParmeterTypes>() && fits_one_byte<NodePortParmeterTypes>());
// The highest per-port id, 0xC0 + 0x01 = 0xC1, must fit that byte too.
static_assert(NodeParameterTypes::PORT_3 + NodePortParmeterTypes::SENSOR_CONFIG <= 0xFF);

}  // namespace korrivan::krv3_parameters
