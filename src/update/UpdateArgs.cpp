#include "update/UpdateArgs.h"

#include <climits>

namespace plakon::update {

int LeadingInt(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) {
            value = static_cast<long long>(INT_MAX) + 1;
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > INT_MAX) {
        value = INT_MAX;
    }
    return static_cast<int>(value);
}

namespace {

// Takes the text up to the next "|" off the front of `rest`, together with the "|".
// Without a "|" the field is empty and `rest` stays as it is.
std::string TakeField(std::string_view& rest) {
    const auto bar = rest.find('|');
    if (bar == std::string_view::npos) {
        return {};
    }
    std::string field(rest.substr(0, bar));
    rest.remove_prefix(bar + 1);
    return field;
}

}  // namespace

UpdateArgs ParseUpdateArgument(std::string_view argument) {
    UpdateArgs args;
    std::string_view rest = argument;
    const std::string program = TakeField(rest);
    const auto bracket = program.find('[');
    if (bracket != std::string::npos && bracket > 0) {
        args.programName = program.substr(0, bracket);
        args.processId = LeadingInt(std::string_view(program).substr(bracket + 1));
    } else {
        args.programName = program;
    }
    args.productCode = TakeField(rest);
    args.version = TakeField(rest);
    args.automatic = LeadingInt(rest) % 2 != 0;
    return args;
}

}  // namespace plakon::update
