// The sample decoders: one data sample event class per sensor type, the list the lookup
// searches (DataSampleClasses, in its fixed order) and the lookup itself; with them the
// enumeration of sensor types (SensorType, SensorBoard) and the package's top-level name
// list (TOP_LEVEL_NAMES), so that this header alone gives the decoders' whole vocabulary.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "korrivan/krv3_datasamples/crack_sensors.hpp"
#include "korrivan/krv3_datasamples/displacement_sensors.hpp"
#include "korrivan/krv3_datasamples/internal_sensors.hpp"
#include "korrivan/krv3_datasamples/small_signal_sensors.hpp"
#include "korrivan/krv3_datasamples/tilt_sensors.hpp"
#include "korrivan/krv3_datasamples/vw_sensors.hpp"
#include "korrivan/krv3_events.hpp"
#include "korrivan/library_tools.hpp"
#include "korrivan/node_info.hpp"
#include "korrivan/package_names.hpp"

namespace korrivan::krv3_datasamples {

using korrivan::DataSample;
using korrivan::DynamicClassExporter;
using korrivan::SensorBoard;
using korrivan::SensorType;
using korrivan::TOP_LEVEL_NAMES;

// A decoder class as the list holds it: its name, the sensor type it decodes and the
// builder that wraps it around a received envelope (the caller then calls decode_message).
struct DataSampleClass {
    std::string_view name;
    korrivan::SensorType sensor_type;
    std::unique_ptr<RawDataSample> (*from_message)(std::shared_ptr<RawProtoBuffGatewayMessage> message);
};

// The list entry of a decoder class T.
template <class T>
DataSampleClass data_sample_class() {
    return {korrivan::detail::unqualified_type_name<T>(), T::SensorType,
            [](std::shared_ptr<RawProtoBuffGatewayMessage> message) -> std::unique_ptr<RawDataSample> {
                return korrivan::from_message<T>(std::move(message));
            }};
}

// The decoders in the order of the search. A class added to it is found by later lookups.
extern std::vector<DataSampleClass> DataSampleClasses;

// Finds the first class of a list whose sensor type equals a number; the object refers to
// the list itself, not a copy.
class SearchRawDataSampleType {
public:
    explicit SearchRawDataSampleType(std::vector<DataSampleClass>& data_sample_classes)
        : data_sample_classes(data_sample_classes) {}

    // None, and any number that no listed class decodes, give none; nothing raises.
    std::optional<DataSampleClass> operator()(std::optional<Int> request_type) const;
    std::optional<DataSampleClass> operator()(korrivan::SensorType request_type) const {
        return (*this)(Int(to_int(request_type)));
    }

    std::vector<DataSampleClass>& data_sample_classes;
};

// The lookup over DataSampleClasses.
extern const SearchRawDataSampleType GetDataSampleClass;

// The package's export list: the names of DataSampleClasses in their order.
DynamicClassExporter export_list();

// The event object of a received envelope that carries a data sample, decoded: a plain
// DataSample on port 255 or for a sensor type without a decoder, else that decoder.
std::unique_ptr<RawDataSample> decode_data_sample(std::shared_ptr<RawProtoBuffGatewayMessage> message);

}  // namespace korrivan::krv3_datasamples
