/*
 * Builds the package's export list from the request class names, then the response class names,
 * each in its list's order.
 */
#include "korrivan/krv3_diagnostics/krv3_diagnostics.hpp"

namespace korrivan::krv3_diagnostics {

const DynamicClassExporter& package_exports() {
    // Made once, on the first call; every later call returns the same object.
    static const DynamicClassExporter exports = [] {
        std::vector<std::string> requests;
        std::vector<std::string> responses;
        for (const DiagRequestClass* cls : diagnostics_requests) requests.emplace_back(cls->name);
        for (const DiagResponseClass* cls : diagnostics_responses) responses.emplace_back(cls->name);
        return DynamicClassExporter{requests, responses};
    }();
    return exports;
}

}  // namespace korrivan::krv3_diagnostics
