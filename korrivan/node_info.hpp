// The numbering that nodes use for their sensors, sensor boards and configuration
// parameters: the information used to decode the packet data from.
//
// SensorType and SensorBoard belong to the library's namespace (the data sample decoders
// name their sensor type by them). The four parameter tables stay in node_info: the
// parameter requests use tables of the same names of their own.
#pragma once

#include <array>
#include <string_view>

#include "korrivan/pytypes.hpp"

namespace spdlog {
// Declared only, so this header need not include spdlog; returning a reference needs no complete
// type.
class logger;
}

namespace korrivan {

namespace node_info {

// The module's logger, "korrivan.node_info"; nothing writes to it.
spdlog::logger& SYSTEM_LOGGER();

// Node sensor identifier types: the sensor_type number of a data sample.
enum class SensorType : int {
    // Enumerators are grouped by sensor family, not by number, so values jump: 0 to 6 here, then
    // 0x12 to 0x14 below, then 7 for the first crack sensor.
    OnboardBattVolt = 0,
    OnboardTemp = 1,
    InclinometerM_X = 2,
    InclinometerM_Y = 3,
    InclinometerCheckSensor_X = 4,
    InclinometerCheckSensor_Y = 5,
    InclinometerCheckSensor_Z = 6,
    // 0x12 to 0x14 are 18 to 20: they come after ChargingCircuitState (16) and
    // CrackSensor_WDS150_P60 (17) in number, though listed with the other inclinometers.
    InclinometerHighRes_X = 0x12,
    InclinometerHighRes_Y = 0x13,
    InclinometerHighRes_Z = 0x14,
    CrackSensor_SLS190_25 = 7,
    CrackSensor_Unknown = 8,
    CrackSensor_SLS190_125 = 9,
    CrackSensor_SLS095_10 = 0x0F,
    CrackSensor_WDS150_P60 = 0x11,
    // 0x10 is 16, between CrackSensor_SLS095_10 (15) and CrackSensor_WDS150_P60 (17).
    ChargingCircuitState = 0x10,
    MVPV_Counts = 0x15,
    RTD_Counts = 0x16,
    VibratingWire_Freq = 0x20,
    VibratingWire_Temp = 0x21,
    VibratingWire_Debug = 0x22,
    Displacement_0mm1 = 0x31,
    // 0xFE and 0xFF are 254 and 255, the two highest values one byte can hold.
    ReferenceSensorSeverity = 0xFE,
    ErrorCode = 0xFF,
};

// Node sensor board identifier types. KR3ZO4M is a second name of KR3DUAN.
enum class SensorBoard : int {
    // Zero is the board value for a node with no board fitted.
    NoBoard = 0,
    KR3DOV = 1,
    KR3PEL = 2,
    KR3DUAN = 3,
    KR3HOLM = 4,
    KR3PEVOL = 5,
    KR3ZOAR1 = 6,
    KR3ZOAR4 = 7,
    KR3ZOAR7 = 8,
    KR3OLU = 9,
    KR3HE = 10,
    KR3DOLE = 11,
    KR3QOM = 12,
    KR3OLUNE = 13,
    // 0x11 is 17; no enumerator takes 14, 15 or 16.
    KR3PUK = 0x11,
    DummyBoard = 0xFF,
};
// A constant rather than an enumerator, so the enum keeps one member per value; a SensorBoard
// holding 3 compares equal to both names, and EnumInfo lists this one under aliases.
inline constexpr SensorBoard KR3ZO4M = SensorBoard::KR3DUAN;

// Common parameters shared by the gateway and node.
enum class CommonParametersTypes : int {
    FIRMWARE_VERSION = 0x00,
    RAIDO_VERSION = 0x01,
    // Ids 0x02 to 0x1F hold no common parameter; the node and gateway tables use some of them.
    MAC_ADDRESS = 0x20,
    JOIN_KEY = 0x21,
};

// Gateway specific parameters.
enum class GatewayParameterTypes : int {
    // Same number as NodeParameterTypes::NETWORK_ID_0 (0x10): the tables overlap, so an id alone
    // does not tell a gateway parameter from a node one.
    NETWORK_ID = 0x10,
    MAX_NODES = 0x24,
    MANAGER_LICENCE_KEY = 0x25,
    VISTORIUM_PASSWORD = 0x30,
    GPRS_HOST_NAME = 0x31,
    GPRS_HOST_PORT = 0x32,
    APN_IDENTIFIER = 0x33,
    APN_USERNAME = 0x34,
    APN_PASSWORD = 0x35,
    CONNECTION_GAP_TABLE = 0x38,
    NETWORK_REPORT = 0x39,
    NETWORK_REPORT_STATS = 0x3A,
};

// Node specific parameters. The port bases lie 0x30 apart; a per-port parameter id is a
// port base plus a NodePortParmeterTypes value.
enum class NodeParameterTypes : int {
    // Eight consecutive ids, 0x10 to 0x17, so network slot n is 0x10 + n; slot 5 is 0x15.
    NETWORK_ID_0 = 0x10,
    NETWORK_ID_1 = 0x11,
    NETWORK_ID_2 = 0x12,
    NETWORK_ID_3 = 0x13,
    NETWORK_ID_4 = 0x14,
    NETWORK_ID_5 = 0x15,
    NETWORK_ID_6 = 0x16,
    NETWORK_ID_7 = 0x17,
    NETWORK_CONNECTION_PERIODS = 0x18,
    CURRENT_NETWORK_ID = 0x19,
    LAST_NETWORK_FOUND = 0x1A,
    NETWORK_BLACK_LIST = 0x1B,
    GROUP_MASK = 0x22,
    SENSORS_FITTED = 0x40,
    REP_RATE_AND_OFFSET = 0x41,
    REPORT_FIST_AND_LAST = 0x42,
    REPORT_OPTIONS = 0x43,
    NETWORK_REPORT_TABLE = 0x44,
    NETWORK_MISC_PARAMS = 0x45,
    // 0xF0 (240) lies just past the last port block: PORT_3 at 0xC0 plus the 0x30 spacing gives
    // 0xF0.
    ONBOARD_SENSORS = 0xF0,
    // Bases 0x60, 0x90 and 0xC0 (96, 144, 192), each 0x30 (48) above the last, leave room for up
    // to 48 per-port parameters each.
    PORT_1 = 0x60,
    PORT_2 = 0x90,
    PORT_3 = 0xC0,
};

// Per port parameters for the node.
enum class NodePortParmeterTypes : int {
    // Offsets within a port's block, added to a port base by the operator+ below.
    CHANNEL_ENABLE = 0,
    SENSOR_CONFIG = 1,
};

// The parameter id of a per-port parameter.
constexpr int operator+(NodeParameterTypes port, NodePortParmeterTypes parameter) {
    return static_cast<int>(port) + static_cast<int>(parameter);
}

}  // namespace node_info

using node_info::SensorBoard;
using node_info::SensorType;

// Name table for SensorType: type_name is the enum's own name without node_info, and members pairs
// each value with its enumerator's spelling.
template <>
struct EnumInfo<SensorType> {
    using E = SensorType;
    static constexpr std::string_view type_name = "SensorType";
    static constexpr std::string_view description = " Node sensor identifier types ";
    // std::to_array sizes the table from its list: 24 rows, one per SensorType enumerator, in
    // declaration order.
    static constexpr auto members = std::to_array<EnumMember<E>>({
        {E::OnboardBattVolt, "OnboardBattVolt"},
        {E::OnboardTemp, "OnboardTemp"},
        {E::InclinometerM_X, "InclinometerM_X"},
        {E::InclinometerM_Y, "InclinometerM_Y"},
        {E::InclinometerCheckSensor_X, "InclinometerCheckSensor_X"},
        {E::InclinometerCheckSensor_Y, "InclinometerCheckSensor_Y"},
        {E::InclinometerCheckSensor_Z, "InclinometerCheckSensor_Z"},
        {E::InclinometerHighRes_X, "InclinometerHighRes_X"},
        {E::InclinometerHighRes_Y, "InclinometerHighRes_Y"},
        {E::InclinometerHighRes_Z, "InclinometerHighRes_Z"},
        {E::CrackSensor_SLS190_25, "CrackSensor_SLS190_25"},
        {E::CrackSensor_Unknown, "CrackSensor_Unknown"},
        {E::CrackSensor_SLS190_125, "CrackSensor_SLS190_125"},
        {E::CrackSensor_SLS095_10, "CrackSensor_SLS095_10"},
        {E::CrackSensor_WDS150_P60, "CrackSensor_WDS150_P60"},
        {E::ChargingCircuitState, "ChargingCircuitState"},
        {E::MVPV_Counts, "MVPV_Counts"},
        {E::RTD_Counts, "RTD_Counts"},
        {E::VibratingWire_Freq, "VibratingWire_Freq"},
        {E::VibratingWire_Temp, "VibratingWire_Temp"},
        {E::VibratingWire_Debug, "VibratingWire_Debug"},
        {E::Displacement_0mm1, "Displacement_0mm1"},
        {E::ReferenceSensorSeverity, "ReferenceSensorSeverity"},
        {E::ErrorCode, "ErrorCode"},
    });
};
// The build fails unless enum_table_is_sound accepts this table.
static_assert(enum_table_is_sound<SensorType>());

template <>
struct EnumInfo<SensorBoard> {
    using E = SensorBoard;
    static constexpr std::string_view type_name = "SensorBoard";
    static constexpr std::string_view description = " Node sensor board identifier types ";
    // 16 rows, one per SensorBoard enumerator, in declaration order.
    static constexpr auto members = std::to_array<EnumMember<E>>({
        {E::NoBoard, "NoBoard"},
        {E::KR3DOV, "KR3DOV"},
        {E::KR3PEL, "KR3PEL"},
        {E::KR3DUAN, "KR3DUAN"},
        {E::KR3HOLM, "KR3HOLM"},
        {E::KR3PEVOL, "KR3PEVOL"},
        {E::KR3ZOAR1, "KR3ZOAR1"},
        {E::KR3ZOAR4, "KR3ZOAR4"},
        {E::KR3ZOAR7, "KR3ZOAR7"},
        {E::KR3OLU, "KR3OLU"},
        {E::KR3HE, "KR3HE"},
        {E::KR3DOLE, "KR3DOLE"},
        {E::KR3QOM, "KR3QOM"},
        {E::KR3OLUNE, "KR3OLUNE"},
        {E::KR3PUK, "KR3PUK"},
        {E::DummyBoard, "DummyBoard"},
    });
    // Kept apart from members because its value equals KR3DUAN's, while members holds one row per
    // distinct value.
    static constexpr auto aliases = std::to_array<EnumMember<E>>({{node_info::KR3ZO4M, "KR3ZO4M"}});
};
static_assert(enum_table_is_sound<SensorBoard>());

// Common parameter names keep node_info's enumerator spelling, RAIDO_VERSION included.
template <>
struct EnumInfo<node_info::CommonParametersTypes> {
    using E = node_info::CommonParametersTypes;
    static constexpr std::string_view type_name = "CommonParametersTypes";
    static constexpr std::string_view description = " Common parameters shared by the gateway and node.";
    static constexpr auto members = std::to_array<EnumMember<E>>({
        {E::FIRMWARE_VERSION, "FIRMWARE_VERSION"},
        {E::RAIDO_VERSION, "RAIDO_VERSION"},
        {E::MAC_ADDRESS, "MAC_ADDRESS"},
        {E::JOIN_KEY, "JOIN_KEY"},
    });
};
static_assert(enum_table_is_sound<node_info::CommonParametersTypes>());

template <>
struct EnumInfo<node_info::GatewayParameterTypes> {
    using E = node_info::GatewayParameterTypes;
    static constexpr std::string_view type_name = "GatewayParameterTypes";
    static constexpr std::string_view description = "Gateway specific parameters.";
    // 12 rows, one per GatewayParameterTypes enumerator, in declaration order.
    static constexpr auto members = std::to_array<EnumMember<E>>({
        {E::NETWORK_ID, "NETWORK_ID"},
        {E::MAX_NODES, "MAX_NODES"},
        {E::MANAGER_LICENCE_KEY, "MANAGER_LICENCE_KEY"},
        {E::VISTORIUM_PASSWORD, "VISTORIUM_PASSWORD"},
        {E::GPRS_HOST_NAME, "GPRS_HOST_NAME"},
        {E::GPRS_HOST_PORT, "GPRS_HOST_PORT"},
        {E::APN_IDENTIFIER, "APN_IDENTIFIER"},
        {E::APN_USERNAME, "APN_USERNAME"},
        {E::APN_PASSWORD, "APN_PASSWORD"},
        {E::CONNECTION_GAP_TABLE, "CONNECTION_GAP_TABLE"},
        {E::NETWORK_REPORT, "NETWORK_REPORT"},
        {E::NETWORK_REPORT_STATS, "NETWORK_REPORT_STATS"},
    });
};
static_assert(enum_table_is_sound<node_info::GatewayParameterTypes>());

template <>
struct EnumInfo<node_info::NodeParameterTypes> {
    using E = node_info::NodeParameterTypes;
    static constexpr std::string_view type_name = "NodeParameterTypes";
    static constexpr std::string_view description = "Node specific parameters.";
    // 23 rows: the three ports appear only as their bases, so a per-port id such as 0x91 has no
    // row here.
    static constexpr auto members = std::to_array<EnumMember<E>>({
        {E::NETWORK_ID_0, "NETWORK_ID_0"},
        {E::NETWORK_ID_1, "NETWORK_ID_1"},
        {E::NETWORK_ID_2, "NETWORK_ID_2"},
        {E::NETWORK_ID_3, "NETWORK_ID_3"},
        {E::NETWORK_ID_4, "NETWORK_ID_4"},
        {E::NETWORK_ID_5, "NETWORK_ID_5"},
        {E::NETWORK_ID_6, "NETWORK_ID_6"},
        {E::NETWORK_ID_7, "NETWORK_ID_7"},
        {E::NETWORK_CONNECTION_PERIODS, "NETWORK_CONNECTION_PERIODS"},
        {E::CURRENT_NETWORK_ID, "CURRENT_NETWORK_ID"},
        {E::LAST_NETWORK_FOUND, "LAST_NETWORK_FOUND"},
        {E::NETWORK_BLACK_LIST, "NETWORK_BLACK_LIST"},
        {E::GROUP_MASK, "GROUP_MASK"},
        {E::SENSORS_FITTED, "SENSORS_FITTED"},
        {E::REP_RATE_AND_OFFSET, "REP_RATE_AND_OFFSET"},
        {E::REPORT_FIST_AND_LAST, "REPORT_FIST_AND_LAST"},
        {E::REPORT_OPTIONS, "REPORT_OPTIONS"},
        {E::NETWORK_REPORT_TABLE, "NETWORK_REPORT_TABLE"},
        {E::NETWORK_MISC_PARAMS, "NETWORK_MISC_PARAMS"},
        {E::ONBOARD_SENSORS, "ONBOARD_SENSORS"},
        {E::PORT_1, "PORT_1"},
        {E::PORT_2, "PORT_2"},
        {E::PORT_3, "PORT_3"},
    });
};
static_assert(enum_table_is_sound<node_info::NodeParameterTypes>());

template <>
struct EnumInfo<node_info::NodePortParmeterTypes> {
    using E = node_info::NodePortParmeterTypes;
    static constexpr std::string_view type_name = "NodePortParmeterTypes";
    static constexpr std::string_view description = "Per port parameters for the node.";
    // The two per-port offsets, 0 and 1.
    static constexpr auto members = std::to_array<EnumMember<E>>({
        {E::CHANNEL_ENABLE, "CHANNEL_ENABLE"},
        {E::SENSOR_CONFIG, "SENSOR_CONFIG"},
    });
};
static_assert(enum_table_is_sound<node_info::NodePortParmeterTypes>());

}  // namespace korrivan
