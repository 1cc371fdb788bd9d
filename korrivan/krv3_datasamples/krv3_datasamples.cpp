/*
 * Lists the data-sample decoder classes, looks one up by sensor type, exports their names, and
 * decodes a gateway envelope into an object of the chosen class. Decoding picks the class from the
 * envelope's sensor type, builds it from the envelope and runs its decode_message before returning
 * it.
 */
#include "korrivan/krv3_datasamples/krv3_datasamples.hpp"

#include <string>

namespace korrivan::krv3_datasamples {

// The lookup walks this list in order and returns the first class whose sensor type matches.
std::vector<DataSampleClass> DataSampleClasses{
    data_sample_class<OnboardTemp>(),
    data_sample_class<OnboardBattVolt>(),
    data_sample_class<ReferenceSensorSeverity>(),
    data_sample_class<ErrorChannel>(),
    data_sample_class<VibratingWireFreq>(),
    data_sample_class<VibratingWireTemp>(),
    data_sample_class<InclinometerCheckSensorX>(),
    data_sample_class<InclinometerCheckSensorY>(),
    data_sample_class<InclinometerCheckSensorZ>(),
    data_sample_class<InclinometerMX>(),
    data_sample_class<InclinometerMY>(),
    data_sample_class<InclinometerHighResX>(),
    data_sample_class<InclinometerHighResY>(),
    data_sample_class<InclinometerHighResZ>(),
    data_sample_class<MiliVoltPerVolt>(),
    data_sample_class<RTDCounts>(),
    data_sample_class<CrackSensor_SLS095_10>(),
    data_sample_class<CrackSensor_SLS190_25>(),
    data_sample_class<CrackSensor_SLS190_125>(),
    data_sample_class<CrackSensor_WDS150_P60>(),
    data_sample_class<Displacement_0mm1>(),
};

const SearchRawDataSampleType GetDataSampleClass{DataSampleClasses};

std::optional<DataSampleClass> SearchRawDataSampleType::operator()(std::optional<Int> request_type) const {
    // None matches nothing, and so does a sensor type that no listed class has.
    if (!request_type) return std::nullopt;
    for (const DataSampleClass& c : data_sample_classes)
        if (to_int(c.sensor_type) == *request_type) return c;
    return std::nullopt;
}

DynamicClassExporter export_list() {
    std::vector<std::string> names;
    names.reserve(DataSampleClasses.size());
    for (const DataSampleClass& c : DataSampleClasses) names.emplace_back(c.name);
    return DynamicClassExporter({names});
}

std::unique_ptr<RawDataSample> decode_data_sample(std::shared_ptr<RawProtoBuffGatewayMessage> message) {
    if (!message) throw ValueError("no envelope to decode");
    const pb::EventDataSample& sample = message->event().data_sample();
    std::optional<DataSampleClass> decoder;
    // Port 255 skips the lookup, so such an envelope, like one with an unlisted sensor type,
    // becomes a generic DataSample.
    if (sample.port_id() != 255) decoder = GetDataSampleClass(Int(sample.sensor_type()));
    std::unique_ptr<RawDataSample> event =
        decoder ? decoder->from_message(std::move(message)) : from_message<DataSample>(std::move(message));
    // Each class's decode_message runs once here, so callers receive the converted values.
    event->decode_message();
    return event;
}

}  // namespace korrivan::krv3_datasamples
