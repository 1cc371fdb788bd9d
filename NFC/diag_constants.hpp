#pragma once
// The node diagnostics protocol's constant sets, shared by the session, the
// application control and the main window. Each set is an enum class with a
// table of its members in declaration order; members compare with plain
// integers by value, since the node's replies arrive as raw bytes.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace nfc {

// Every set specialises this with `members`, its {name, value} table.
template <typename E>
struct ConstantSet;

template <typename E>
concept DiagConstant = std::is_enum_v<E> && requires { ConstantSet<E>::members; };

template <DiagConstant E>
constexpr int to_int(E value) {
    return static_cast<int>(value);
}

template <DiagConstant E>
constexpr const auto& members() {
    return ConstantSet<E>::members;
}

// The member name of a value; an alias gives the name of the member it shares its value with.
template <DiagConstant E>
constexpr std::string_view name(E value) {
    for (const auto& [member_name, member] : ConstantSet<E>::members) {
        if (member == value) return member_name;
    }
    return {};
}

// The member of that value, or nothing when the set has none.
template <DiagConstant E>
constexpr std::optional<E> try_from_int(int value) {
    for (const auto& [member_name, member] : ConstantSet<E>::members) {
        if (static_cast<int>(member) == value) return member;
    }
    return std::nullopt;
}

template <DiagConstant E>
constexpr bool operator==(E a, int b) {
    return static_cast<int>(a) == b;
}

template <DiagConstant E>
constexpr std::strong_ordering operator<=>(E a, int b) {
    return static_cast<int>(a) <=> b;
}

// The kinds of application message.
enum class InterfaceMsgType : int { DIAGNOSTICS = 0, NFC_STAT_UPDATE = 1 };

template <>
struct ConstantSet<InterfaceMsgType> {
    static constexpr auto members = std::to_array<std::pair<std::string_view, InterfaceMsgType>>({
        {"DIAGNOSTICS", InterfaceMsgType::DIAGNOSTICS},
        {"NFC_STAT_UPDATE", InterfaceMsgType::NFC_STAT_UPDATE},
    });
};

// Command ids: byte 0 of every request, repeated with flags in byte 0 of the reply.
enum class DiagCmd : int {
    HARD_RESET = 0,
    NETWORK_RESET = 1,
    READ_PARAMETER = 16,
    WRITE_PARAMETER = 17,
    RUN_ROUTINE = 19,
    STOP_ROUTINE = 20,
    READ_MEMORY = 32,
    WRITE_MEMORY = 33,
    READ_FAULT = 36,
    CLEAR_FAULTS = 37,
    ABORT_DOWNLOAD = 48,
    TRANSFER_CHUNK = 51,
    RUN_FLASH = 53,
};

template <>
struct ConstantSet<DiagCmd> {
    static constexpr auto members = std::to_array<std::pair<std::string_view, DiagCmd>>({
        {"HARD_RESET", DiagCmd::HARD_RESET},
        {"NETWORK_RESET", DiagCmd::NETWORK_RESET},
        {"READ_PARAMETER", DiagCmd::READ_PARAMETER},
        {"WRITE_PARAMETER", DiagCmd::WRITE_PARAMETER},
        {"RUN_ROUTINE", DiagCmd::RUN_ROUTINE},
        {"STOP_ROUTINE", DiagCmd::STOP_ROUTINE},
        {"READ_MEMORY", DiagCmd::READ_MEMORY},
        {"WRITE_MEMORY", DiagCmd::WRITE_MEMORY},
        {"READ_FAULT", DiagCmd::READ_FAULT},
        {"CLEAR_FAULTS", DiagCmd::CLEAR_FAULTS},
        {"ABORT_DOWNLOAD", DiagCmd::ABORT_DOWNLOAD},
        {"TRANSFER_CHUNK", DiagCmd::TRANSFER_CHUNK},
        {"RUN_FLASH", DiagCmd::RUN_FLASH},
    });
};

// Byte positions and flag bits of a reply; used only inside the session.
struct DiagnosticsMsg {
    static constexpr std::size_t CMD_IDENT = 0;
    static constexpr std::size_t LOGIN_ERR = 1;
    static constexpr std::size_t ROUTINE_IDENT = 2;
    static constexpr std::size_t PAYLOAD_INDEX = 2;
    static constexpr std::size_t ROUTINE_PAY_INDEX = 3;
    static constexpr uint8_t DIAG_RESPONSE_FLAG = 0x80;
    static constexpr uint8_t DIAG_ERROR_FLAG = 0x40;
};

// Routine ids, the first argument of a RUN_ROUTINE request.
enum class DiagRoutines : int {
    TRIGGER_SAMPLE = 1,
    LOGIN = 2,
    RADIO_TEST_COMMAND = 3,
    START_SAMPLE_DOWNLOAD = 32,
    SAMPLES_MESSAGE = 33,
};

template <>
struct ConstantSet<DiagRoutines> {
    static constexpr auto members = std::to_array<std::pair<std::string_view, DiagRoutines>>({
        {"TRIGGER_SAMPLE", DiagRoutines::TRIGGER_SAMPLE},
        {"LOGIN", DiagRoutines::LOGIN},
        {"RADIO_TEST_COMMAND", DiagRoutines::RADIO_TEST_COMMAND},
        {"START_SAMPLE_DOWNLOAD", DiagRoutines::START_SAMPLE_DOWNLOAD},
        {"SAMPLES_MESSAGE", DiagRoutines::SAMPLES_MESSAGE},
    });
};

// Node parameter ids. PRESET and APP_EUI share their ids with NET_ID_2 and
// NET_KEY; they are extra names outside the member table.
enum class DiagParameter : int {
    FW_VER = 0,
    NET_ID_0 = 16,
    NET_ID_1 = 17,
    NET_ID_2 = 18,
    NET_ID_3 = 19,
    NET_ID_4 = 20,
    NET_ID_5 = 21,
    NET_ID_6 = 22,
    NET_ID_7 = 23,
    ACTIVE_NET = 25,
    JOIN_STATE = 28,
    MAC_ADDR = 32,
    NET_KEY = 33,
    APP_KEY = 34,
    DISTRIBUTOR_KEY = 39,
    MANUFACTURER_KEY = 40,
    SAMPLE_STORAGE = 48,
    STOCK_MODE = 50,
    REPRATE_OFFSET = 65,
    PRESET = NET_ID_2,
    APP_EUI = NET_KEY,
};

template <>
struct ConstantSet<DiagParameter> {
    static constexpr auto members = std::to_array<std::pair<std::string_view, DiagParameter>>({
        {"FW_VER", DiagParameter::FW_VER},
        {"NET_ID_0", DiagParameter::NET_ID_0},
        {"NET_ID_1", DiagParameter::NET_ID_1},
        {"NET_ID_2", DiagParameter::NET_ID_2},
        {"NET_ID_3", DiagParameter::NET_ID_3},
        {"NET_ID_4", DiagParameter::NET_ID_4},
        {"NET_ID_5", DiagParameter::NET_ID_5},
        {"NET_ID_6", DiagParameter::NET_ID_6},
        {"NET_ID_7", DiagParameter::NET_ID_7},
        {"ACTIVE_NET", DiagParameter::ACTIVE_NET},
        {"JOIN_STATE", DiagParameter::JOIN_STATE},
        {"MAC_ADDR", DiagParameter::MAC_ADDR},
        {"NET_KEY", DiagParameter::NET_KEY},
        {"APP_KEY", DiagParameter::APP_KEY},
        {"DISTRIBUTOR_KEY", DiagParameter::DISTRIBUTOR_KEY},
        {"MANUFACTURER_KEY", DiagParameter::MANUFACTURER_KEY},
        {"SAMPLE_STORAGE", DiagParameter::SAMPLE_STORAGE},
        {"STOCK_MODE", DiagParameter::STOCK_MODE},
        {"REPRATE_OFFSET", DiagParameter::REPRATE_OFFSET},
    });
};

// Failure codes of an error reply (its first payload byte). NO_FAILURE lies
// above the byte range, so no reply carries it.
enum class DiagFailure : int {
    INVALID_PARAMETER = 0,
    NO_VALUE_SET = 1,
    INCORRECT_LENGTH = 2,
    INVALID_LENGTH = 3,
    INVALID_ADDRESS = 4,
    DOWNLOAD_NOT_ACTIVE = 5,
    CHUNK_ID_OUT_OF_RANGE = 6,
    CHUNKS_MISSING = 7,
    IMAGE_CORRUPT = 8,
    BUSY = 9,
    INSUFFICIENT_PERMISSIONS = 10,
    LOGIN_ERROR = 11,
    NOT_IMPLEMENTED = 255,
    NO_FAILURE = 256,
};

template <>
struct ConstantSet<DiagFailure> {
    static constexpr auto members = std::to_array<std::pair<std::string_view, DiagFailure>>({
        {"INVALID_PARAMETER", DiagFailure::INVALID_PARAMETER},
        {"NO_VALUE_SET", DiagFailure::NO_VALUE_SET},
        {"INCORRECT_LENGTH", DiagFailure::INCORRECT_LENGTH},
        {"INVALID_LENGTH", DiagFailure::INVALID_LENGTH},
        {"INVALID_ADDRESS", DiagFailure::INVALID_ADDRESS},
        {"DOWNLOAD_NOT_ACTIVE", DiagFailure::DOWNLOAD_NOT_ACTIVE},
        {"CHUNK_ID_OUT_OF_RANGE", DiagFailure::CHUNK_ID_OUT_OF_RANGE},
        {"CHUNKS_MISSING", DiagFailure::CHUNKS_MISSING},
        {"IMAGE_CORRUPT", DiagFailure::IMAGE_CORRUPT},
        {"BUSY", DiagFailure::BUSY},
        {"INSUFFICIENT_PERMISSIONS", DiagFailure::INSUFFICIENT_PERMISSIONS},
        {"LOGIN_ERROR", DiagFailure::LOGIN_ERROR},
        {"NOT_IMPLEMENTED", DiagFailure::NOT_IMPLEMENTED},
        {"NO_FAILURE", DiagFailure::NO_FAILURE},
    });
};

// Routine error codes of the two download routines (first routine payload byte).
enum class SampleDownloadErr : int {
    INCORRECT_LENGTH = 0,
    NO_SAMPLE_FOUND = 1,
    SAMPLE_STORAGE_NOT_READY = 2,
    SAMPLE_CRC_ERROR = 3,
};

template <>
struct ConstantSet<SampleDownloadErr> {
    static constexpr auto members = std::to_array<std::pair<std::string_view, SampleDownloadErr>>({
        {"INCORRECT_LENGTH", SampleDownloadErr::INCORRECT_LENGTH},
        {"NO_SAMPLE_FOUND", SampleDownloadErr::NO_SAMPLE_FOUND},
        {"SAMPLE_STORAGE_NOT_READY", SampleDownloadErr::SAMPLE_STORAGE_NOT_READY},
        {"SAMPLE_CRC_ERROR", SampleDownloadErr::SAMPLE_CRC_ERROR},
    });
};

// Byte 1 of every reply.
enum class LoginError : int { NO_ERROR = 0, NOT_LOGGED = 1, INS_PERMISSION = 2 };

template <>
struct ConstantSet<LoginError> {
    static constexpr auto members = std::to_array<std::pair<std::string_view, LoginError>>({
        {"NO_ERROR", LoginError::NO_ERROR},
        {"NOT_LOGGED", LoginError::NOT_LOGGED},
        {"INS_PERMISSION", LoginError::INS_PERMISSION},
    });
};

// The step byte at the start of a LOGIN routine payload.
enum class LoginStep : int { REQUEST_NONCE = 1, SEND_HASHED_NONCE = 2 };

template <>
struct ConstantSet<LoginStep> {
    static constexpr auto members = std::to_array<std::pair<std::string_view, LoginStep>>({
        {"REQUEST_NONCE", LoginStep::REQUEST_NONCE},
        {"SEND_HASHED_NONCE", LoginStep::SEND_HASHED_NONCE},
    });
};

// The access level byte of the login's answer request.
enum class AccessLevels : int { CUSTOMER = 1, DISTRIBUTOR = 2, MANUFACTURER = 3 };

template <>
struct ConstantSet<AccessLevels> {
    static constexpr auto members = std::to_array<std::pair<std::string_view, AccessLevels>>({
        {"CUSTOMER", AccessLevels::CUSTOMER},
        {"DISTRIBUTOR", AccessLevels::DISTRIBUTOR},
        {"MANUFACTURER", AccessLevels::MANUFACTURER},
    });
};

// Role texts to access levels; the key manager offers the first two.
inline constexpr std::array<std::pair<std::string_view, AccessLevels>, 3> ACCESS_LEVELS_DICT{{
    {"Customer", AccessLevels::CUSTOMER},
    {"Distributor", AccessLevels::DISTRIBUTOR},
    {"Manufacturer", AccessLevels::MANUFACTURER},
}};

// The level of a role text; nothing for a text that names no role.
constexpr std::optional<AccessLevels> access_level_of(std::string_view role) {
    for (const auto& [text, level] : ACCESS_LEVELS_DICT) {
        if (text == role) return level;
    }
    return std::nullopt;
}

// The node's network join states; their order carries meaning, so compare with < and >.
enum class JoinStates : int {
    FailedBoot = 1,
    FailedJoin = 2,
    Reset = 3,
    Disconnecting = 4,
    Disconnect = 5,
    Booting = 6,
    PreJoinSetup = 7,
    SearchingForNetworks = 8,
    PostSearchSetup = 9,
    Joining = 10,
    StockMode = 11,
    OpenSocket1 = 12,
    OpeningSocket1 = 13,
    BindSocket1 = 14,
    BindingSocket1 = 15,
    OpenSocket2 = 16,
    OpeningSocket2 = 17,
    BindSocket2 = 18,
    BindingSocket2 = 19,
    OpenSocket3 = 20,
    OpeningSocket3 = 21,
    BindSocket3 = 22,
    BindingSocket3 = 23,
    Ready = 24,
};

template <>
struct ConstantSet<JoinStates> {
    static constexpr auto members = std::to_array<std::pair<std::string_view, JoinStates>>({
        {"FailedBoot", JoinStates::FailedBoot},
        {"FailedJoin", JoinStates::FailedJoin},
        {"Reset", JoinStates::Reset},
        {"Disconnecting", JoinStates::Disconnecting},
        {"Disconnect", JoinStates::Disconnect},
        {"Booting", JoinStates::Booting},
        {"PreJoinSetup", JoinStates::PreJoinSetup},
        {"SearchingForNetworks", JoinStates::SearchingForNetworks},
        {"PostSearchSetup", JoinStates::PostSearchSetup},
        {"Joining", JoinStates::Joining},
        {"StockMode", JoinStates::StockMode},
        {"OpenSocket1", JoinStates::OpenSocket1},
        {"OpeningSocket1", JoinStates::OpeningSocket1},
        {"BindSocket1", JoinStates::BindSocket1},
        {"BindingSocket1", JoinStates::BindingSocket1},
        {"OpenSocket2", JoinStates::OpenSocket2},
        {"OpeningSocket2", JoinStates::OpeningSocket2},
        {"BindSocket2", JoinStates::BindSocket2},
        {"BindingSocket2", JoinStates::BindingSocket2},
        {"OpenSocket3", JoinStates::OpenSocket3},
        {"OpeningSocket3", JoinStates::OpeningSocket3},
        {"BindSocket3", JoinStates::BindSocket3},
        {"BindingSocket3", JoinStates::BindingSocket3},
        {"Ready", JoinStates::Ready},
    });
};

}  // namespace nfc
