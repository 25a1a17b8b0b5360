#include "platform/SerialPort.h"

#include <algorithm>

namespace plakon {

bool IsSupportedBaudRate(int baud) {
    static constexpr int kRates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
    return std::find(std::begin(kRates), std::end(kRates), baud) != std::end(kRates);
}

}  // namespace plakon
