#include "cli/Demo.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "datafile/DataFileFormat.h"
#include "platform/ExitStatus.h"
#include "platform/OutputCheck.h"
#include "platform/Utf8.h"

namespace plakon::cli {
namespace {

// A small generator of its own, so the sample is the same file on every machine.
class Sequence {
  public:
    explicit Sequence(uint32_t seed) : state_(seed) {}
    // Uniform in [0, 1).
    double Next() {
        state_ = state_ * 1664525u + 1013904223u;
        return (state_ >> 8) / double(1u << 24);
    }
    // Roughly normal, mean 0 and standard deviation 1 (sum of twelve uniforms).
    double Normal() {
        double sum = 0;
        for (int i = 0; i < 12; ++i) {
            sum += Next();
        }
        return sum - 6.0;
    }

  private:
    uint32_t state_;
};

struct Slab {
    const char* name;
    uint16_t design;
    int points;
    double spread;  // standard deviation of the readings, mm
    double offset;  // how far the slab as poured lies from its design, mm
};

// Floors as an inspector walks them; the thicker slabs are the roofs and the plant room.
constexpr Slab kSlabs[] = {
    {"1层楼板1", 120, 10, 2.0, 1.0},   {"1层楼板2", 120, 10, 2.5, 0.0},
    {"1层楼板3", 120, 8, 2.0, -1.0},   {"2层楼板1", 120, 10, 2.0, 2.0},
    {"2层楼板2", 120, 12, 4.0, -3.0},  {"3层楼板1", 100, 10, 2.0, 0.5},
    {"3层楼板2", 100, 10, 3.5, 4.0},   {"4层楼板1", 130, 9, 2.0, 0.0},
    {"5层楼板1", 150, 10, 2.0, -0.5},  {"屋面板1", 180, 10, 2.5, 1.5},
    {"设备层楼板", 200, 56, 3.0, 0.0}, {"楼梯间平台板", 110, 6, 2.0, -2.0},
};

}  // namespace

std::vector<Component> DemoComponents() {
    Sequence random(20261212);
    std::vector<Component> components;
    for (const Slab& slab : kSlabs) {
        Component c;
        c.record.SetName(slab.name);
        // The usual tolerance of a cast-in-place slab: 8 mm thicker, 5 mm thinner.
        c.record.SetRequirement({slab.design, 8, 5});
        for (int i = 0; i < slab.points; ++i) {
            double value = slab.design + slab.offset + slab.spread * random.Normal();
            c.values.push_back(static_cast<int16_t>(value < 0 ? value - 0.5 : value + 0.5));
        }
        components.push_back(std::move(c));
    }
    // A few points that fail however the slab came out: a thin patch and a thick one.
    components[4].values[3] = static_cast<int16_t>(kSlabs[4].design - 9);
    components[6].values[7] = static_cast<int16_t>(kSlabs[6].design + 11);
    components[10].values[41] = static_cast<int16_t>(kSlabs[10].design - 7);
    return components;
}

int Demo(const std::string& outName, std::ostream& err) {
    const std::filesystem::path outFile = Utf8Path(outName);
    if (auto allowed = CheckOutput(outFile, {}); !allowed) {
        err << allowed.ErrorMessage() << "\n";
        return kExitFailure;
    }
    std::vector<Component> components = DemoComponents();
    auto written = datafile::WriteDataFile(outFile, components, datafile::ReportBlock{},
                                           datafile::DerivedFields::RecomputeAll);
    if (!written) {
        err << "写数据文件失败！"
            << "（" << written.ErrorMessage() << "）\n";
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace plakon::cli
