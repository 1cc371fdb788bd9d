// The uplink library's package interface.
#pragma once

#include "korrivan/krv3_commands.hpp"
#include "korrivan/krv3_datasamples/krv3_datasamples.hpp"
#include "korrivan/krv3_diagnostics/krv3_diagnostics.hpp"
#include "korrivan/krv3_errors.hpp"
#include "korrivan/krv3_events.hpp"
#include "korrivan/krv3_parameters/krv3_parameters.hpp"
#include "korrivan/krv3_uplink.hpp"
#include "korrivan/library_tools.hpp"
#include "korrivan/node_info.hpp"
#include "korrivan/protobuf_tools.hpp"
#include "korrivan/pytypes.hpp"
