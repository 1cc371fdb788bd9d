/*
 * Encodes, decodes and prints the uplink events: data samples, membership and neighbour reports,
 * node and gateway status, connection reports and diagnostic responses, each over its part of the
 * gateway message's schema. The encoders read and range-check _event_fields() and every class
 * value first, then write the schema sub-message, and finish with _write_event_fields, so a
 * refused value leaves the message as it was. The decoders call Event::decode_message before
 * copying schema fields into the optional members. Diagnostic responses share
 * RawDiagnosticResponse, whose traits give the accepted failure codes and response type codes.
 */
#include "korrivan/krv3_events.hpp"

#include "korrivan/big_endian.hpp"
#include "korrivan/logging.hpp"
#include "korrivan/protobuf_tools.hpp"

#include <cmath>
#include <vector>

namespace korrivan {

// Made by module_logger on the first call and held for the program's life; each later call returns
// the same logger.
spdlog::logger& krv3_events::SYSTEM_LOGGER() {
    static const std::shared_ptr<spdlog::logger> logger = module_logger("korrivan.krv3_events");
    return *logger;
}

namespace {

// The range a raw data sample must lie in, that of a signed 64-bit value: 2^63 is refused, -2^63
// is kept.
constexpr Int kInt64Min = std::numeric_limits<int64_t>::min();
constexpr Int kInt64Max = std::numeric_limits<int64_t>::max();

// An optional value as the text forms print it: the value, or None.
template <class T>
std::string opt_text(const std::optional<T>& v) {
    return v ? fmt::format("{}", *v) : std::string("None");
}

// A required schema field's value: TypeError when unset, ValueError outside the field's range.
template <class T>
T required_field(const std::optional<Int>& v) {
    // Unset is tested first, so an unset field gives TypeError and only a set one reaches
    // narrow_to's range check.
    if (!v) throw TypeError("int() argument must be a string, a bytes-like object or a real number, not 'NoneType'");
    return narrow_to<T>(*v);
}

// Marked noreturn so the setters can call it in a branch with no value to return after it.
[[noreturn]] void sample_out_of_range() {
    throw KvxException("Data Sample cannot be greater than 64 bits");
}

}  // namespace

// ================================================================ RawDataSample

RawDataSample::RawDataSample(const Value& node_id, std::optional<Int> event_id, const Value& event_time,
                             std::optional<Int> sample_no, std::optional<Int> sensor_type, std::optional<Int> port_id,
                             std::optional<Int> channel_id, const Value& data_sample)
    : MessageClass(node_id, event_id, event_time),
      sample_number(sample_no),
      sensor_type(sensor_type),
      port_id(port_id),
      channel_id(channel_id) {
    _sample_data_mut();  // a data sample event even before any field is set
    // Keeps the given value as it stands; a none leaves _data_sample empty.
    RawDataSample::set_data_sample(data_sample);
    // The same given value is parsed again into the raw integer that encoding sends, so both start
    // from the one input; a none sets neither.
    set_raw_data_sample(data_sample);
}

// A received sample: every field stays empty until decode_message reads the envelope.
RawDataSample::RawDataSample(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : MessageClass(from_envelope, std::move(message)) {}

// Every path into the raw value ends here, so the 64-bit range is checked in one place for
// integers, text and reals alike.
void RawDataSample::set_raw_data_sample(Int raw) {
    if (raw < kInt64Min || raw > kInt64Max) sample_out_of_range();
    _raw_data_sample = raw;
}

// Dispatches on the value's kind: none leaves the raw value as it was, an integer goes straight to
// the range check, text is read as base-16 digits, a real is range-checked and made an integer by
// py_int, and any other kind raises TypeError. For example "ff" gives 255.
void RawDataSample::set_raw_data_sample(const Value& raw) {
    if (raw.is_none()) return;
    if (const auto* i = raw.get_if<Int>()) return set_raw_data_sample(*i);
    if (const auto* text = raw.get_if<std::string>()) {
        Int value = 0;
        try {
            // The OverflowError of int_from_text is turned into the same KvxException the range
            // check raises, so callers see one error for a value too large.
            value = int_from_text(*text, 16);
        } catch (const OverflowError&) {
            sample_out_of_range();  // more digits than any 64-bit value
        }
        return set_raw_data_sample(value);
    }
    if (const auto* real = raw.get_if<double>()) {
        // NaN and the infinities fail the range test like any other value outside it.
        if (!(*real >= -0x1p63 && *real < 0x1p63)) sample_out_of_range();
        return set_raw_data_sample(py_int(*real));
    }
    throw TypeError(fmt::format("Data sample must be an integer or hexadecimal text, not {}", kind_name(raw)));
}

// A none keeps the earlier value, so passing none never clears it.
void RawDataSample::set_data_sample(const Value& value) {
    if (!value.is_none()) _data_sample = value;
}

void RawDataSample::encode_message() {
    const EventFields event_fields = _event_fields();  // checked before the first write
    // Every value is checked before anything is written.
    const uint32_t number = required_field<uint32_t>(sample_number);
    const uint32_t type = required_field<uint32_t>(sensor_type);
    const uint32_t port = required_field<uint32_t>(port_id);
    const uint32_t channel = required_field<uint32_t>(channel_id);
    pb::EventDataSample& raw = _sample_data_mut();
    raw.set_sample_number(number);
    raw.set_sensor_type(type);
    raw.set_port_id(port);
    raw.set_channel_id(channel);
    raw.set_short_data(raw_bits());
    _write_event_fields(event_fields);
}

// Event::decode_message reads the shared event fields first; the four sample fields are then taken
// from the schema as they stand, so a received sample has all four set.
void RawDataSample::decode_message() {
    Event::decode_message();
    const pb::EventDataSample& raw = _sample_data();
    sample_number = Int(raw.sample_number());
    sensor_type = Int(raw.sensor_type());
    port_id = Int(raw.port_id());
    channel_id = Int(raw.channel_id());
    // short_data carries the raw value's low 64 bits: read back as the signed value that
    // encoding wrote, so a negative raw value returns as itself.
    if (raw.has_short_data()) set_raw_data_sample(Int(static_cast<int64_t>(raw.short_data())));
}

// ================================================================ DataSample

std::string DataSample::str() {
    // The raw value prints as sixteen upper-case hex digits, zero-padded, so a raw value of 255
    // shows value=0x00000000000000FF; unset fields show None.
    std::string text = Event::str();
    text += fmt::format(" sample_no={} type={} port={} channel={} value=0x{:0>16X}", opt_text(sample_number),
                        opt_text(sensor_type), opt_text(port_id), opt_text(channel_id), raw_bits());
    return text;
}

// ================================================================ membership and topology

namespace {

// An optional schema field's value, range-checked; none when unset.
template <class T>
std::optional<T> optional_field(const std::optional<Int>& v) {
    return v ? std::optional<T>(narrow_to<T>(*v)) : std::nullopt;
}

// A node id as the neighbour texts show it: 16 digits; KorrivanNodeIdException when unset.
std::string neighbour_text(const std::optional<Int>& id) {
    return node_id_to_mac(Value(id), false);
}

}  // namespace

NodeJoin::NodeJoin(const Value& node_id, std::optional<Int> event_id, const Value& time)
    : MessageClass(node_id, event_id, time) {
    // Creating the empty network_join sub-message is what marks this event as a join, since it has
    // no fields of its own.
    _event_mut().mutable_network_join();
}
NodeJoin::NodeJoin(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : MessageClass(from_envelope, std::move(message)) {}

NodeLost::NodeLost(const Value& node_id, std::optional<Int> event_id, const Value& time)
    : MessageClass(node_id, event_id, time) {
    // As for NodeJoin, the empty node_lost sub-message marks the event's kind.
    _event_mut().mutable_node_lost();
}
NodeLost::NodeLost(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : MessageClass(from_envelope, std::move(message)) {}

ReportingRate::ReportingRate(const Value& node_id, std::optional<Int> event_id, const Value& time,
                             std::optional<Int> reporting_rate, std::optional<Int> reporting_offset)
    : MessageClass(node_id, event_id, time), reporting_rate(reporting_rate), reporting_offset(reporting_offset) {
    // The sub-message exists from the start, so the event kind is set before encode_message writes
    // any field.
    _reporting_rate_mut();
}
ReportingRate::ReportingRate(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : MessageClass(from_envelope, std::move(message)) {}

// The rate is required; the offset is optional, and an unset one is cleared so an offset from an
// earlier encoding of this object never goes out.
void ReportingRate::encode_message() {
    const EventFields event_fields = _event_fields();  // checked before the first write
    const uint32_t rate = required_field<uint32_t>(reporting_rate);
    const auto offset = optional_field<uint32_t>(reporting_offset);
    pb::EventReportingRate& raw = _reporting_rate_mut();
    raw.set_report_interval_sec(rate);
    if (offset) raw.set_report_offset_sec(*offset);
    else raw.clear_report_offset_sec();
    _write_event_fields(event_fields);
}

// The offset is read only when present; when absent the member keeps what it held, which for a
// received event is none.
void ReportingRate::decode_message() {
    Event::decode_message();
    const pb::EventReportingRate& raw = _reporting_rate();
    reporting_rate = Int(raw.report_interval_sec());
    if (raw.has_report_offset_sec()) reporting_offset = Int(raw.report_offset_sec());
}

// A rate of 60 and offset of 5 show " rate=60 offset=5"; without an offset the text stops after
// the rate, and an unset rate shows None.
std::string ReportingRate::str() {
    std::string text = Event::str() + fmt::format(" rate={}", opt_text(reporting_rate));
    if (reporting_offset) text += fmt::format(" offset={}", *reporting_offset);
    return text;
}

NeighbourLink::NeighbourLink(const Value& node_id, std::optional<Int> event_id, const Value& time,
                             const Value& neighbour_id, std::optional<Int> rssi, std::optional<Int> tx_success_per,
                             std::optional<Int> rx_count)
    : MessageClass(node_id, event_id, time), rssi(rssi), tx_success_per(tx_success_per), rx_count(rx_count) {
    _neighbour_link_mut();
    // The neighbour id goes through the setter so text in MAC form becomes the numeric id.
    set_neighbour_id(neighbour_id);
}
NeighbourLink::NeighbourLink(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : MessageClass(from_envelope, std::move(message)) {}

// Text is read by mac_to_node_id and an integer is kept as given; any other kind, none included,
// leaves the id as it was, whereas DiscoveredNeighbour::set_neighbour_id clears on none.
void NeighbourLink::set_neighbour_id(const Value& neighbour_id) {
    if (const auto* text = neighbour_id.get_if<std::string>()) _neighbour_id = Int(mac_to_node_id(std::string_view(*text)));
    else if (const auto* i = neighbour_id.get_if<Int>()) _neighbour_id = *i;
}

// The neighbour id must fit 64 unsigned bits and rssi a signed 32-bit field, so a negative
// strength is accepted; tx_success_per alone is optional and is cleared when unset.
void NeighbourLink::encode_message() {
    const EventFields event_fields = _event_fields();  // checked before the first write
    const uint64_t neighbour = required_field<uint64_t>(_neighbour_id);
    const int32_t strength = required_field<int32_t>(rssi);
    const auto tx = optional_field<uint32_t>(tx_success_per);
    const uint32_t rx = required_field<uint32_t>(rx_count);
    pb::EventNeighbourLink& raw = _neighbour_link_mut();
    raw.set_neighbour_id(neighbour);
    raw.set_rssi(strength);
    if (tx) raw.set_tx_success_percent(*tx);
    else raw.clear_tx_success_percent();
    raw.set_rx_rate(rx);
    _write_event_fields(event_fields);
}

// The neighbour id goes back through set_neighbour_id as an integer; tx_success_per is read only
// when the schema holds it, and otherwise keeps what it held.
void NeighbourLink::decode_message() {
    Event::decode_message();
    const pb::EventNeighbourLink& raw = _neighbour_link();
    set_neighbour_id(Value(Int(raw.neighbour_id())));
    rssi = Int(raw.rssi());
    if (raw.has_tx_success_percent()) tx_success_per = Int(raw.tx_success_percent());
    rx_count = Int(raw.rx_rate());
}

// An rssi of -70, a success rate of 95 and a count of 12 give " rssi=-70dBm TXsuccess=95%
// RXcount=12" after the neighbour; an unset neighbour id raises from neighbour_text instead of
// printing.
std::string NeighbourLink::str() {
    std::string text = Event::str();
    text += fmt::format(" neighbour={} rssi={}dBm", neighbour_text(_neighbour_id), opt_text(rssi));
    if (tx_success_per) text += fmt::format(" TXsuccess={}%", *tx_success_per);
    return text + fmt::format(" RXcount={}", opt_text(rx_count));
}

DiscoveredNeighbour::DiscoveredNeighbour(const Value& node_id, std::optional<Int> event_id, const Value& time,
                                         const Value& neighbour_id, std::optional<Int> rssi,
                                         std::optional<Int> rx_count)
    : MessageClass(node_id, event_id, time), rssi(rssi), rx_count(rx_count) {
    _discovered_neighbour_mut();
    set_neighbour_id(neighbour_id);
}
DiscoveredNeighbour::DiscoveredNeighbour(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : MessageClass(from_envelope, std::move(message)) {}

void DiscoveredNeighbour::set_neighbour_id(const Value& neighbour_id) {
    // A none clears the id, so encode_message then refuses it with TypeError.
    if (neighbour_id.is_none()) _neighbour_id = std::nullopt;
    else if (const auto* text = neighbour_id.get_if<std::string>())
        _neighbour_id = Int(mac_to_node_id(std::string_view(*text)));
    else if (const auto* i = neighbour_id.get_if<Int>()) _neighbour_id = *i;
}

// All three values are required; this event has no success rate field.
void DiscoveredNeighbour::encode_message() {
    const EventFields event_fields = _event_fields();  // checked before the first write
    const uint64_t neighbour = required_field<uint64_t>(_neighbour_id);
    const int32_t strength = required_field<int32_t>(rssi);
    const uint32_t rx = required_field<uint32_t>(rx_count);
    pb::EventDiscoveredNeighbour& raw = _discovered_neighbour_mut();
    raw.set_neighbour_id(neighbour);
    raw.set_rssi(strength);
    raw.set_rx_rate(rx);
    _write_event_fields(event_fields);
}

void DiscoveredNeighbour::decode_message() {
    Event::decode_message();
    const pb::EventDiscoveredNeighbour& raw = _discovered_neighbour();
    set_neighbour_id(Value(Int(raw.neighbour_id())));
    rssi = Int(raw.rssi());
    rx_count = Int(raw.rx_rate());
}

// The same layout as NeighbourLink's text, without the success rate.
std::string DiscoveredNeighbour::str() {
    return Event::str() + fmt::format(" neighbour={} rssi={}dBm RXcount={}", neighbour_text(_neighbour_id),
                                      opt_text(rssi), opt_text(rx_count));
}

NodeParents::NodeParents(const Value& node_id, std::optional<Int> event_id, const Value& time, const Value& num_parents)
    : MessageClass(node_id, event_id, time), num_parents(num_parents) {
    _node_parents_mut();
}
NodeParents::NodeParents(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : MessageClass(from_envelope, std::move(message)) {}

// num_parents is a Value, so the count may be an integer, a real made an integer by py_int, or
// decimal text; it is then narrowed to the unsigned 32-bit field, so "3" sends 3 and -1 raises
// ValueError.
void NodeParents::encode_message() {
    const EventFields event_fields = _event_fields();  // checked before the first write
    Int count = 0;
    if (const auto* i = num_parents.get_if<Int>()) count = *i;
    else if (const auto* real = num_parents.get_if<double>()) count = py_int(*real);  // NaN and infinities raise
    else if (const auto* text = num_parents.get_if<std::string>()) count = int_from_text(*text, 10);
    else throw TypeError(fmt::format("Parent count must be an integer, a real or decimal text, not {}",
                                     kind_name(num_parents)));
    _node_parents_mut().set_num_parents(narrow_to<uint32_t>(count));
    _write_event_fields(event_fields);
}

void NodeParents::decode_message() {
    Event::decode_message();
    // The count comes back as an integer whatever kind was given before encoding, so str then
    // shows a plain number.
    num_parents = Int(_node_parents().num_parents());
}

std::string NodeParents::str() {
    return Event::str() + fmt::format(" count={}", py_str(num_parents));
}

// ================================================================ SoftwareVersion

SoftwareVersion::SoftwareVersion(const Value& major, const Value& minor, const Value& patch) {
    if (major.is_none()) return;  // a blank version
    // Each part goes through its own setter.
    set_major(major);
    set_minor(minor);
    set_patch(patch);
}

// An integer is used as is and a real goes through py_int; text is stripped of ASCII whitespace on
// both ends before base-10 parsing, so " 7 " gives 7, and the ValueError quotes the text as given,
// before stripping.
Int SoftwareVersion::part_value(const Value& v) {
    if (const auto* i = v.get_if<Int>()) return *i;
    if (const auto* real = v.get_if<double>()) return py_int(*real);
    if (const auto* text = v.get_if<std::string>()) {
        std::string_view digits = *text;
        auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
        while (!digits.empty() && blank(digits.front())) digits.remove_prefix(1);
        while (!digits.empty() && blank(digits.back())) digits.remove_suffix(1);
        if (auto parsed = parse_int(digits, 10)) return *parsed;
        throw ValueError(fmt::format("invalid literal for int() with base 10: {}", py_repr(std::string_view(*text))));
    }
    throw TypeError(fmt::format("Version part must be an integer, a real or decimal text, not {}", kind_name(v)));
}

SoftwareVersion SoftwareVersion::import_string(std::string_view text) {
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '.' || text[i] == '-' || text[i] == ',') {
            segments.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (segments.size() == 2) return SoftwareVersion(segments[0], segments[1], Int(0));
    if (segments.size() == 3) return SoftwareVersion(segments[0], segments[1], segments[2]);
    throw ValueError(fmt::format("Input string not correctly formed, made up of {} segments", segments.size()));
}

// Major and minor print with at least two digits and the patch only when above 0, so 1, 2, 3
// prints "01.02-3" and 0, 10, 0 prints "00.10", forms import_string reads back.
std::string SoftwareVersion::str() const {
    if (blank()) throw TypeError("A blank software version has no text form");
    std::string text = fmt::format("{:02d}.{:02d}", *_major, *_minor);
    if (*_patch > 0) text += fmt::format("-{}", *_patch);
    return text;
}

// Compares the optional parts, so two blank versions are equal and a blank one equals no set
// version; the ordering below refuses blanks instead.
bool operator==(const SoftwareVersion& a, const SoftwareVersion& b) {
    return a._major == b._major && a._minor == b._minor && a._patch == b._patch;
}

// Major, then minor, then patch decide, so 1.2 comes before 1.10 because 2 is less than 10.
std::strong_ordering operator<=>(const SoftwareVersion& a, const SoftwareVersion& b) {
    if (a.blank() || b.blank()) throw TypeError("A blank software version cannot be ordered");
    if (auto c = *a._major <=> *b._major; c != 0) return c;
    if (auto c = *a._minor <=> *b._minor; c != 0) return c;
    return *a._patch <=> *b._patch;
}

namespace {

// The three parts of a version for a schema message: TypeError when blank, ValueError
// outside 0..4294967295.
void write_version(pb::SoftwareVersion& raw, const SoftwareVersion& version) {
    // All three parts are read and checked before the first setter, so a refused version leaves
    // raw as it was.
    const uint32_t major = required_field<uint32_t>(version.major());
    const uint32_t minor = required_field<uint32_t>(version.minor());
    const uint32_t patch = required_field<uint32_t>(version.patch());
    raw.set_major(major);
    raw.set_minor(minor);
    raw.set_patch(patch);
}

// The parts are always integers here, so a decoded version is never blank, even when the schema's
// version fields were not sent.
SoftwareVersion read_version(const pb::SoftwareVersion& raw) {
    return SoftwareVersion(Int(raw.major()), Int(raw.minor()), Int(raw.patch()));
}

// A version that is set but blank raises TypeError from its str().
std::string version_text(const std::optional<SoftwareVersion>& v) {
    return v ? v->str() : std::string("None");
}

// Volts (or degrees) to whole thousandths (or hundredths), ties to even; a value that is
// not a finite number in the field's range raises ValueError before anything is written.
template <class T>
T scaled_field(double value, double scale) {
    // A battery of 3.5 V at scale 1000 gives 3500 and a temperature of -4.25 degrees at scale 100
    // gives -425; narrow_to then refuses a result outside T, such as a negative voltage for an
    // unsigned field.
    const double product = value * scale;
    // Far beyond any field, so py_round need not make an integer of it.
    if (!(std::fabs(product) < 0x1p100)) throw ValueError(fmt::format("Value out of range: {}", py_float_str(value)));
    return narrow_to<T>(py_round(product));
}

}  // namespace

// ================================================================ NodeStatus

std::string NodeCounters::str() const {
    // Each counter that is unset or zero is left out and the rest joined by commas: on 12, off 0
    // and samples 340 give "node_counters=on:12hrs,samples:340"; with nothing to show the text is
    // empty.
    std::string parts;
    auto add = [&](const std::optional<Int>& v, std::string_view pattern) {
        if (!v || *v == 0) return;
        if (!parts.empty()) parts += ',';
        // The pattern arrives as a runtime string_view, so fmt::runtime is needed to format with
        // it.
        parts += fmt::format(fmt::runtime(pattern), *v);
    };
    add(counter_on_network_hrs, "on:{}hrs");
    add(counter_off_network_hrs, "off:{}hrs");
    add(counter_sampling_cycles, "samples:{}");
    return parts.empty() ? std::string() : "node_counters=" + parts;
}

// VersionArg and CountersArg are unwrapped into the optional members; nothing is checked until
// encode_message.
NodeStatus::NodeStatus(const Value& node_id, std::optional<Int> event_id, const Value& time, VersionArg app_version,
                       VersionArg boot_version, std::optional<double> main_battery, std::optional<Int> radio_version,
                       CountersArg node_counters, std::optional<Int> group_mask)
    : MessageClass(node_id, event_id, time),
      app_version(std::move(app_version.version)),
      boot_version(std::move(boot_version.version)),
      main_battery(main_battery),
      radio_version(radio_version),
      node_counters(std::move(node_counters.counters)),
      group_mask(group_mask) {
    _node_status_mut();
}
NodeStatus::NodeStatus(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : MessageClass(from_envelope, std::move(message)) {}

// Both versions are required; battery, radio version, counters and group mask are optional and
// cleared when unset. When counters are given, all three of their values are required.
void NodeStatus::encode_message() {
    const EventFields event_fields = _event_fields();  // checked before the first write
    if (!app_version || !boot_version) throw TypeError("A node status needs its app_version and boot_version");
    // Every value is checked before anything is written.
    pb::SoftwareVersion app, boot;
    write_version(app, *app_version);
    write_version(boot, *boot_version);
    // Volts go out as millivolts: 3.5 becomes 3500.
    const auto battery = main_battery ? std::optional(scaled_field<uint32_t>(*main_battery, 1000.0)) : std::nullopt;
    const auto radio = optional_field<uint64_t>(radio_version);
    std::optional<pb::NodeCounters> counters;
    if (node_counters) {
        counters.emplace();
        counters->set_counter_on_network_hrs(required_field<uint32_t>(node_counters->counter_on_network_hrs));
        counters->set_counter_off_network_hrs(required_field<uint32_t>(node_counters->counter_off_network_hrs));
        counters->set_counter_sampling_cycles(required_field<uint32_t>(node_counters->counter_sampling_cycles));
    }
    const auto mask = optional_field<uint32_t>(group_mask);

    pb::EventNodeStatus& raw = _node_status_mut();
    *raw.mutable_app_version() = app;
    *raw.mutable_boot_version() = boot;
    // An unset value is cleared rather than left over from an earlier encoding.
    if (battery) raw.set_main_battery_mv(*battery);
    else raw.clear_main_battery_mv();
    if (radio) raw.set_radio_version(*radio);
    else raw.clear_radio_version();
    if (counters) *raw.mutable_node_counters() = *counters;
    else raw.clear_node_counters();
    if (mask) raw.set_group_mask(*mask);
    else raw.clear_group_mask();
    _write_event_fields(event_fields);
}

// Both versions are always read, so they are set after decoding even if the schema left them
// empty; the optional fields are read only when present and otherwise keep what they held. 3500 mV
// comes back as 3.5 V.
void NodeStatus::decode_message() {
    Event::decode_message();
    const pb::EventNodeStatus& raw = _node_status();
    app_version = read_version(raw.app_version());
    boot_version = read_version(raw.boot_version());
    if (raw.has_main_battery_mv()) main_battery = raw.main_battery_mv() / 1000.0;
    if (raw.has_radio_version()) radio_version = Int(raw.radio_version());
    if (raw.has_node_counters()) {
        const pb::NodeCounters& c = raw.node_counters();
        // The counters are rebuilt from all three schema values together.
        node_counters = NodeCounters(Int(c.counter_on_network_hrs()), Int(c.counter_off_network_hrs()),
                                     Int(c.counter_sampling_cycles()));
    }
    if (raw.has_group_mask()) group_mask = Int(raw.group_mask());
}

// A battery of 3.5 shows " main=3.50V", a radio version of 255 " radio_ver=0xFF" and a group mask
// of 5 " group_mask=0x05"; counters that are all zero or unset add nothing.
std::string NodeStatus::str() {
    std::string text = Event::str();
    text += fmt::format(" app_ver={} boot_ver={}", version_text(app_version), version_text(boot_version));
    if (main_battery) text += fmt::format(" main={:.2f}V", *main_battery);
    if (radio_version) text += fmt::format(" radio_ver=0x{:X}", *radio_version);
    if (node_counters) {
        const std::string counters = node_counters->str();
        if (!counters.empty()) text += " " + counters;
    }
    if (group_mask) text += fmt::format(" group_mask=0x{:02X}", *group_mask);
    return text;
}

// ================================================================ gateway events

GatewayStartup::GatewayStartup(const Value& node_id, std::optional<Int> event_id, const Value& time,
                               VersionArg app_version, VersionArg boot_version, std::optional<Int> reboot_cause)
    : MessageClass(node_id, event_id, time),
      app_version(std::move(app_version.version)),
      boot_version(std::move(boot_version.version)),
      reboot_cause(reboot_cause) {
    // The empty sub-message marks the event's kind from the start.
    _gateway_startup_mut();
}
GatewayStartup::GatewayStartup(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : MessageClass(from_envelope, std::move(message)) {}

// Unlike NodeStatus, both versions are optional here: a set one is checked and written, an unset
// one cleared.
void GatewayStartup::encode_message() {
    const EventFields event_fields = _event_fields();  // checked before the first write
    std::optional<pb::SoftwareVersion> app, boot;
    if (app_version) write_version(app.emplace(), *app_version);
    if (boot_version) write_version(boot.emplace(), *boot_version);
    const auto cause = optional_field<uint32_t>(reboot_cause);
    pb::EventGatewayStartup& raw = _gateway_startup_mut();
    if (app) *raw.mutable_app_version() = *app;
    else raw.clear_app_version();
    if (boot) *raw.mutable_boot_version() = *boot;
    else raw.clear_boot_version();
    if (cause) raw.set_reboot_cause(*cause);
    else raw.clear_reboot_cause();
    _write_event_fields(event_fields);
}

// The versions and reboot cause are read whether or not the schema holds them, so each is set
// after decoding.
void GatewayStartup::decode_message() {
    Event::decode_message();
    const pb::EventGatewayStartup& raw = _gateway_startup();
    app_version = read_version(raw.app_version());
    boot_version = read_version(raw.boot_version());
    reboot_cause = Int(raw.reboot_cause());
}

// A reboot cause of 0 is left out of the text like an unset one.
std::string GatewayStartup::str() {
    std::string text = Event::str();
    text += fmt::format(" app_ver={} boot_ver={}", version_text(app_version), version_text(boot_version));
    if (reboot_cause && *reboot_cause != 0) text += fmt::format(" reboot_cause={}", *reboot_cause);
    return text;
}

StorageInformation::StorageInformation(const Value& present, std::optional<Int> free_space, std::optional<Int> capacity)
    : free_space(free_space), capacity(capacity) {
    // present goes through its setter, which accepts only a bool.
    set_present(present);
}

// A none leaves the flag unset; any other kind that is not a bool, an integer 1 included, raises
// TypeError.
void StorageInformation::set_present(const Value& present) {
    if (present.is_none()) return;
    const bool* flag = present.get_if<bool>();
    if (!flag) throw TypeError("Present must be of type bool");
    _present = *flag;
}

// Each part starts with a space: present True, free 100 and capacity 2000 give " present=True
// free_space=100kB capacity=2000kB".
std::string StorageInformation::str() const {
    std::string text;
    if (_present) text += fmt::format(" present={}", *_present ? "True" : "False");
    if (free_space) text += fmt::format(" free_space={}kB", *free_space);
    if (capacity) text += fmt::format(" capacity={}kB", *capacity);
    return text;
}

GatewayStatus::GatewayStatus(const Value& node_id, std::optional<Int> event_id, const Value& time,
                             GatewayStateArg state, std::optional<Int> active_nodes, VersionArg app_version,
                             VersionArg boot_version, std::optional<double> main_battery,
                             std::optional<double> rtc_battery, std::optional<Int> radio_version,
                             std::optional<StorageInformation> storage_info, std::optional<double> temperature)
    : MessageClass(node_id, event_id, time),
      active_nodes(active_nodes),
      app_version(std::move(app_version.version)),
      boot_version(std::move(boot_version.version)),
      main_battery(main_battery),
      rtc_battery(rtc_battery),
      radio_version(radio_version),
      storage_info(std::move(storage_info)),
      temperature(temperature) {
    _gateway_status_mut();
    // A given state number is turned into a GatewayEventStates member with from_int; none leaves
    // state unset.
    if (state.value) this->state = from_int<GatewayEventStates>(*state.value);
}
GatewayStatus::GatewayStatus(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : MessageClass(from_envelope, std::move(message)) {}

// State, active node count and both versions are required; batteries go out as millivolts and
// temperature as hundredths of a degree; storage information, when given, needs its flag, free
// space and capacity.
void GatewayStatus::encode_message() {
    const EventFields event_fields = _event_fields();  // checked before the first write
    if (!state) throw KvxException("Unknown Gateway State: no state is set");
    const GatewayEventStates checked_state = from_int<GatewayEventStates>(to_int(*state));  // a cast value is refused
    const uint32_t nodes = required_field<uint32_t>(active_nodes);
    if (!app_version || !boot_version) throw TypeError("A gateway status needs its app_version and boot_version");
    pb::SoftwareVersion app, boot;
    write_version(app, *app_version);
    write_version(boot, *boot_version);
    const auto main_mv = main_battery ? std::optional(scaled_field<uint32_t>(*main_battery, 1000.0)) : std::nullopt;
    const auto rtc_mv = rtc_battery ? std::optional(scaled_field<uint32_t>(*rtc_battery, 1000.0)) : std::nullopt;
    const auto radio = optional_field<uint64_t>(radio_version);
    std::optional<pb::StorageInformation> card;
    if (storage_info) {
        const auto present = storage_info->present();
        if (!present) throw TypeError("Storage information needs its present flag");
        card.emplace();
        card->set_present(*present);
        card->set_available_kb(required_field<uint32_t>(storage_info->free_space));
        card->set_capacity_kb(required_field<uint32_t>(storage_info->capacity));
    }
    // Hundredths are signed, so -4.25 degrees sends -425 and 21.5 sends 2150.
    const auto hundredths = temperature ? std::optional(scaled_field<int32_t>(*temperature, 100.0)) : std::nullopt;

    pb::EventGatewayStatus& raw = _gateway_status_mut();
    // The checked member's number is cast to the schema's state enumeration.
    raw.set_gateway_state(static_cast<pb::EventGatewayStatus_GatewayState>(to_int(checked_state)));
    raw.set_active_nodes(nodes);
    *raw.mutable_app_version() = app;
    *raw.mutable_boot_version() = boot;
    // An unset value is cleared rather than left over from an earlier encoding.
    if (main_mv) raw.set_main_battery_mv(*main_mv);
    else raw.clear_main_battery_mv();
    if (rtc_mv) raw.set_rtc_battery_mv(*rtc_mv);
    else raw.clear_rtc_battery_mv();
    if (radio) raw.set_radio_version(*radio);
    else raw.clear_radio_version();
    if (card) *raw.mutable_sd_card() = *card;
    else raw.clear_sd_card();
    if (hundredths) raw.set_temperature(*hundredths);
    else raw.clear_temperature();
    _write_event_fields(event_fields);
}

void GatewayStatus::decode_message() {
    Event::decode_message();
    const pb::EventGatewayStatus& raw = _gateway_status();
    state = from_int<GatewayEventStates>(raw.gateway_state());
    active_nodes = Int(raw.active_nodes());
    app_version = read_version(raw.app_version());
    boot_version = read_version(raw.boot_version());
    if (raw.has_main_battery_mv()) main_battery = raw.main_battery_mv() / 1000.0;
    if (raw.has_rtc_battery_mv()) rtc_battery = raw.rtc_battery_mv() / 1000.0;
    if (raw.has_radio_version()) radio_version = Int(raw.radio_version());
    if (raw.has_sd_card()) {
        const pb::StorageInformation& card = raw.sd_card();
        // The schema's available_kb becomes free_space.
        storage_info = StorageInformation(card.present(), Int(card.available_kb()), Int(card.capacity_kb()));
    }
    if (raw.has_temperature()) temperature = raw.temperature() / 100.0;
}

// A missing state, or one that name() refuses, raises KvxException instead of printing.
std::string GatewayStatus::str() {
    std::string text = Event::str();
    std::string state_name;
    if (!state) throw KvxException("Unknown Gateway State: no state is set");
    try {
        state_name = std::string(name(*state));
    } catch (const ValueError& e) {
        throw KvxException(fmt::format("Unknown Gateway State: {}", e.what()));
    }
    // The first letter is kept and later capitals are lower-cased, so a name like ABC_DEF prints
    // as Abc_def.
    for (std::size_t i = 1; i < state_name.size(); ++i)
        if (state_name[i] >= 'A' && state_name[i] <= 'Z') state_name[i] = static_cast<char>(state_name[i] - 'A' + 'a');
    text += fmt::format(" gateway_state={} active_nodes={} app_ver={} boot_ver={}", state_name, opt_text(active_nodes),
                        version_text(app_version), version_text(boot_version));
    if (main_battery) text += fmt::format(" main={:.2f}V", *main_battery);
    if (rtc_battery) text += fmt::format(" backup={:.2f}V", *rtc_battery);
    if (radio_version) text += fmt::format(" radio_ver=0x{:X}", *radio_version);
    if (storage_info) text += " storage_info=" + storage_info->str();
    // Temperature shows three decimals: 21.5 prints as temperature=21.500.
    if (temperature) text += fmt::format(" temperature={:.3f}", *temperature);
    return text;
}

// ================================================================ VistorConnectionReport

VistorConnectionReport::VistorConnectionReport(const Value& node_id, std::optional<Int> event_id, const Value& time,
                                               std::optional<Int> connection_duration_sec,
                                               std::optional<Int> error_code, std::optional<std::string> iccid,
                                               std::optional<std::string> module_part_number,
                                               std::optional<std::string> module_revision,
                                               std::optional<std::string> module_revision_2)
    : MessageClass(node_id, event_id, time),
      connection_duration_sec(connection_duration_sec),
      error_code(error_code),
      iccid(std::move(iccid)),
      module_part_number(std::move(module_part_number)),
      module_revision(std::move(module_revision)),
      module_revision_2(std::move(module_revision_2)) {
    _vistor_connection_report_mut();
}
VistorConnectionReport::VistorConnectionReport(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : MessageClass(from_envelope, std::move(message)) {}

namespace {

// Only an unset text is refused; any set text is returned as it is.
const std::string& required_text(const std::optional<std::string>& v) {
    if (!v) throw TypeError("None has type NoneType, but expected one of: bytes, unicode");
    return *v;
}

}  // namespace

// All six values are required, the four texts included, and each is checked before the first
// write.
void VistorConnectionReport::encode_message() {
    const EventFields event_fields = _event_fields();  // checked before the first write
    const uint32_t duration = required_field<uint32_t>(connection_duration_sec);
    const uint32_t code = required_field<uint32_t>(error_code);
    const std::string& sim = required_text(iccid);
    const std::string& part = required_text(module_part_number);
    const std::string& revision = required_text(module_revision);
    const std::string& revision_2 = required_text(module_revision_2);
    pb::EventVistorConnectionReport& raw = _vistor_connection_report_mut();
    raw.set_connection_duration_sec(duration);
    raw.set_error_code(code);
    raw.set_iccid(sim);
    raw.set_module_part_number(part);
    raw.set_module_revision(revision);
    raw.set_module_revision_2(revision_2);
    _write_event_fields(event_fields);
}

// Every field is read as the schema gives it, so a decoded report has all six set.
void VistorConnectionReport::decode_message() {
    Event::decode_message();
    const pb::EventVistorConnectionReport& raw = _vistor_connection_report();
    connection_duration_sec = Int(raw.connection_duration_sec());
    error_code = Int(raw.error_code());
    iccid = raw.iccid();
    module_part_number = raw.module_part_number();
    module_revision = raw.module_revision();
    module_revision_2 = raw.module_revision_2();
}

// iccid and module_part_number are quoted and the revisions are not; an unset text shows None.
std::string VistorConnectionReport::str() {
    std::string text = Event::str();
    auto or_none = [](const std::optional<std::string>& v) { return v ? *v : std::string("None"); };
    text += fmt::format(
        " connection_duration_sec={} error_code={} iccid='{}' module_part_number='{}' module_revision={} "
        "module_revision_2={}",
        opt_text(connection_duration_sec), opt_text(error_code), or_none(iccid), or_none(module_part_number),
        or_none(module_revision), or_none(module_revision_2));
    return text;
}

// An integer is written as at least eight upper-case hex digits and text is taken as given. After
// an optional 0x or 0X exactly eight digits must remain: the first four are the state code, the
// last four the modem code. For 0x00120034 the state is 0x0012 and the modem code 0x0034, that is
// 52.
std::string VistorConnectionReport::process_error_code(const Value& error_value) {
    std::string text;
    if (const auto* i = error_value.get_if<Int>()) text = fmt::format("{:08X}", *i);
    else if (const auto* s = error_value.get_if<std::string>()) text = *s;
    else throw KvxException("Input value should be either string, integer or long");
    std::string_view digits = text;
    if (digits.starts_with("0x") || digits.starts_with("0X")) digits.remove_prefix(2);
    // An integer above 0xFFFFFFFF gives more than eight digits and is refused here.
    if (digits.size() != 8) throw KvxException("Number of hexadecimal digits does not equal 8");
    const Int modem = int_from_text(digits.substr(4), 16);
    const Int state = int_from_text(digits.substr(0, 4), 16);
    // A state of RESPONSE_OK ends here, so the modem code is not looked at.
    if (state == to_int(GatewayCellularStateErrors::RESPONSE_OK)) return "no_errors_found";
    const auto state_member = try_from_int<GatewayCellularStateErrors>(state);
    // A known state shows its member name, an unknown one its four hex digits.
    std::string out = state_member ? fmt::format("fsm_failed_after={}", name(*state_member))
                                   : fmt::format("unknown_fsm_error={:04X}", state);
    // A known modem code prints in decimal, an unknown one in hex: 0x0034 shows as modem_error=52
    // if it is a member, else as unknown_modem_error=0034.
    out += try_from_int<GatewayCellularModemErrors>(modem) ? fmt::format(", modem_error={}", modem)
                                                           : fmt::format(", unknown_modem_error={:04X}", modem);
    return out;
}

// ================================================================ diagnostic responses

namespace {

// Hexadecimal digit pairs, either case, to bytes; ValueError for an odd count or another character.
Bytes bytes_from_hex(std::string_view text) {
    // Characters are read two at a time, the first as the high nibble: "aB" gives the one byte
    // 0xAB, and an empty text gives no bytes.
    auto digit = [&](std::size_t i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw ValueError(fmt::format("non-hexadecimal number found in fromhex() arg at position {}", i));
    };
    Bytes out;
    out.reserve(text.size() / 2);
    std::size_t i = 0;
    for (; i + 1 < text.size(); i += 2) out.push_back(static_cast<uint8_t>(digit(i) << 4 | digit(i + 1)));
    // An odd count leaves one character: it is checked first so a bad one raises from digit(), and
    // a good one raises the same error at its position, so "abc" fails at position 2.
    if (i < text.size()) {
        digit(i);  // a bad last character is named as such
        throw ValueError(fmt::format("non-hexadecimal number found in fromhex() arg at position {}", i));
    }
    return out;
}

// A failure code as the default body: its value in big-endian bytes, at least one.
Bytes failure_code_body(DiagnosticFailureCodes code) {
    // A code of value 5 gives the one byte 0x05.
    return minimal_big_endian_bytes(static_cast<unsigned>(to_int(code)));
}

// The schema's name of a response type code, or the number when the schema has none.
std::string schema_response_type_name(int value) {
    // A type the schema does not know keeps its number as text, which never ends in _FAILURE, so
    // decode_message counts it a success.
    if (!pb::EventDiagnosticResponse_Type_IsValid(value)) return fmt::format("{}", value);
    return pb::EventDiagnosticResponse_Type_Name(static_cast<pb::EventDiagnosticResponse_Type>(value));
}

// Only ASCII capitals change; every other byte passes through.
std::string lower_text(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Traits with no response type codes and RawDiagnosticResponse's own ErrorCodes, used by its two
// public constructors.
const DiagnosticResponseTraits kRawResponseTraits{std::nullopt, RawDiagnosticResponse::ErrorCodes};

}  // namespace

const DiagnosticResponseTraits UnknownDiagnosticResponse::traits{std::nullopt, UnknownDiagnosticResponse::ErrorCodes};

RawDiagnosticResponse::RawDiagnosticResponse(const Value& node_id, std::optional<Int> event_id, const Value& time,
                                             std::optional<int> response_type, const Value& response_body,
                                             std::optional<DiagnosticFailureCodes> failure_code)
    : RawDiagnosticResponse(kRawResponseTraits, node_id, event_id, time, response_type, response_body, failure_code) {}

RawDiagnosticResponse::RawDiagnosticResponse(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : RawDiagnosticResponse(kRawResponseTraits, from_envelope, std::move(message)) {}

// The traits are held by pointer, so they must outlive the response; both trait objects in this
// file are static.
RawDiagnosticResponse::RawDiagnosticResponse(const DiagnosticResponseTraits& traits, const Value& node_id,
                                             std::optional<Int> event_id, const Value& time,
                                             std::optional<int> response_type, const Value& response_body,
                                             std::optional<DiagnosticFailureCodes> failure_code)
    : MessageClass(node_id, event_id, time), _traits(&traits) {
    // created is true, so init makes the schema sub-message.
    init(response_body, response_type, failure_code, true);
}

RawDiagnosticResponse::RawDiagnosticResponse(const DiagnosticResponseTraits& traits, FromEnvelope,
                                             std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : MessageClass(from_envelope, std::move(message)), _traits(&traits) {
    // A received response starts as a success with no body or type; decode_message and the class's
    // own decoding fill them in.
    init(None, std::nullopt, std::nullopt, false);
}

// The failure code is set last because set_failure_code is what sets response_success: none means
// success, a code means failure.
void RawDiagnosticResponse::init(const Value& response_body, std::optional<int> response_type,
                                 std::optional<DiagnosticFailureCodes> failure_code, bool created) {
    if (created) _diagnostic_response_mut();  // a diagnostic response even before any field is set
    this->response_type = response_type;
    this->response_body = response_body;
    set_failure_code(failure_code);
}

void RawDiagnosticResponse::set_failure_code(std::optional<DiagnosticFailureCodes> failure_code) {
    // No code marks the response a success and drops any earlier code.
    if (!failure_code) {
        _failure_code = std::nullopt;
        response_success = true;
        return;
    }
    set_failure_code(Int(to_int(*failure_code)));
}

// A linear search of error_codes(); a value it does not list raises KvxException naming the
// accepted members, and the object keeps its earlier code and outcome.
void RawDiagnosticResponse::set_failure_code(Int failure_code) {
    for (DiagnosticFailureCodes code : error_codes()) {
        if (to_int(code) == failure_code) {
            _failure_code = code;
            response_success = false;
            return;
        }
    }
    throw KvxException(fmt::format("Unsupported error code: {}. Should be of type : {}", failure_code,
                                   members_repr(error_codes())));
}

// The same search as set_failure_code, but a value read from a body raises FailureCodeException,
// with the value hidden when the message holds a secret.
void RawDiagnosticResponse::_decode_failure_code(Int failure_code) {
    for (DiagnosticFailureCodes code : error_codes())
        if (to_int(code) == failure_code) return set_failure_code(code);
    // A code read from a body that holds a key is part of the key.
    if (holds_secret()) throw FailureCodeException("Unsupported failure error code: ***");
    throw FailureCodeException(fmt::format("Unsupported failure error code: {}", failure_code));
}

// Only the body and the type are read here; the failure code is left to the class's own decoding.
void RawDiagnosticResponse::decode_message() {
    Event::decode_message();
    const pb::EventDiagnosticResponse& raw = _diagnostic_response();
    // The body is replaced only when the schema holds one; otherwise it keeps what it held, none
    // for a received response.
    if (raw.has_response_body()) response_body = Bytes(raw.response_body().begin(), raw.response_body().end());
    const int type = raw.response_type();
    response_type = type;
    // With a ResponseType the type must be its success or failure code, else ValueError; without
    // one the schema name decides, so any type whose name ends in _FAILURE is a failure.
    if (const auto& info = response_type_info()) {
        if (type == info->failure) response_success = false;
        else if (type == info->success) response_success = true;
        else throw ValueError(fmt::format("{} is not a valid {}", type, info->type_name));
    } else {
        response_success = !schema_response_type_name(type).ends_with("_FAILURE");
    }
}

// Returns false, so the response is built afresh, when the outcome or failure code differs from
// the decoded copy, or, for a class without a ResponseType, when the type does; otherwise the
// received event is put back.
bool RawDiagnosticResponse::_send_received(const RawDiagnosticResponse& decoded) {
    // A class with a ResponseType writes the type of its outcome; the others the type held.
    if (response_success != decoded.response_success || _failure_code != decoded._failure_code ||
        (!response_type_info() && response_type != decoded.response_type))
        return false;
    _put_back_event(decoded);
    return true;
}

// A received response goes out as it came while every value its encoding reads is the
// decoded one: here the body, the outcome and the failure code.
void RawDiagnosticResponse::encode_message() {
    // When _send_as_received handles it nothing is built; otherwise the body comes from
    // response_body.
    if (_send_as_received(*this)) return;
    _encode_response(response_body);
}

// Hexadecimal text becomes bytes, bytes are taken as given and none means no body; any other kind
// raises TypeError. A failure without a body gets its failure code's bytes, so a code of value 5
// sends the byte 0x05, and a failure with neither raises ValueError.
void RawDiagnosticResponse::_encode_response(const Value& given_body) {
    const EventFields event_fields = _event_fields();  // checked before the first write
    const auto& info = response_type_info();
    if (!info) throw TypeError(fmt::format("{} has no ResponseType to encode", class_name()));
    // The body is worked out before anything is written; a failure's default body is not kept.
    std::optional<Bytes> body;
    if (const auto* text = given_body.get_if<std::string>()) body = bytes_from_hex(*text);
    else if (const auto* given_bytes = given_body.get_if<Bytes>()) body = *given_bytes;
    else if (!given_body.is_none())
        throw TypeError(fmt::format("Response body must be hexadecimal text or bytes, not {}", kind_name(given_body)));
    if (!response_success && !body) {
        if (!_failure_code) throw ValueError("A failed response needs its failure code");
        body = failure_code_body(*_failure_code);
    }
    // The type written is chosen by the outcome and stored in response_type.
    response_type = response_success ? info->success : info->failure;
    pb::EventDiagnosticResponse& raw = _diagnostic_response_mut();
    raw.set_response_type(static_cast<pb::EventDiagnosticResponse_Type>(*response_type));
    if (body) raw.set_response_body(body->data(), body->size());
    else raw.clear_response_body();  // nothing left over from an earlier encoding
    _write_event_fields(event_fields);
}

// The description's name lower-cased, or "diagnostic_response" when the class has none.
std::string RawDiagnosticResponse::type_text() const {
    const auto desc = type_desc();
    return desc ? lower_text(desc->name) : std::string("diagnostic_response");
}

// On success, the ResponseType's SUCCESS with its success number, or none without a ResponseType;
// on failure, the failure code's name and number, or none when no code was set or read.
std::optional<ResponseCode> RawDiagnosticResponse::failure_code() const {
    if (response_success) {
        const auto& type = response_type_info();
        if (!type) return std::nullopt;
        return ResponseCode{type->type_name, "SUCCESS", type->success};
    }
    if (!_failure_code) return std::nullopt;
    return ResponseCode{EnumInfo<DiagnosticFailureCodes>::type_name, name(*_failure_code), to_int(*_failure_code)};
}

std::string RawDiagnosticResponse::outcome_text() const {
    // Each form begins with a space so it follows the event text directly.
    if (response_success) return " SUCCESS";
    // A received failure whose class did not read a code has none to show, and a code read
    // from a body that holds a key is not shown.
    if (!_failure_code || (!_created_msg && holds_secret())) return " FAILURE";
    return fmt::format(" FAILURE={}", name(*_failure_code));
}

// A built response is encoded first, so str raises whatever encoding raises, and response_type is
// set from the outcome before printing.
std::string RawDiagnosticResponse::str() {
    if (_created_msg) encode_message();
    return event_text(type_text()) + outcome_text();
}

UnknownDiagnosticResponse::UnknownDiagnosticResponse(const Value& node_id, std::optional<Int> event_id,
                                                     const Value& time, std::optional<int> response_type,
                                                     const Value& response_body,
                                                     std::optional<DiagnosticFailureCodes> failure_code)
    : MessageClass(traits, node_id, event_id, time, response_type, response_body, failure_code) {}

UnknownDiagnosticResponse::UnknownDiagnosticResponse(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : MessageClass(traits, from_envelope, std::move(message)) {}

// A failure prints as the generic outcome; a success also shows its type, by schema name or
// number, and its body: *** when the message holds a secret, bytes in hex, given text lower-cased,
// or None.
std::string UnknownDiagnosticResponse::str() {
    if (_created_msg) encode_message();
    std::string text = event_text(type_text());
    if (!response_success) return text + outcome_text();
    text += fmt::format(" type={}", response_type ? schema_response_type_name(*response_type) : std::string("None"));
    if (holds_secret()) text += " body=***";
    else if (const auto* body = response_body.get_if<Bytes>()) text += " body=" + hex_bytes(*body);
    else if (const auto* hex = response_body.get_if<std::string>()) text += " body=" + lower_text(*hex);
    else text += " body=None";
    return text;
}

}  // namespace korrivan

namespace korrivan {
// Compile-time checks of the two tables that process_error_code looks its codes up in.
static_assert(enum_table_is_sound<GatewayCellularStateErrors>());
static_assert(enum_table_is_sound<GatewayCellularModemErrors>());
}  // namespace korrivan
