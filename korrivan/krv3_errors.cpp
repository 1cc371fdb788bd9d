// The error classes are header-only; this unit keeps the module's pair complete
// and checks that the header stands on its own.
#include "korrivan/krv3_errors.hpp"
