// Network events: one class per event kind that a gateway or a node reports, each filling
// its own sub-message of the schema's Event. Built events encode their fields on every
// conversion; received ones (from_message) wrap the parsed envelope and read it once in
// decode_message.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "korrivan/krv3_uplink.hpp"

namespace korrivan {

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
    // Reads the Event part, the four sample fields and, when carried, short_data.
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

}  // namespace korrivan
