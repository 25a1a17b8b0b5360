#pragma once
#include <iosfwd>
#include <string>
#include <vector>

#include "model/Component.h"

namespace plakon::cli {

// A realistic sample of a day's measurements: a dozen floor slabs of 100 to 200 mm named as
// inspectors name them, readings spread around each design value, a few outside the
// tolerance, one slab of more than 40 points. The same on every run.
std::vector<Component> DemoComponents();

// `demo OUT`: writes the sample as a data file.
int Demo(const std::string& outFile, std::ostream& err);

}  // namespace plakon::cli
