// The uplink library's package interface: every module, the names the package offers at
// its top level (namespace korrivan), its version text and its export list (the last
// three in package_names.hpp).
//
// The schema's generated classes live in korrivan::pb, so `using namespace korrivan;`
// makes Event, Command and the rest unambiguous.
#pragma once

#include <array>
#include <string_view>

#include "korrivan/krv3_binary.hpp"
#include "korrivan/krv3_commands.hpp"
#include "korrivan/krv3_datasamples/krv3_datasamples.hpp"
#include "korrivan/krv3_diagnostics/krv3_diagnostics.hpp"
#include "korrivan/krv3_errors.hpp"
#include "korrivan/krv3_events.hpp"
#include "korrivan/krv3_msgfactory.hpp"
#include "korrivan/krv3_parameters/krv3_parameters.hpp"
#include "korrivan/krv3_uplink.hpp"
#include "korrivan/library_tools.hpp"
#include "korrivan/logging.hpp"
#include "korrivan/node_info.hpp"
#include "korrivan/package_names.hpp"
#include "korrivan/protobuf_tools.hpp"
#include "korrivan/pytypes.hpp"

namespace korrivan {

// Names the package takes over from its sub-packages; the rest already live here.
using krv3_datasamples::OnboardBattVolt;
using krv3_datasamples::OnboardTemp;
using krv3_datasamples::ReferenceSensorSeverity;
using krv3_datasamples::MiliVoltPerVolt;
using krv3_datasamples::RTDCounts;
using krv3_datasamples::VibratingWireFreq;
using krv3_datasamples::VibratingWireTemp;
using krv3_datasamples::InclinometerCheckSensorX;
using krv3_datasamples::InclinometerCheckSensorY;
using krv3_datasamples::InclinometerCheckSensorZ;
using krv3_datasamples::InclinometerHighResX;
using krv3_datasamples::InclinometerHighResY;
using krv3_datasamples::InclinometerHighResZ;
using krv3_datasamples::InclinometerMX;
using krv3_datasamples::InclinometerMY;
using krv3_datasamples::CrackSensor_SLS095_10;
using krv3_datasamples::CrackSensor_SLS190_25;
using krv3_datasamples::CrackSensor_SLS190_125;
using krv3_datasamples::CrackSensor_WDS150_P60;
using krv3_datasamples::Displacement_0mm1;

using krv3_diagnostics::AbortDownloadResponse;
using krv3_diagnostics::PrepareForDownloadResponse;
using krv3_diagnostics::ReadParameterResponse;
using krv3_diagnostics::RunFlashResponse;
using krv3_diagnostics::WriteParameterResponse;
using krv3_diagnostics::AbortDownload;
using krv3_diagnostics::ClearFaults;
using krv3_diagnostics::HardReset;
using krv3_diagnostics::PrepareForDownload;
using krv3_diagnostics::ReadFaults;
using krv3_diagnostics::ReadMemory;
using krv3_diagnostics::ReadParameter;
using krv3_diagnostics::RunFlash;
using krv3_diagnostics::TransferChunk;
using krv3_diagnostics::WriteMemory;
using krv3_diagnostics::WriteParameter;

using krv3_parameters::CommonParametersTypes;
using krv3_parameters::GatewayParameterTypes;
using krv3_parameters::NodeParameterTypes;
using krv3_parameters::NodePortParmeterTypes;
using krv3_parameters::ReadAPNIdentifier;
using krv3_parameters::ReadAPNPassword;
using krv3_parameters::ReadAPNUsername;
using krv3_parameters::ReadConnectionGapTable;
using krv3_parameters::ReadCurrentNetworkID;
using krv3_parameters::ReadFirmwareVersion;
using krv3_parameters::ReadGPRSHostName;
using krv3_parameters::ReadGPRSHostPort;
using krv3_parameters::ReadGroupMask;
using krv3_parameters::ReadJoinKey;
using krv3_parameters::ReadLastNetworkFound;
using krv3_parameters::ReadMACAddress;
using krv3_parameters::ReadMangerLicenceKey;
using krv3_parameters::ReadMaxNumberNodes;
using krv3_parameters::ReadNetworkConnectionPeriod;
using krv3_parameters::ReadNetworkID;
using krv3_parameters::ReadNetworkIDBlacklist;
using krv3_parameters::ReadNetworkingReportingTable;
using krv3_parameters::ReadNetworkMiscParams;
using krv3_parameters::ReadNetworkReporting;
using krv3_parameters::ReadNetworkReportingStats;
using krv3_parameters::ReadOnboardSensorState;
using krv3_parameters::ReadPortChannelEnabled;
using krv3_parameters::ReadPortSensorConfig;
using krv3_parameters::ReadRadioVersion;
using krv3_parameters::ReadRepRateAndOffst;
using krv3_parameters::ReadReportFirstAndLast;
using krv3_parameters::ReadReportingOptions;
using krv3_parameters::ReadSensorFitted;
using krv3_parameters::ReadVistoriumPassword;
using krv3_parameters::WriteGPRSHostPort;
using krv3_parameters::WriteNetworkConnectionPeriod;
using krv3_parameters::WriteNetworkID;

}  // namespace korrivan
