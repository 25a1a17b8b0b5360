#pragma once
// The reference model of the operation-sequence tests: components as plain values, and what a
// data file holds compared with them.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "datafile/DataFileFormat.h"
#include "model/Component.h"

namespace plakon::test {

struct Slab {
    std::string name;
    int design = 0;
    int positive = 0;
    int negative = 0;
    std::vector<int16_t> values;
    friend bool operator==(const Slab&, const Slab&) = default;
};

inline std::vector<Slab> SlabsOf(const std::vector<Component>& components) {
    std::vector<Slab> slabs;
    for (const Component& c : components) {
        const Requirement r = c.record.GetRequirement();
        slabs.push_back({c.record.Name(), r.design, r.positive, r.negative, c.values});
    }
    return slabs;
}

inline std::vector<Component> ComponentsOf(const std::vector<Slab>& slabs) {
    std::vector<Component> components;
    for (const Slab& s : slabs) {
        Component c;
        c.record.SetName(s.name);
        c.record.SetRequirement({uint16_t(s.design), int16_t(s.positive), int16_t(s.negative)});
        c.values = s.values;
        components.push_back(c);
    }
    return components;
}

inline std::string Describe(const std::vector<Slab>& slabs) {
    std::ostringstream out;
    for (const Slab& s : slabs) {
        out << "[" << s.name << " " << s.design << "/" << s.positive << "/" << s.negative << ":";
        for (int16_t v : s.values)
            out << " " << v;
        out << "]";
    }
    return out.str();
}

// Where a data file differs from the model; empty when it holds exactly the model's components.
inline std::string FileDiffers(const std::filesystem::path& path, const std::vector<Slab>& model) {
    auto file = datafile::ReadDataFile(path);
    if (!file.Ok())
        return path.string() + " cannot be read";
    const std::vector<Slab> found = SlabsOf(file->components);
    if (found == model)
        return {};
    return "holds " + Describe(found) + "\nexpected " + Describe(model);
}

// A number from the environment (a seed to replay, a number of steps), else the fallback.
inline unsigned EnvNumber(const char* name, unsigned fallback) {
    const char* v = std::getenv(name);
    return v && *v ? unsigned(std::strtoul(v, nullptr, 10)) : fallback;
}

}  // namespace plakon::test
