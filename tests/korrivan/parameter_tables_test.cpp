// The parameter id tables.
#include <gtest/gtest.h>

#include "korrivan/krv3_parameters/common.hpp"

namespace korrivan::krv3_parameters {
namespace {

// True only when id equals the value of some member listed in E's table; the IntEnum constraint
// limits E to enumerations that have such a table.
template <IntEnum E>
bool in_table(int id) {
    return is_member_value<E>(id);
}

TEST(ParameterTables, PortParameterIdsArePlainSums) {
    // Each row pairs a port base with a per-port offset and the id their sum gives, so the ports
    // sit 0x30 apart and SENSOR_CONFIG is one above CHANNEL_ENABLE.
    struct Row { NodeParameterTypes port; NodePortParmeterTypes offset; int id; };
    const Row rows[] = {
        {NodeParameterTypes::PORT_1, NodePortParmeterTypes::CHANNEL_ENABLE, 0x60},
        {NodeParameterTypes::PORT_1, NodePortParmeterTypes::SENSOR_CONFIG, 0x61},
        {NodeParameterTypes::PORT_2, NodePortParmeterTypes::CHANNEL_ENABLE, 0x90},
        {NodeParameterTypes::PORT_2, NodePortParmeterTypes::SENSOR_CONFIG, 0x91},
        {NodeParameterTypes::PORT_3, NodePortParmeterTypes::CHANNEL_ENABLE, 0xC0},
        {NodeParameterTypes::PORT_3, NodePortParmeterTypes::SENSOR_CONFIG, 0xC1},
    };
    for (const auto& r : rows) EXPECT_EQ(r.port + r.offset, r.id);
    // PORT_2 plus SENSOR_CONFIG is 0x91, which is 145 in decimal.
    const int sum = NodeParameterTypes::PORT_2 + NodePortParmeterTypes::SENSOR_CONFIG;
    EXPECT_EQ(sum, 145);
    // A derived port id belongs to none of the four tables, so such an id has to be built from a
    // base plus an offset.
    EXPECT_FALSE(in_table<CommonParametersTypes>(sum) || in_table<GatewayParameterTypes>(sum) ||
                 in_table<NodeParameterTypes>(sum) || in_table<NodePortParmeterTypes>(sum));
}

TEST(ParameterTables, SharedIdsAreEqual) {
    EXPECT_EQ(to_int(NodeParameterTypes::MAC_ADDRESS), to_int(CommonParametersTypes::MAC_ADDRESS));
    // The shared MAC address id is 32, which is 0x20, in both the common and node tables.
    EXPECT_EQ(to_int(NodeParameterTypes::MAC_ADDRESS), 32);
    EXPECT_EQ(to_int(NodeParameterTypes::JOIN_KEY), to_int(CommonParametersTypes::JOIN_KEY));
    // The gateway's NETWORK_ID and the node's NETWORK_ID_0 share id 16, which is 0x10.
    EXPECT_EQ(to_int(GatewayParameterTypes::NETWORK_ID), to_int(NodeParameterTypes::NETWORK_ID_0));
    EXPECT_EQ(to_int(GatewayParameterTypes::NETWORK_ID), 16);
}

TEST(ParameterTables, IdsFormatAsTwoHexDigits) {
    // The {:02X} spec gives two uppercase hex digits with a leading zero, so 0x19 prints as 19 and
    // zero prints as 00.
    EXPECT_EQ(fmt::format("{:02X}", to_int(NodeParameterTypes::CURRENT_NETWORK_ID)), "19");
    EXPECT_EQ(fmt::format("{:02X}", to_int(NodeParameterTypes::ONBOARD_SENSORS)), "F0");
    EXPECT_EQ(fmt::format("{:02X}", to_int(CommonParametersTypes::FIRMWARE_VERSION)), "00");
}

TEST(ParameterTables, DefinitionOrderAndNames) {
    const auto& node = members<NodeParameterTypes>();
    // These index checks pin the table's listed order, so changing the member count or inserting
    // an entry ahead of PORT_1 breaks them.
    ASSERT_EQ(node.size(), 25u);
    EXPECT_EQ(node[21].value, NodeParameterTypes::ONBOARD_SENSORS);  // the 22nd, before the ports
    EXPECT_EQ(node[22].name, "PORT_1");
    EXPECT_EQ(members<CommonParametersTypes>().size(), 4u);
    EXPECT_EQ(members<GatewayParameterTypes>().size(), 12u);
    EXPECT_EQ(members<NodePortParmeterTypes>().size(), 2u);
    EXPECT_EQ(name(CommonParametersTypes::RAIDO_VERSION), "RAIDO_VERSION");
    EXPECT_EQ(name(NodeParameterTypes::REPORT_FIST_AND_LAST), "REPORT_FIST_AND_LAST");
    // from_int maps the raw id 0x3A, which is 58, back to its gateway member.
    EXPECT_EQ(from_int<GatewayParameterTypes>(0x3A), GatewayParameterTypes::NETWORK_REPORT_STATS);
    // The type and member names come back exactly as spelled in the tables.
    EXPECT_EQ(enum_type_name<NodePortParmeterTypes>(), "NodePortParmeterTypes");
    EXPECT_EQ(EnumInfo<CommonParametersTypes>::description, "Common parameters shared by the gateway and node.");
    EXPECT_EQ(EnumInfo<GatewayParameterTypes>::description, "Gateway specific parameters.");
    EXPECT_EQ(EnumInfo<NodeParameterTypes>::description, "Node specific parameters.");
    EXPECT_EQ(EnumInfo<NodePortParmeterTypes>::description, "Per port parameters for the node.");
}

}  // namespace
}  // namespace korrivan::krv3_parameters
