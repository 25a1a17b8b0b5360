#pragma once
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "datafile/WorkingCopy.h"
#include "model/Component.h"

namespace plakon::test {

// A component with a requirement and points; the derived fields are computed when written.
inline Component MakeComponent(const std::string& name, std::vector<int16_t> values,
                               uint16_t design = 100, int16_t positive = 10, int16_t negative = 5) {
    Component c;
    c.record.SetName(name);
    c.record.SetRequirement({design, positive, negative});
    c.record.pointCount = static_cast<uint16_t>(values.size());
    c.values = std::move(values);
    return c;
}

// n points 100, 101, 102, ...
inline Component Points(int n, const std::string& name = "板") {
    std::vector<int16_t> v;
    for (int i = 0; i < n; ++i) {
        v.push_back(int16_t(100 + i % 20));
    }
    return MakeComponent(name, v);
}

inline void WriteWorkingCopy(const std::filesystem::path& path, std::vector<Component> parts) {
    // Both test frameworks that use this report an exception as the test's failure.
    auto written = datafile::WriteDataFile(path, parts, datafile::ReportBlock{},
                                           datafile::DerivedFields::RecomputeAll);
    if (!written) {
        throw std::runtime_error(written.ErrorMessage());
    }
}

}  // namespace plakon::test
