// The package's version text and its name lists: the export list and every name it
// offers at its top level. Names only, so that any module's header can take them.
#pragma once

#include <array>
#include <string_view>

namespace korrivan {

// The package's version as one dotted text, major.minor.patch; none of the code shown splits or
// parses it, so any compare here would be of the whole string.
inline constexpr std::string_view VERSION = "0.2.17";

// The package's public list: the names a caller takes when it takes them all at once.
inline constexpr auto PACKAGE_EXPORTS = std::to_array<std::string_view>({
    "convert_from_korrivan_time", "convert_to_korrivan_time", "node_id_to_mac", "mac_to_node_id", "KR3_TIME_EPOCH",
    "UnknownMessageType", "Event", "CommandResponse", "GatewayLogin", "LoginFailure", "EmptyGatewayMessage",
    "GetEvents", "SetTime", "GetStatus", "GetSample", "GetReportingRate", "SetReportingRate", "SetGroupMask",
    "HardReset", "ReadParameter", "WriteParameter", "ReadMemory", "ClearFaults", "AbortDownload",
    "PrepareForDownload", "TransferChunk", "RunFlash", "ReadFaults", "GatewayStartup", "GatewayStatus", "NodeJoin",
    "NodeLost", "KRv3GatewayStream", "KRv3GatewayFile", "DecodeCRCFailure", "StringTerminatorFailure",
    "DecodeFileFailure", "DecodeHeaderFailure", "GatewayMessageTypes", "CommonParametersTypes",
    "GatewayParameterTypes", "NodeParameterTypes", "NodePortParmeterTypes", "WriteGPRSHostPort",
    "WriteNetworkConnectionPeriod", "ReadNetworkID", "ReadNetworkConnectionPeriod", "ReadCurrentNetworkID",
    "ReadLastNetworkFound", "ReadNetworkIDBlacklist", "ReadGroupMask", "ReadSensorFitted", "ReadRepRateAndOffst",
    "ReadReportFirstAndLast", "ReadReportingOptions", "ReadNetworkingReportingTable", "ReadNetworkMiscParams",
    "ReadOnboardSensorState", "ReadPortChannelEnabled", "ReadPortSensorConfig", "ReadFirmwareVersion",
    "ReadRadioVersion", "ReadMACAddress", "ReadJoinKey", "ReadGPRSHostPort", "ReadMaxNumberNodes",
    "ReadMangerLicenceKey", "ReadVistoriumPassword", "ReadGPRSHostName", "ReadAPNIdentifier", "ReadAPNUsername",
    "ReadAPNPassword", "ReadConnectionGapTable", "ReadNetworkReporting", "ReadNetworkReportingStats",
    "DiagnosticRequestTypes",
});

// Every name the package offers at its top level, module by module in the order it takes
// them: the exported ones and those reachable by name only.
inline constexpr auto TOP_LEVEL_NAMES = std::to_array<std::string_view>({
    // library_tools
    "convert_from_korrivan_time", "convert_to_korrivan_time", "node_id_to_mac", "mac_to_node_id", "KR3_TIME_EPOCH",
    // krv3_uplink
    "LoginFailure", "EmptyGatewayMessage", "GetEvents", "CommandResponse", "GatewayLogin", "DiagnosticRequestTypes",
    "EmptyHostMessage", "GatewayMessage", "HostMessage", "TargetType", "CommandResponseCodes", "UnknownHostMessage",
    "DiagnosticFailureCodes", "UnknownGatewayMessage", "MAXIMUM_EVENT_ID", "GatewayEventStates",
    // krv3_commands
    "SetTime", "GetStatus", "GetSample", "GetReportingRate", "SetGroupMask", "SetReportingRate", "Command",
    // krv3_errors
    "DecodeCRCFailure", "DecodeFileFailure", "DecodeHeaderFailure", "UnknownMessageType", "StringTerminatorFailure",
    "DecodeMessageFailure",
    // krv3_events
    "Event", "GatewayStartup", "GatewayStatus", "NodeJoin", "NodeLost", "NodeStatus", "SoftwareVersion",
    "RawDataSample",
    // krv3_binary
    "KRv3GatewayFile", "KRv3GatewayStream", "KRv3HostStream",
    // krv3_msgfactory
    "GatewayMessageTypes", "GatewayMessageFactory", "HostMessageFactory", "HostMessageTypes",
    // krv3_datasamples
    "SensorBoard", "SensorType", "OnboardBattVolt", "OnboardTemp", "ReferenceSensorSeverity", "MiliVoltPerVolt",
    "RTDCounts", "VibratingWireFreq", "VibratingWireTemp", "InclinometerCheckSensorX", "InclinometerCheckSensorY",
    "InclinometerCheckSensorZ", "InclinometerHighResX", "InclinometerHighResY", "InclinometerHighResZ",
    "InclinometerMX", "InclinometerMY", "CrackSensor_SLS095_10", "CrackSensor_SLS190_25", "CrackSensor_SLS190_125",
    "CrackSensor_WDS150_P60", "Displacement_0mm1",
    // krv3_diagnostics
    "HardReset", "ReadParameter", "WriteParameter", "ReadMemory", "ClearFaults", "AbortDownload",
    "PrepareForDownload", "TransferChunk", "RunFlash", "ReadFaults", "WriteMemory", "ReadParameterResponse",
    "WriteParameterResponse", "PrepareForDownloadResponse", "AbortDownloadResponse", "RunFlashResponse",
    // krv3_parameters
    "CommonParametersTypes", "GatewayParameterTypes", "NodeParameterTypes", "NodePortParmeterTypes", "ReadNetworkID",
    "ReadNetworkConnectionPeriod", "ReadCurrentNetworkID", "ReadLastNetworkFound", "ReadNetworkIDBlacklist",
    "ReadGroupMask", "ReadSensorFitted", "ReadNetworkingReportingTable", "ReadReportFirstAndLast",
    "ReadReportingOptions", "ReadRepRateAndOffst", "ReadNetworkMiscParams", "ReadOnboardSensorState",
    "ReadPortChannelEnabled", "ReadPortSensorConfig", "ReadFirmwareVersion", "ReadRadioVersion", "ReadMACAddress",
    "ReadJoinKey", "ReadGPRSHostPort", "ReadMaxNumberNodes", "ReadMangerLicenceKey", "ReadVistoriumPassword",
    "ReadGPRSHostName", "ReadAPNIdentifier", "ReadAPNUsername", "ReadNetworkReportingStats", "ReadConnectionGapTable",
    "ReadNetworkReporting", "ReadAPNPassword", "WriteGPRSHostPort", "WriteNetworkConnectionPeriod", "WriteNetworkID",
});

}  // namespace korrivan
