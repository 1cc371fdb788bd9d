// The package interface: version, export list, top-level names, and every name reachable
// with one using-directive.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <type_traits>

#include "korrivan/korrivan.hpp"

namespace {

using namespace korrivan;

// Linear search of any container of string-like entries; true when one equals name.
bool contains(const auto& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// The export list must be unique, and each of its names must be among the 124 top-level names.
TEST(PackageInterface, VersionAndExportList) {
    EXPECT_EQ(VERSION, "0.2.17");
    EXPECT_EQ(PACKAGE_EXPORTS.size(), 76u);
    EXPECT_EQ(PACKAGE_EXPORTS.front(), "convert_from_korrivan_time");
    EXPECT_EQ(PACKAGE_EXPORTS.back(), "DiagnosticRequestTypes");
    EXPECT_EQ(std::set<std::string_view>(PACKAGE_EXPORTS.begin(), PACKAGE_EXPORTS.end()).size(), 76u);
    EXPECT_EQ(std::set<std::string_view>(TOP_LEVEL_NAMES.begin(), TOP_LEVEL_NAMES.end()).size(), 124u);
    for (std::string_view name : PACKAGE_EXPORTS) EXPECT_TRUE(contains(TOP_LEVEL_NAMES, name)) << name;

    // These names are reachable at the top level but are deliberately left out of the export list.
    for (std::string_view name : {"GatewayMessageFactory", "HostMessageFactory", "HostMessageTypes", "WriteMemory",
                                  "WriteNetworkID", "DecodeMessageFailure", "KRv3HostStream", "Command",
                                  "ReadParameterResponse", "WriteParameterResponse", "PrepareForDownloadResponse",
                                  "AbortDownloadResponse", "RunFlashResponse", "SensorType", "OnboardBattVolt"}) {
        EXPECT_TRUE(contains(TOP_LEVEL_NAMES, name)) << name;
        EXPECT_FALSE(contains(PACKAGE_EXPORTS, name)) << name;
    }
    EXPECT_TRUE(contains(PACKAGE_EXPORTS, "GatewayMessageTypes"));
    EXPECT_FALSE(contains(TOP_LEVEL_NAMES, "MessageFactory"));  // an alias, outside both lists
    EXPECT_FALSE(contains(TOP_LEVEL_NAMES, "DataSample"));      // taken from krv3_events itself
}

// Each top-level name the build has, named without qualification.
template <class... T>
constexpr bool names_types() {
    // sizeof(T*) is never zero, so the fold is always true; the check is that every name in the
    // list resolves to a type without qualification, or the build fails.
    return (sizeof(T*) && ...);
}
static_assert(names_types<
              LoginFailure, EmptyGatewayMessage, GetEvents, CommandResponse, GatewayLogin, DiagnosticRequestTypes,
              EmptyHostMessage, GatewayMessage, HostMessage, TargetType, CommandResponseCodes, UnknownHostMessage,
              DiagnosticFailureCodes, UnknownGatewayMessage, GatewayEventStates, SetTime, GetStatus, GetSample,
              GetReportingRate, SetGroupMask, SetReportingRate, Command, DecodeCRCFailure, DecodeFileFailure,
              DecodeHeaderFailure, UnknownMessageType, StringTerminatorFailure, DecodeMessageFailure, Event,
              GatewayStartup, GatewayStatus, NodeJoin, NodeLost, NodeStatus, SoftwareVersion, RawDataSample, KRv3GatewayFile, KRv3GatewayStream, KRv3HostStream, GatewayMessageTypes,
              HostMessageTypes, SensorBoard, SensorType, OnboardBattVolt, OnboardTemp, ReferenceSensorSeverity, MiliVoltPerVolt, RTDCounts, VibratingWireFreq, VibratingWireTemp, InclinometerCheckSensorX, InclinometerCheckSensorY, InclinometerCheckSensorZ, InclinometerHighResX, InclinometerHighResY, InclinometerHighResZ, InclinometerMX, InclinometerMY, CrackSensor_SLS095_10, CrackSensor_SLS190_25, CrackSensor_SLS190_125, CrackSensor_WDS150_P60, Displacement_0mm1, HardReset, ReadParameter, WriteParameter, ReadMemory,
              ClearFaults, AbortDownload, PrepareForDownload, TransferChunk, RunFlash, ReadFaults, WriteMemory,
              ReadParameterResponse, WriteParameterResponse, PrepareForDownloadResponse, AbortDownloadResponse,
              RunFlashResponse,
              CommonParametersTypes, GatewayParameterTypes, NodeParameterTypes, NodePortParmeterTypes, ReadNetworkID,
              ReadNetworkConnectionPeriod, ReadCurrentNetworkID, ReadLastNetworkFound, ReadNetworkIDBlacklist,
              ReadGroupMask, ReadSensorFitted, ReadNetworkingReportingTable, ReadReportFirstAndLast,
              ReadReportingOptions, ReadRepRateAndOffst, ReadNetworkMiscParams, ReadOnboardSensorState,
              ReadPortChannelEnabled, ReadPortSensorConfig, ReadFirmwareVersion, ReadRadioVersion, ReadMACAddress,
              ReadJoinKey, ReadGPRSHostPort, ReadMaxNumberNodes, ReadMangerLicenceKey, ReadVistoriumPassword,
              ReadGPRSHostName, ReadAPNIdentifier, ReadAPNUsername, ReadNetworkReportingStats,
              ReadConnectionGapTable, ReadNetworkReporting, ReadAPNPassword, WriteGPRSHostPort,
              WriteNetworkConnectionPeriod, WriteNetworkID>());

TEST(PackageInterface, FunctionsAndConstantsAtTheTopLevel) {
    // Sixteen hexadecimal F digits give the largest 64-bit node id.
    EXPECT_EQ(mac_to_node_id("FFFFFFFFFFFFFFFF"), 0xFFFFFFFFFFFFFFFFull);
    // With false as the second argument the MAC text is 16 zero-padded digits with no separators.
    EXPECT_EQ(node_id_to_mac(Int(1), false), "0000000000000001");
    // The library epoch converts to time 0, and time 0 converts back to the epoch.
    EXPECT_EQ(convert_to_korrivan_time(KR3_TIME_EPOCH), 0u);
    EXPECT_EQ(convert_from_korrivan_time(Int(0)), KR3_TIME_EPOCH);
    EXPECT_EQ(MAXIMUM_EVENT_ID, 9999999999999);
    // The alias builds host messages: a broadcast status request, on the wire.
    static_assert(std::is_same_v<decltype(MessageFactory), const HostMessageFactoryFunction&>);
    const auto status = MessageFactory(HostMessageTypes::GetStatus, broadcast);
    EXPECT_EQ(status->class_name(), "GetStatus");
    // The broadcast GetStatus must encode to exactly these bytes.
    EXPECT_EQ(status->message_to_binary(), (Bytes{0x0A, 0x04, 0x08, 0x03, 0x4A, 0x00}));
    EXPECT_EQ(GatewayMessageFactory(GatewayMessageTypes::LoginMessage)->class_name(), "GatewayLogin");
}

}  // namespace
