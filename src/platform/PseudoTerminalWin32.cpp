// Windows has no pseudo-terminals: a serial device is played there through a pair of virtual
// ports that a driver provides, which this program does not install. Every operation says so.
#include "platform/PseudoTerminal.h"

namespace plakon {

PseudoTerminal::~PseudoTerminal() = default;

bool PseudoTerminal::Open(std::string* error) {
    if (error) {
        *error = "Windows 没有伪终端，串口仪器模拟器只能在 Linux 上运行";
    }
    return false;
}

long PseudoTerminal::Receive(unsigned char*, size_t, int) {
    return -1;
}

bool PseudoTerminal::Send(const unsigned char*, size_t, const std::atomic<bool>&) {
    return false;
}

void PseudoTerminal::Wake() {}

void PseudoTerminal::HangUp() {}

bool PseudoTerminal::Settings(LineSettings*) const {
    return false;
}

}  // namespace plakon
