// Decoders of the crack sensors: a count in which 65535 stands for the model's
// full-scale displacement.
#pragma once

#include <cstdint>

namespace korrivan::krv3_datasamples {

// ---------------------------------------------------------------- conversions

// multiplier × (raw / 65535) millimetres, rounded to 3 places; no range check.
double crack_displacement_from_raw(int64_t raw, double multiplier);
// (displacement / multiplier) × 65535, truncated toward zero; no clamping.
int64_t crack_displacement_to_raw(double displacement, double multiplier);

}  // namespace korrivan::krv3_datasamples
