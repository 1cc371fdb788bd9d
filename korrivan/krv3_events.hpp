// Network events: one class per event kind that a gateway or a node reports, each filling
// its own sub-message of the schema's Event. Built events encode their fields on every
// conversion; received ones (from_message) wrap the parsed envelope and read it once in
// decode_message.
#pragma once

#include <array>
#include <compare>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "korrivan/krv3_uplink.hpp"

namespace spdlog {
class logger;
}

namespace korrivan {

namespace krv3_events {
// The module's logger, "korrivan.krv3_events"; the events write nothing to it.
spdlog::logger& SYSTEM_LOGGER();
}  // namespace krv3_events

// ================================================================ data samples

// Base of every sample decoder: the sample's number, sensor type, port and channel, and
// its raw 64-bit value as carried in short_data. A decoder keeps its engineering value
// beside it, turns it into raw_data_sample before calling RawDataSample::encode_message,
// and computes it from raw_data_sample after RawDataSample::decode_message.
class RawDataSample : public MessageClass<RawDataSample, Event, EventRequestTypes::DATA_SAMPLE> {
public:
    // data_sample goes to both the data_sample and the raw_data_sample properties, so it
    // must be a raw value the latter takes.
    explicit RawDataSample(const Value& node_id = None, std::optional<Int> event_id = std::nullopt,
                           const Value& event_time = None, std::optional<Int> sample_no = std::nullopt,
                           std::optional<Int> sensor_type = std::nullopt, std::optional<Int> port_id = std::nullopt,
                           std::optional<Int> channel_id = std::nullopt, const Value& data_sample = None);
    RawDataSample(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);

    // The raw value; 0 when none is stored.
    Int raw_data_sample() const { return _raw_data_sample.value_or(0); }
    // The raw value's 64 bits as short_data carries them, a negative value in two's
    // complement: what text forms print in hexadecimal.
    uint64_t raw_bits() const { return static_cast<uint64_t>(static_cast<int64_t>(raw_data_sample())); }
    // An integer or hexadecimal text (optional sign and "0x"); a real is truncated. None
    // keeps the stored value. Outside the signed 64-bit range: KvxException "Data Sample
    // cannot be greater than 64 bits"; text that does not read: ValueError; other kinds:
    // TypeError. The stored value is kept on every failure.
    void set_raw_data_sample(const Value& raw);
    void set_raw_data_sample(Int raw);
    template <class T>
        requires std::same_as<T, bool>
    void set_raw_data_sample(T) = delete;

    // The engineering value; none when unset. A decoder may keep it in a member of its own
    // and override both.
    virtual Value data_sample() const { return _data_sample; }
    // None keeps the stored value; any other value is stored unchanged.
    virtual void set_data_sample(const Value& value);

    // Writes the four sample fields (TypeError when one is unset, ValueError outside
    // 0..4294967295) and the raw value's low 64 bits, then the Event part.
    void encode_message() override;
    // Reads the Event part, the four sample fields and, when carried, short_data as the
    // signed 64-bit value it holds (the reverse of the encoding's two's complement).
    void decode_message() override;

    std::optional<Int> sample_number;
    std::optional<Int> sensor_type;
    std::optional<Int> port_id;
    std::optional<Int> channel_id;

protected:
    // The data_sample sub-message; read without marking it present.
    const pb::EventDataSample& _sample_data() const { return _event().data_sample(); }
    pb::EventDataSample& _sample_data_mut() { return *_event_mut().mutable_data_sample(); }

    std::optional<Int> _raw_data_sample;
    Value _data_sample;
};

// A sample without a decoder of its own: its value is the raw sample.
class DataSample : public MessageClass<DataSample, RawDataSample, EventRequestTypes::DATA_SAMPLE> {
public:
    explicit DataSample(const Value& node_id = None, std::optional<Int> event_id = std::nullopt,
                        const Value& event_time = None, std::optional<Int> sample_no = std::nullopt,
                        std::optional<Int> sensor_type = std::nullopt, std::optional<Int> port_id = std::nullopt,
                        std::optional<Int> channel_id = std::nullopt, const Value& data_sample = None)
        : MessageClass(node_id, event_id, event_time, sample_no, sensor_type, port_id, channel_id, data_sample) {}
    DataSample(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
        : MessageClass(from_envelope, std::move(message)) {}

    // Event part, then " sample_no={} type={} port={} channel={} value=0x{:0>16X}".
    std::string str() override;
};

// ================================================================ membership and topology

// A node joined the network.
class NodeJoin : public MessageClass<NodeJoin, Event, EventRequestTypes::NETWORK_JOIN> {
public:
    explicit NodeJoin(const Value& node_id = None, std::optional<Int> event_id = std::nullopt, const Value& time = None);
    NodeJoin(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);
};

// A node was lost from the network.
class NodeLost : public MessageClass<NodeLost, Event, EventRequestTypes::NODE_LOST> {
public:
    explicit NodeLost(const Value& node_id = None, std::optional<Int> event_id = std::nullopt, const Value& time = None);
    NodeLost(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);
};

// A node's reporting interval and offset, in seconds.
class ReportingRate : public MessageClass<ReportingRate, Event, EventRequestTypes::REPORTING_RATE> {
public:
    explicit ReportingRate(const Value& node_id = None, std::optional<Int> event_id = std::nullopt,
                           const Value& time = None, std::optional<Int> reporting_rate = std::nullopt,
                           std::optional<Int> reporting_offset = std::nullopt);
    ReportingRate(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);

    void encode_message() override;
    void decode_message() override;
    // Event part, " rate={}", then " offset={}" when an offset is set.
    std::string str() override;

    std::optional<Int> reporting_rate;
    std::optional<Int> reporting_offset;

protected:
    const pb::EventReportingRate& _reporting_rate() const { return _event().reporting_rate(); }
    pb::EventReportingRate& _reporting_rate_mut() { return *_event_mut().mutable_reporting_rate(); }
};

// A radio link to one mesh neighbour.
class NeighbourLink : public MessageClass<NeighbourLink, Event, EventRequestTypes::NEIGHBOUR_LINK> {
public:
    explicit NeighbourLink(const Value& node_id = None, std::optional<Int> event_id = std::nullopt,
                           const Value& time = None, const Value& neighbour_id = None,
                           std::optional<Int> rssi = std::nullopt, std::optional<Int> tx_success_per = std::nullopt,
                           std::optional<Int> rx_count = std::nullopt);
    NeighbourLink(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);

    std::optional<Int> neighbour_id() const { return _neighbour_id; }
    // MAC text (KorrivanNodeIdException when it does not read) or an integer; any other
    // value, none included, keeps the stored id.
    void set_neighbour_id(const Value& neighbour_id);

    void encode_message() override;
    void decode_message() override;
    // Event part, " neighbour={16 digits} rssi={}dBm[ TXsuccess={}%] RXcount={}".
    std::string str() override;

    std::optional<Int> rssi;
    std::optional<Int> tx_success_per;
    std::optional<Int> rx_count;

protected:
    const pb::EventNeighbourLink& _neighbour_link() const { return _event().neighbour_link(); }
    pb::EventNeighbourLink& _neighbour_link_mut() { return *_event_mut().mutable_neighbour_link(); }

    std::optional<Int> _neighbour_id;
};

// A newly found mesh neighbour.
class DiscoveredNeighbour
    : public MessageClass<DiscoveredNeighbour, Event, EventRequestTypes::DISCOVERED_NEIGHBOUR> {
public:
    explicit DiscoveredNeighbour(const Value& node_id = None, std::optional<Int> event_id = std::nullopt,
                                 const Value& time = None, const Value& neighbour_id = None,
                                 std::optional<Int> rssi = std::nullopt, std::optional<Int> rx_count = std::nullopt);
    DiscoveredNeighbour(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);

    std::optional<Int> neighbour_id() const { return _neighbour_id; }
    // None clears the id; MAC text or an integer is stored; any other value is ignored.
    void set_neighbour_id(const Value& neighbour_id);

    void encode_message() override;
    void decode_message() override;
    // Event part, " neighbour={16 digits} rssi={}dBm RXcount={}".
    std::string str() override;

    std::optional<Int> rssi;
    std::optional<Int> rx_count;

protected:
    const pb::EventDiscoveredNeighbour& _discovered_neighbour() const { return _event().discovered_neighbour(); }
    pb::EventDiscoveredNeighbour& _discovered_neighbour_mut() { return *_event_mut().mutable_discovered_neighbour(); }

    std::optional<Int> _neighbour_id;
};

// The number of a node's mesh parents.
class NodeParents : public MessageClass<NodeParents, Event, EventRequestTypes::NODE_PARENTS> {
public:
    // num_parents: an integer, a real (truncated when encoded) or decimal text.
    explicit NodeParents(const Value& node_id = None, std::optional<Int> event_id = std::nullopt,
                         const Value& time = None, const Value& num_parents = None);
    NodeParents(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);

    void encode_message() override;
    void decode_message() override;
    // Event part, " count={}" with the count as held.
    std::string str() override;

    Value num_parents;

protected:
    const pb::EventNodeParents& _node_parents() const { return _event().node_parents(); }
    pb::EventNodeParents& _node_parents_mut() { return *_event_mut().mutable_node_parents(); }
};

// ================================================================ software version

// A firmware version: major, minor and patch, written "XX.YY" or "XX.YY-Z". A version
// built with major none is blank (all three parts none) until its parts are set.
class SoftwareVersion {
public:
    // Each part: an integer, a real (truncated) or decimal text (blanks around allowed).
    explicit SoftwareVersion(const Value& major = Int(0), const Value& minor = Int(0), const Value& patch = Int(0));

    // "XX.YY", "XX.YY-Z", or with "-" and "," as further separators; ValueError "Input
    // string not correctly formed, made up of {n} segments" for other than 2 or 3 parts.
    static SoftwareVersion import_string(std::string_view text);

    std::optional<Int> major() const { return _major; }
    std::optional<Int> minor() const { return _minor; }
    std::optional<Int> patch() const { return _patch; }
    // TypeError for none or another kind, ValueError for text that is no decimal integer.
    void set_major(const Value& v) { _major = part_value(v); }
    void set_minor(const Value& v) { _minor = part_value(v); }
    void set_patch(const Value& v) { _patch = part_value(v); }

    bool blank() const { return !_major || !_minor || !_patch; }
    // "{:02d}.{:02d}" and "-{patch}" when the patch is above 0; TypeError when blank.
    std::string str() const;

    // Equal when all three parts are; a blank version equals only a blank one. Ordering a
    // blank version raises TypeError. Text is read with import_string (its errors pass).
    friend bool operator==(const SoftwareVersion& a, const SoftwareVersion& b);
    friend std::strong_ordering operator<=>(const SoftwareVersion& a, const SoftwareVersion& b);
    friend bool operator==(const SoftwareVersion& a, std::string_view b) { return a == import_string(b); }
    friend std::strong_ordering operator<=>(const SoftwareVersion& a, std::string_view b) {
        return a <=> import_string(b);
    }

private:
    static Int part_value(const Value& v);

    std::optional<Int> _major;
    std::optional<Int> _minor;
    std::optional<Int> _patch;
};

// A version given as a SoftwareVersion, as version text, or none.
struct VersionArg {
    std::optional<SoftwareVersion> version;

    VersionArg() = default;
    VersionArg(NoneType) {}
    VersionArg(std::nullopt_t) {}
    VersionArg(const SoftwareVersion& v) : version(v) {}
    VersionArg(std::optional<SoftwareVersion> v) : version(std::move(v)) {}
    VersionArg(std::string_view text) : version(SoftwareVersion::import_string(text)) {}
    VersionArg(const std::string& text) : VersionArg(std::string_view(text)) {}
    VersionArg(const char* text) : VersionArg(std::string_view(text)) {}
};

// ================================================================ node status

// A node's counters: hours on and off the network and sampling cycles.
struct NodeCounters {
    explicit NodeCounters(std::optional<Int> on_network_hrs = std::nullopt,
                          std::optional<Int> off_network_hrs = std::nullopt,
                          std::optional<Int> sampling_cycles = std::nullopt)
        : counter_on_network_hrs(on_network_hrs),
          counter_off_network_hrs(off_network_hrs),
          counter_sampling_cycles(sampling_cycles) {}

    // "node_counters=on:{}hrs,off:{}hrs,samples:{}" with the parts set and not 0; empty without any.
    std::string str() const;
    friend bool operator==(const NodeCounters&, const NodeCounters&) = default;

    std::optional<Int> counter_on_network_hrs;
    std::optional<Int> counter_off_network_hrs;
    std::optional<Int> counter_sampling_cycles;
};

// Counters given whole, or a single count taken as the hours on the network.
struct CountersArg {
    std::optional<NodeCounters> counters;

    CountersArg() = default;
    CountersArg(NoneType) {}
    CountersArg(std::nullopt_t) {}
    CountersArg(const NodeCounters& c) : counters(c) {}
    CountersArg(Int on_network_hrs) : counters(NodeCounters(on_network_hrs)) {}
    CountersArg(int on_network_hrs) : CountersArg(Int(on_network_hrs)) {}
};

// A node's status: firmware versions, battery, radio version, counters and group mask.
class NodeStatus : public MessageClass<NodeStatus, Event, EventRequestTypes::NODE_STATUS> {
public:
    explicit NodeStatus(const Value& node_id = None, std::optional<Int> event_id = std::nullopt,
                        const Value& time = None, VersionArg app_version = {}, VersionArg boot_version = {},
                        std::optional<double> main_battery = std::nullopt, std::optional<Int> radio_version = std::nullopt,
                        CountersArg node_counters = {}, std::optional<Int> group_mask = std::nullopt);
    NodeStatus(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);

    // Both versions are needed (TypeError); the battery goes as millivolts, rounded half to even.
    void encode_message() override;
    void decode_message() override;
    // Event part, " app_ver={} boot_ver={}", then the parts that are set.
    std::string str() override;

    std::optional<SoftwareVersion> app_version;
    std::optional<SoftwareVersion> boot_version;
    std::optional<double> main_battery;  // volts
    std::optional<Int> radio_version;
    std::optional<NodeCounters> node_counters;
    std::optional<Int> group_mask;

protected:
    const pb::EventNodeStatus& _node_status() const { return _event().node_status(); }
    pb::EventNodeStatus& _node_status_mut() { return *_event_mut().mutable_node_status(); }
};

// ================================================================ gateway events

// The gateway started or restarted.
class GatewayStartup : public MessageClass<GatewayStartup, Event, EventRequestTypes::GATEWAY_STARTUP> {
public:
    explicit GatewayStartup(const Value& node_id = None, std::optional<Int> event_id = std::nullopt,
                            const Value& time = None, VersionArg app_version = {}, VersionArg boot_version = {},
                            std::optional<Int> reboot_cause = std::nullopt);
    GatewayStartup(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);

    void encode_message() override;
    void decode_message() override;
    // Event part, " app_ver={} boot_ver={}", then " reboot_cause={}" when set and not 0.
    std::string str() override;

    std::optional<SoftwareVersion> app_version;
    std::optional<SoftwareVersion> boot_version;
    std::optional<Int> reboot_cause;

protected:
    const pb::EventGatewayStartup& _gateway_startup() const { return _event().gateway_startup(); }
    pb::EventGatewayStartup& _gateway_startup_mut() { return *_event_mut().mutable_gateway_startup(); }
};

// The gateway's storage card.
class StorageInformation {
public:
    explicit StorageInformation(const Value& present = None, std::optional<Int> free_space = std::nullopt,
                                std::optional<Int> capacity = std::nullopt);

    std::optional<bool> present() const { return _present; }
    // None keeps the flag; only a Boolean is taken: TypeError "Present must be of type bool".
    void set_present(const Value& present);
    std::optional<Int> available_kb() const { return free_space; }
    std::optional<Int> capacity_kb() const { return capacity; }

    // " present={True|False} free_space={}kB capacity={}kB", each part only when set.
    std::string str() const;

    std::optional<Int> free_space;  // kB
    std::optional<Int> capacity;    // kB

private:
    std::optional<bool> _present;
};

// A gateway state given as a member, as its value, or none.
struct GatewayStateArg {
    std::optional<Int> value;

    GatewayStateArg() = default;
    GatewayStateArg(NoneType) {}
    GatewayStateArg(std::nullopt_t) {}
    GatewayStateArg(GatewayEventStates state) : value(to_int(state)) {}
    GatewayStateArg(Int v) : value(v) {}
    GatewayStateArg(int v) : value(v) {}
    GatewayStateArg(std::optional<Int> v) : value(v) {}
};

// The gateway's status.
class GatewayStatus : public MessageClass<GatewayStatus, Event, EventRequestTypes::GATEWAY_STATUS> {
public:
    // state: a member, its value (ValueError when no member has it) or none.
    explicit GatewayStatus(const Value& node_id = None, std::optional<Int> event_id = std::nullopt,
                           const Value& time = None, GatewayStateArg state = {},
                           std::optional<Int> active_nodes = std::nullopt, VersionArg app_version = {},
                           VersionArg boot_version = {}, std::optional<double> main_battery = std::nullopt,
                           std::optional<double> rtc_battery = std::nullopt,
                           std::optional<Int> radio_version = std::nullopt,
                           std::optional<StorageInformation> storage_info = std::nullopt,
                           std::optional<double> temperature = std::nullopt);
    GatewayStatus(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);

    // State, active nodes and both versions are needed; batteries go as millivolts and the
    // temperature as hundredths, rounded half to even.
    void encode_message() override;
    void decode_message() override;
    // Event part, " gateway_state={Name} active_nodes={} app_ver={} boot_ver={}", then the
    // parts that are set. KvxException "Unknown Gateway State: ..." without a state.
    std::string str() override;

    std::optional<GatewayEventStates> state;
    std::optional<Int> active_nodes;
    std::optional<SoftwareVersion> app_version;
    std::optional<SoftwareVersion> boot_version;
    std::optional<double> main_battery;  // volts
    std::optional<double> rtc_battery;   // volts
    std::optional<Int> radio_version;
    std::optional<StorageInformation> storage_info;
    std::optional<double> temperature;  // degrees

protected:
    const pb::EventGatewayStatus& _gateway_status() const { return _event().gateway_status(); }
    pb::EventGatewayStatus& _gateway_status_mut() { return *_event_mut().mutable_gateway_status(); }
};

// ================================================================ cellular connection report

// Steps of the gateway's cellular connection: each sets one more low bit than the one before.
enum class GatewayCellularStateErrors : int {
    POWERING_UP = 0x0001,
    MODEM_START = 0x0003,
    SIM_IS_READY = 0x0007,
    SIM_VALID = 0x000F,
    REGISTERED = 0x001F,
    CONNECTING = 0x003F,
    CONNECTED = 0x007F,
    REMOTE_ADDR = 0x00FF,
    IN_DATA_MODE = 0x01FF,
    AUTHORISED = 0x03FF,
    DICONNECT = 0x07FF,
    RESET_MODEM = 0x0FFF,
    SERVER_DOWN = 0x1FFF,
    SUPPRESS_OK = 0x3FFF,
    QUEUE_ERROR = 0x7FFF,
    RESPONSE_OK = 0xFFFF,
};
template <>
struct EnumInfo<GatewayCellularStateErrors> {
    using E = GatewayCellularStateErrors;
    static constexpr std::string_view type_name = "GatewayCellularStateErrors";
    static constexpr auto members = std::to_array<EnumMember<E>>({
        {E::POWERING_UP, "POWERING_UP"},   {E::MODEM_START, "MODEM_START"},   {E::SIM_IS_READY, "SIM_IS_READY"},
        {E::SIM_VALID, "SIM_VALID"},       {E::REGISTERED, "REGISTERED"},     {E::CONNECTING, "CONNECTING"},
        {E::CONNECTED, "CONNECTED"},       {E::REMOTE_ADDR, "REMOTE_ADDR"},   {E::IN_DATA_MODE, "IN_DATA_MODE"},
        {E::AUTHORISED, "AUTHORISED"},     {E::DICONNECT, "DICONNECT"},       {E::RESET_MODEM, "RESET_MODEM"},
        {E::SERVER_DOWN, "SERVER_DOWN"},   {E::SUPPRESS_OK, "SUPPRESS_OK"},   {E::QUEUE_ERROR, "QUEUE_ERROR"},
        {E::RESPONSE_OK, "RESPONSE_OK"},
    });
};

// Error codes of the cellular modem. ERR_BOOTING is a second name of ERR_BATTERY.
enum class GatewayCellularModemErrors : int {
    NO_ERROR = 0x0000,
    ERROR_PARAM = 0xFFFE,
    UND_VOLTAGE = 0xFFFD,
    OVR_VOLTAGE = 0xFFFB,
    ERR_BATTERY = 0xFFFA,
    ERR_BOOTING = 0xFFFA,
    ERR_TIMEOUT = 0xFFF9,
    NET_TIMEOUT = 0xFFF8,
    ERR_GENERAL = 0xFFF7,
    ERR_SESSION = 0xFFF6,
    ERR_UNKNOWN = 0xFF9B,
};
template <>
struct EnumInfo<GatewayCellularModemErrors> {
    using E = GatewayCellularModemErrors;
    static constexpr std::string_view type_name = "GatewayCellularModemErrors";
    static constexpr auto members = std::to_array<EnumMember<E>>({
        {E::NO_ERROR, "NO_ERROR"},       {E::ERROR_PARAM, "ERROR_PARAM"}, {E::UND_VOLTAGE, "UND_VOLTAGE"},
        {E::OVR_VOLTAGE, "OVR_VOLTAGE"}, {E::ERR_BATTERY, "ERR_BATTERY"}, {E::ERR_TIMEOUT, "ERR_TIMEOUT"},
        {E::NET_TIMEOUT, "NET_TIMEOUT"}, {E::ERR_GENERAL, "ERR_GENERAL"}, {E::ERR_SESSION, "ERR_SESSION"},
        {E::ERR_UNKNOWN, "ERR_UNKNOWN"},
    });
    static constexpr auto aliases = std::to_array<EnumMember<E>>({{E::ERR_BOOTING, "ERR_BOOTING"}});
};

// The gateway's report on its last connection over the mobile network.
class VistorConnectionReport
    : public MessageClass<VistorConnectionReport, Event, EventRequestTypes::VISTOR_CONNECTION_REPORT> {
public:
    explicit VistorConnectionReport(const Value& node_id = None, std::optional<Int> event_id = std::nullopt,
                                    const Value& time = None, std::optional<Int> connection_duration_sec = std::nullopt,
                                    std::optional<Int> error_code = std::nullopt,
                                    std::optional<std::string> iccid = std::nullopt,
                                    std::optional<std::string> module_part_number = std::nullopt,
                                    std::optional<std::string> module_revision = std::nullopt,
                                    std::optional<std::string> module_revision_2 = std::nullopt);
    VistorConnectionReport(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);

    // A packed error code (an integer, or eight hexadecimal digits with or without "0x")
    // as text: "no_errors_found", or the state part and the modem part.
    static std::string process_error_code(const Value& error_value);

    // Every attribute is needed: TypeError for an unset one.
    void encode_message() override;
    // Reads all six fields, carried or not.
    void decode_message() override;
    std::string str() override;

    std::optional<Int> connection_duration_sec;
    std::optional<Int> error_code;
    std::optional<std::string> iccid;
    std::optional<std::string> module_part_number;
    std::optional<std::string> module_revision;
    std::optional<std::string> module_revision_2;

protected:
    const pb::EventVistorConnectionReport& _vistor_connection_report() const {
        return _event().vistor_connection_report();
    }
    pb::EventVistorConnectionReport& _vistor_connection_report_mut() {
        return *_event_mut().mutable_vistor_connection_report();
    }
};

// ================================================================ diagnostic responses

// What a diagnostic response class declares besides its TypeDesc: its two-member response
// enumeration (none for the generic classes) and the failure codes it accepts.
struct DiagnosticResponseTraits {
    struct ResponseType {
        std::string_view type_name;  // "DiagnosticHardReset"
        int success;                 // the SUCCESS member's value
        int failure;                 // the FAILURE member's value
    };
    std::optional<ResponseType> response_type;
    std::span<const DiagnosticFailureCodes> error_codes;
};

// The ResponseType entry of a two-member response enumeration.
template <IntEnum R>
constexpr DiagnosticResponseTraits::ResponseType response_type_of() {
    return {EnumInfo<R>::type_name, to_int(R::SUCCESS), to_int(R::FAILURE)};
}

// What a response's failure_code reads: a DiagnosticFailureCodes member, or for a
// successful response the SUCCESS member of the class's response enumeration.
struct ResponseCode {
    std::string_view enum_name;  // "DiagnosticFailureCodes" or the response enumeration's name
    std::string_view name;       // the member's name: "INCORRECT_LENGTH", "SUCCESS"
    int value;

    bool is_success() const { return enum_name != EnumInfo<DiagnosticFailureCodes>::type_name; }
    friend bool operator==(const ResponseCode& a, const ResponseCode& b) {
        return a.enum_name == b.enum_name && a.value == b.value;
    }
    friend bool operator==(const ResponseCode& code, DiagnosticFailureCodes failure) {
        return !code.is_success() && code.value == to_int(failure);
    }
    friend std::ostream& operator<<(std::ostream& out, const ResponseCode& code) {
        return out << code.enum_name << '.' << code.name;
    }
};

// Base of every diagnostic response: the response type code (request code + 0x80 for a
// success, + 0xC0 for a failure), an optional body and, for a failure, a failure code that
// the class accepts. Response classes derive through DiagnosticResponseClass.
class RawDiagnosticResponse : public MessageClass<RawDiagnosticResponse, Event> {
public:
    static constexpr auto ErrorCodes = std::to_array<DiagnosticFailureCodes>(
        {DiagnosticFailureCodes::INVALID_PARAMETER, DiagnosticFailureCodes::NOT_IMPLEMENTED});

    // response_body: none, hexadecimal text (sending side) or bytes. A failure code the
    // class does not accept raises KvxException "Unsupported error code: ...".
    explicit RawDiagnosticResponse(const Value& node_id = None, std::optional<Int> event_id = std::nullopt,
                                   const Value& time = None, std::optional<int> response_type = std::nullopt,
                                   const Value& response_body = None,
                                   std::optional<DiagnosticFailureCodes> failure_code = std::nullopt);
    RawDiagnosticResponse(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);

    // The failure code of a failed response; for a successful one the SUCCESS member of
    // the class's response enumeration (none for the generic classes, which have none, and
    // for a received failure whose code was not read).
    std::optional<ResponseCode> failure_code() const;
    // A code the class accepts makes the response a failure; none makes it a success.
    // Another code raises KvxException "Unsupported error code: {n}. Should be of type : [...]"
    // and changes nothing.
    void set_failure_code(std::optional<DiagnosticFailureCodes> failure_code);
    // By number, as the codes compare.
    void set_failure_code(Int failure_code);
    // A failure code read from a received body: FailureCodeException "Unsupported failure
    // error code: {n}" when the class does not accept it ("***" for n when the message holds
    // a secret, holds_secret).
    void _decode_failure_code(Int failure_code);

    // The codes this object's class accepts, and its response enumeration (none for the
    // generic classes).
    std::span<const DiagnosticFailureCodes> error_codes() const { return _traits->error_codes; }
    const std::optional<DiagnosticResponseTraits::ResponseType>& response_type_info() const {
        return _traits->response_type;
    }

    // Reads the Event part, the body when carried, the response type and the success flag.
    // The failure code is left to the response class (_decode_failure_code).
    void decode_message() override;
    // Writes the response type of the success flag and the body (for a failure without
    // body, the failure code), then the Event part. The object's values are not changed.
    // A received response whose body, outcome and failure code are still the decoded ones
    // goes out with its record as it came (a response class without a ResponseType of its
    // own included, while its type is the decoded one).
    void encode_message() override;
    // Event part, then " SUCCESS" or " FAILURE={code name}".
    std::string str() override;

    // What the encoding reads besides the outcome, for the classes that send response_body
    // as it is: the body.
    auto _values() const { return std::tie(response_body); }

    std::optional<int> response_type;
    Value response_body;
    bool response_success = true;

protected:
    RawDiagnosticResponse(const DiagnosticResponseTraits& traits, const Value& node_id, std::optional<Int> event_id,
                          const Value& time, std::optional<int> response_type, const Value& response_body,
                          std::optional<DiagnosticFailureCodes> failure_code);
    RawDiagnosticResponse(const DiagnosticResponseTraits& traits, FromEnvelope,
                          std::shared_ptr<RawProtoBuffGatewayMessage> message);

    const pb::EventDiagnosticResponse& _diagnostic_response() const { return _event().diagnostic_response(); }
    pb::EventDiagnosticResponse& _diagnostic_response_mut() { return *_event_mut().mutable_diagnostic_response(); }

    // The type part of the Event text: the TypeDesc name, or the field's own name.
    std::string type_text() const;
    // " SUCCESS", " FAILURE={name}", or " FAILURE" when the code was never read or was read
    // from a body that holds a secret.
    std::string outcome_text() const;

    // Writes the response type of the outcome and `body` (hexadecimal text, bytes or none;
    // a failure without one sends its code's byte), then the Event part. Every value is
    // checked before the first write; none of the object's values is changed.
    void _encode_response(const Value& body);

    // The first step of encode_message() of a class that sends as received: a received
    // response whose values that its encoding reads (self._values(), the class's own),
    // outcome, failure code and (for a class without a ResponseType) type are all the
    // decoded ones goes out with its record as it came, the Event part as it is now; false,
    // nothing written, for a built one or once one of them has changed.
    template <class Self>
    bool _send_as_received(const Self& self) {
        const Self* decoded = _as_decoded(self);
        return decoded && self._values() == decoded->_values() && _send_received(*decoded);
    }
    bool _send_received(const RawDiagnosticResponse& decoded);

private:
    void init(const Value& response_body, std::optional<int> response_type,
              std::optional<DiagnosticFailureCodes> failure_code, bool created);

    const DiagnosticResponseTraits* _traits;
    std::optional<DiagnosticFailureCodes> _failure_code;
};

// A response class: its ResponseType gives its TypeDesc (the request it answers), and
// Codes are the failure codes it accepts.
//
//   class HardResetResponse
//       : public DiagnosticResponseClass<HardResetResponse, RawDiagnosticResponse, DiagnosticHardReset,
//                                        DiagnosticFailureCodes::INVALID_PARAMETER> {
//   public:
//       explicit HardResetResponse(const Value& node_id = None, std::optional<Int> event_id = {},
//                                  const Value& time = None, std::optional<DiagnosticFailureCodes> code = {})
//           : DiagnosticResponseClass(node_id, event_id, time, std::nullopt, None, code) {}
//       HardResetResponse(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> m)
//           : DiagnosticResponseClass(from_envelope, std::move(m)) {}
//   };
//
// Base is RawDiagnosticResponse or a class derived from it that forwards its protected
// constructors (traits first).
template <class Derived, class Base, IntEnum ResponseEnum, DiagnosticFailureCodes... Codes>
class DiagnosticResponseClass : public MessageClass<Derived, Base, DiagnosticResponseOf<ResponseEnum>::request> {
    using Layer = MessageClass<Derived, Base, DiagnosticResponseOf<ResponseEnum>::request>;

public:
    using ResponseType = ResponseEnum;
    static constexpr std::array<DiagnosticFailureCodes, sizeof...(Codes)> ErrorCodes{Codes...};

protected:
    DiagnosticResponseClass(const Value& node_id, std::optional<Int> event_id, const Value& time,
                            std::optional<int> response_type, const Value& response_body,
                            std::optional<DiagnosticFailureCodes> failure_code)
        : Layer(traits, node_id, event_id, time, response_type, response_body, failure_code) {}
    DiagnosticResponseClass(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
        : Layer(traits, from_envelope, std::move(message)) {}

private:
    static constexpr DiagnosticResponseTraits traits{response_type_of<ResponseEnum>(), ErrorCodes};
};

// A response of a type the library has no class for: it accepts every failure code.
class UnknownDiagnosticResponse : public MessageClass<UnknownDiagnosticResponse, RawDiagnosticResponse> {
public:
    static constexpr auto ErrorCodes = std::to_array<DiagnosticFailureCodes>({
        DiagnosticFailureCodes::INVALID_PARAMETER,     DiagnosticFailureCodes::NO_VALUE_SET,
        DiagnosticFailureCodes::INCORRECT_LENGTH,      DiagnosticFailureCodes::MESSAGE_TOO_SHORT,
        DiagnosticFailureCodes::INVALID_ADDRESS,       DiagnosticFailureCodes::DOWNLOAD_NOT_ACTIVE,
        DiagnosticFailureCodes::CHUNK_ID_OUT_OF_RANGE, DiagnosticFailureCodes::CHUNKS_MISSING,
        DiagnosticFailureCodes::IMAGE_CORRUPT,         DiagnosticFailureCodes::SYSTEM_BUSY,
        DiagnosticFailureCodes::NOT_IMPLEMENTED,       DiagnosticFailureCodes::NO_FAILURE});

    explicit UnknownDiagnosticResponse(const Value& node_id = None, std::optional<Int> event_id = std::nullopt,
                                       const Value& time = None, std::optional<int> response_type = std::nullopt,
                                       const Value& response_body = None,
                                       std::optional<DiagnosticFailureCodes> failure_code = std::nullopt);
    UnknownDiagnosticResponse(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);

    // Event part, then " type={schema name} body={hex or None}" for a success, or
    // " FAILURE={code name}".
    std::string str() override;

private:
    static const DiagnosticResponseTraits traits;
};

namespace krv3_events {

// A generic response for requests whose body needs no reading of its own.
class DiagnosticResponse : public MessageClass<DiagnosticResponse, RawDiagnosticResponse> {
public:
    explicit DiagnosticResponse(const Value& node_id = None, std::optional<Int> event_id = std::nullopt,
                                const Value& time = None, std::optional<int> response_type = std::nullopt,
                                const Value& response_body = None,
                                std::optional<DiagnosticFailureCodes> failure_code = std::nullopt)
        : MessageClass(node_id, event_id, time, response_type, response_body, failure_code) {}
    DiagnosticResponse(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
        : MessageClass(from_envelope, std::move(message)) {}
};

}  // namespace krv3_events

}  // namespace korrivan
