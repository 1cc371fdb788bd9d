// Decoder of the displacement sensor that counts tenths of a millimetre.
#pragma once

#include <cstdint>

namespace korrivan::krv3_datasamples {

// ---------------------------------------------------------------- conversions

// Tenths of a millimetre to millimetres, unrounded.
inline double displacement_0mm1_from_raw(int64_t raw) {
    return static_cast<double>(raw) / 10.0;
}

}  // namespace korrivan::krv3_datasamples
