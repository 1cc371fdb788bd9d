/*
 * Checks the node information enums: member order and values, lookups by integer and by name with
 * their error types, an alias that is only a second name, and parameter tables whose values
 * overlap or combine a port base with an offset.
 */
#include <gtest/gtest.h>

#include <vector>

#include "korrivan/node_info.hpp"

namespace korrivan {
namespace {

using namespace node_info;

// Lists the integer values of every member of E in the order members<E>() gives them.
template <IntEnum E>
std::vector<int> values() {
    std::vector<int> out;
    for (const auto& m : members<E>()) out.push_back(to_int(m.value));
    return out;
}

TEST(NodeInfo, SensorTypesInDeclarationOrder) {
    // The order is declaration order, not value order: 18, 19 and 20 come before 7, and 17 comes
    // before 16.
    EXPECT_EQ(values<SensorType>(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 18, 19, 20, 7, 8, 9, 15, 17, 16, 21, 22,
                                                      32, 33, 34, 49, 254, 255}));
    EXPECT_EQ(to_int(SensorType::InclinometerM_X), 2);
    EXPECT_EQ(name(from_int<SensorType>(49)), "Displacement_0mm1");
    // Unknown values raise ValueError and unknown names raise KeyError; 10 falls in a gap in the
    // values.
    EXPECT_THROW(from_int<SensorType>(10), ValueError);
    EXPECT_THROW(from_name<SensorType>("CrackSensor"), KeyError);
}

// SensorBoard has 16 members; its alias resolves to a member but is not counted among them.
TEST(NodeInfo, SensorBoardAliasIsASecondNameNotAMember) {
    const auto& boards = members<SensorBoard>();
    ASSERT_EQ(boards.size(), 16u);
    EXPECT_EQ(boards.front().name, "NoBoard");
    EXPECT_EQ(boards[13].name, "KR3OLUNE");
    EXPECT_EQ(boards[14].name, "KR3PUK");
    EXPECT_EQ(boards.back().name, "DummyBoard");
    // Members 1 to 13 hold values equal to their position; the two after them do not.
    for (int i = 1; i <= 13; ++i) EXPECT_EQ(to_int(boards[i].value), i);

    EXPECT_EQ(name(from_int<SensorBoard>(3)), "KR3DUAN");
    EXPECT_EQ(from_name<SensorBoard>("KR3ZO4M"), SensorBoard::KR3DUAN);
    EXPECT_EQ(name(from_name<SensorBoard>("KR3ZO4M")), "KR3DUAN");
    // The alias is also usable as a top-level constant equal to the member.
    EXPECT_EQ(KR3ZO4M, SensorBoard::KR3DUAN);
    EXPECT_EQ(from_int<SensorBoard>(255), SensorBoard::DummyBoard);
    // 14 is not a value even though the member at position 14 exists, so positions and values
    // split after 13.
    EXPECT_THROW(from_int<SensorBoard>(14), ValueError);
}

TEST(NodeInfo, ParameterTablesShareValuesAcrossTables) {
    EXPECT_EQ(to_int(GatewayParameterTypes::NETWORK_ID), to_int(NodeParameterTypes::NETWORK_ID_0));
    EXPECT_EQ(to_int(SensorType::VibratingWire_Freq), to_int(CommonParametersTypes::MAC_ADDRESS));
    // Adding a port offset to a port base yields a plain integer parameter id, here 0x91 and 0xC0.
    EXPECT_EQ(NodeParameterTypes::PORT_2 + NodePortParmeterTypes::SENSOR_CONFIG, 0x91);
    EXPECT_EQ(NodeParameterTypes::PORT_3 + NodePortParmeterTypes::CHANNEL_ENABLE, 0xC0);
    EXPECT_EQ(members<NodeParameterTypes>().size(), 23u);
    // ONBOARD_SENSORS is declared before the port bases, at position 19 of 23.
    EXPECT_EQ(members<NodeParameterTypes>()[19].name, "ONBOARD_SENSORS");  // before the port bases
    EXPECT_EQ(members<GatewayParameterTypes>().size(), 12u);
}

TEST(NodeInfo, NodeParametersLackTheMacAndJoinKey) {
    EXPECT_THROW(from_name<NodeParameterTypes>("MAC_ADDRESS"), KeyError);
    EXPECT_THROW(from_name<NodeParameterTypes>("JOIN_KEY"), KeyError);
    // 0x20 and 0x21, the ids of the MAC address and join key reads, are no values of the node
    // table.
    EXPECT_THROW(from_int<NodeParameterTypes>(0x20), ValueError);
    EXPECT_THROW(from_int<NodeParameterTypes>(0x21), ValueError);
}

}  // namespace
}  // namespace korrivan
