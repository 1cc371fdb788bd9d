// Parameter ids of gateways and nodes: the first byte of a read or write parameter
// request's body. The tables are literal; equal ids stand in several tables where the
// parameter is the same or a gateway and a node parameter share a number.
#pragma once

#include <array>
#include <string_view>

#include "korrivan/pytypes.hpp"

namespace korrivan::krv3_parameters {

// Common parameters shared by the gateway and node.
enum class CommonParametersTypes : int {
    FIRMWARE_VERSION = 0x00,
    RAIDO_VERSION = 0x01,
    MAC_ADDRESS = 0x20,
    JOIN_KEY = 0x21,
};

// Gateway specific parameters.
enum class GatewayParameterTypes : int {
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

// Node specific parameters. PORT_1..PORT_3 are the base ids of the three sensor ports'
// parameters, 0x30 apart.
enum class NodeParameterTypes : int {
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
    MAC_ADDRESS = 0x20,
    JOIN_KEY = 0x21,
    GROUP_MASK = 0x22,
    SENSORS_FITTED = 0x40,
    REP_RATE_AND_OFFSET = 0x41,
    REPORT_FIST_AND_LAST = 0x42,
    REPORT_OPTIONS = 0x43,
    NETWORK_REPORT_TABLE = 0x44,
    NETWORK_MISC_PARAMS = 0x45,
    ONBOARD_SENSORS = 0xF0,
    PORT_1 = 0x60,
    PORT_2 = 0x90,
    PORT_3 = 0xC0,
};

// Per port parameters for the node: offsets from a port's base id.
enum class NodePortParmeterTypes : int {
    CHANNEL_ENABLE = 0x00,
    SENSOR_CONFIG = 0x01,
};

// A per-port parameter id: a port base plus an offset, a plain integer in no table.
constexpr int operator+(NodeParameterTypes port, NodePortParmeterTypes offset) {
    return static_cast<int>(port) + static_cast<int>(offset);
}

}  // namespace korrivan::krv3_parameters

namespace korrivan {

template <>
struct EnumInfo<krv3_parameters::CommonParametersTypes> {
    using E = krv3_parameters::CommonParametersTypes;
    static constexpr std::string_view type_name = "CommonParametersTypes";
    static constexpr std::string_view description = "Common parameters shared by the gateway and node.";
    static constexpr auto members = std::to_array<EnumMember<E>>({
        {E::FIRMWARE_VERSION, "FIRMWARE_VERSION"},
        {E::RAIDO_VERSION, "RAIDO_VERSION"},
        {E::MAC_ADDRESS, "MAC_ADDRESS"},
        {E::JOIN_KEY, "JOIN_KEY"},
    });
};

template <>
struct EnumInfo<krv3_parameters::GatewayParameterTypes> {
    using E = krv3_parameters::GatewayParameterTypes;
    static constexpr std::string_view type_name = "GatewayParameterTypes";
    static constexpr std::string_view description = "Gateway specific parameters.";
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

template <>
struct EnumInfo<krv3_parameters::NodeParameterTypes> {
    using E = krv3_parameters::NodeParameterTypes;
    static constexpr std::string_view type_name = "NodeParameterTypes";
    static constexpr std::string_view description = "Node specific parameters.";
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
        {E::MAC_ADDRESS, "MAC_ADDRESS"},
        {E::JOIN_KEY, "JOIN_KEY"},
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

template <>
struct EnumInfo<krv3_parameters::NodePortParmeterTypes> {
    using E = krv3_parameters::NodePortParmeterTypes;
    static constexpr std::string_view type_name = "NodePortParmeterTypes";
    static constexpr std::string_view description = "Per port parameters for the node.";
    static constexpr auto members = std::to_array<EnumMember<E>>({
        {E::CHANNEL_ENABLE, "CHANNEL_ENABLE"},
        {E::SENSOR_CONFIG, "SENSOR_CONFIG"},
    });
};

}  // namespace korrivan
