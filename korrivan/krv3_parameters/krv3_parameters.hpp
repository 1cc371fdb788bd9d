// The parameter requests package: the parameter id tables and every ready-made read and
// write request. The bases (ReadDiagnosticRequest, WriteDiagnosticRequest and the port
// reads' base) stay reachable through their own headers but are not exported.
#pragma once

#include <array>
#include <string_view>

#include "korrivan/krv3_parameters/common.hpp"
#include "korrivan/krv3_parameters/read_requests.hpp"
#include "korrivan/krv3_parameters/write_requests.hpp"

namespace korrivan::krv3_parameters {

// The names the package exports, in order.
inline constexpr auto PACKAGE_EXPORTS = std::to_array<std::string_view>({
    "CommonParametersTypes",
    "GatewayParameterTypes",
    "NodeParameterTypes",
    "NodePortParmeterTypes",
    "WriteGPRSHostPort",
    "WriteNetworkID",
    "WriteNetworkConnectionPeriod",
    "ReadNetworkID",
    "ReadNetworkConnectionPeriod",
    "ReadCurrentNetworkID",
    "ReadLastNetworkFound",
    "ReadNetworkIDBlacklist",
    "ReadGroupMask",
    "ReadSensorFitted",
    "ReadRepRateAndOffst",
    "ReadReportFirstAndLast",
    "ReadReportingOptions",
    "ReadNetworkingReportingTable",
    "ReadNetworkMiscParams",
    "ReadOnboardSensorState",
    "ReadPortChannelEnabled",
    "ReadPortSensorConfig",
    "ReadFirmwareVersion",
    "ReadRadioVersion",
    "ReadMACAddress",
    "ReadJoinKey",
    "ReadGPRSHostPort",
    "ReadMaxNumberNodes",
    "ReadMangerLicenceKey",
    "ReadVistoriumPassword",
    "ReadGPRSHostName",
    "ReadAPNIdentifier",
    "ReadAPNUsername",
    "ReadAPNPassword",
    "ReadConnectionGapTable",
    "ReadNetworkReporting",
    "ReadNetworkReportingStats",
    "WriteMACAddress",
    "WriteJoinKey",
});

}  // namespace korrivan::krv3_parameters
