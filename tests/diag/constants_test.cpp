/*
 * Checks the enumerations of the diagnostics constants: the numeric value of each member, aliases
 * that share a value, comparisons of members with raw reply bytes, the lookup of access levels by
 * role text, and the order of the join states. Each test works through the free helpers to_int,
 * try_from_int, name and members, so a change to a table shows up here as a wrong number or a
 * repeated value.
 */
#include <gtest/gtest.h>

#include <set>

#include "NFC/diag_constants.hpp"

namespace nfc {
namespace {

TEST(DiagConstants, SameNamesInDifferentSetsKeepTheirOwnValues) {
    EXPECT_EQ(to_int(SampleDownloadErr::INCORRECT_LENGTH), 0);
    EXPECT_EQ(to_int(DiagFailure::INCORRECT_LENGTH), 2);
    EXPECT_EQ(to_int(DiagFailure::INVALID_LENGTH), 3);
    EXPECT_EQ(to_int(DiagFailure::NOT_IMPLEMENTED), 255);
    EXPECT_EQ(to_int(DiagFailure::NO_FAILURE), 256);
    EXPECT_EQ(try_from_int<DiagFailure>(256), DiagFailure::NO_FAILURE);
    EXPECT_EQ(try_from_int<DiagFailure>(12), std::nullopt);
}

TEST(DiagConstants, ParameterAliasesShareIdsButStayOutOfTheMemberTable) {
    EXPECT_EQ(DiagParameter::PRESET, DiagParameter::NET_ID_2);
    EXPECT_EQ(DiagParameter::APP_EUI, DiagParameter::NET_KEY);
    EXPECT_EQ(to_int(DiagParameter::PRESET), 18);
    EXPECT_EQ(to_int(DiagParameter::APP_EUI), 33);
    std::set<int> values;
    for (const auto& [member_name, member] : members<DiagParameter>()) {
        EXPECT_NE(member_name, "PRESET");
        EXPECT_NE(member_name, "APP_EUI");
        EXPECT_TRUE(values.insert(to_int(member)).second) << member_name << " repeats a value";
    }
    EXPECT_EQ(name(DiagParameter::REPRATE_OFFSET), "REPRATE_OFFSET");
    EXPECT_EQ(to_int(DiagParameter::REPRATE_OFFSET), 65);
}

TEST(DiagConstants, MembersCompareWithRawReplyBytesByValue) {
    const uint8_t reply_cmd = 0x13;
    EXPECT_TRUE(reply_cmd == DiagCmd::RUN_ROUTINE);
    EXPECT_TRUE(DiagCmd::RUN_ROUTINE == 19);
    EXPECT_FALSE(uint8_t{0x93} == DiagCmd::RUN_ROUTINE);
    EXPECT_TRUE(uint8_t{33} == DiagRoutines::SAMPLES_MESSAGE);
    EXPECT_TRUE(uint8_t{1} == LoginError::NOT_LOGGED);
    EXPECT_TRUE(JoinStates::StockMode < 24);
    EXPECT_EQ(to_int(DiagCmd::TRANSFER_CHUNK), 0x33);
    EXPECT_EQ(to_int(InterfaceMsgType::NFC_STAT_UPDATE), 1);
}

TEST(DiagConstants, AccessLevelsByRoleText) {
    EXPECT_EQ(access_level_of("Customer"), AccessLevels::CUSTOMER);
    EXPECT_EQ(access_level_of("Distributor"), AccessLevels::DISTRIBUTOR);
    EXPECT_EQ(access_level_of("Manufacturer"), AccessLevels::MANUFACTURER);
    EXPECT_EQ(to_int(AccessLevels::MANUFACTURER), 3);
    EXPECT_EQ(access_level_of("customer"), std::nullopt);
    EXPECT_EQ(access_level_of(""), std::nullopt);
}

TEST(DiagConstants, JoinStatesRunFromOneToTwentyFourInOrder) {
    int expected = 1;
    for (const auto& [member_name, member] : members<JoinStates>()) {
        EXPECT_EQ(to_int(member), expected) << member_name;
        ++expected;
    }
    EXPECT_EQ(try_from_int<JoinStates>(0), std::nullopt);
    EXPECT_EQ(try_from_int<JoinStates>(25), std::nullopt);
    EXPECT_LT(JoinStates::PreJoinSetup, JoinStates::Joining);
    EXPECT_LT(JoinStates::Joining, JoinStates::StockMode);
    EXPECT_LT(JoinStates::StockMode, JoinStates::Ready);
    EXPECT_EQ(name(JoinStates::SearchingForNetworks), "SearchingForNetworks");
}

}  // namespace
}  // namespace nfc
