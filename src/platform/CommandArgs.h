#pragma once
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The arguments of a plakon-cli command as its commands take them: each named option takes
// the next argument as its value and stands at most once, any other argument beginning with
// "--" is a usage error, and the rest are positional, in order.
namespace plakon {

struct CommandArgs {
    std::vector<std::string> positional;
    // The options' values, in the order of the names given to ParseCommandArgs.
    std::vector<std::optional<std::string>> values;
};

// nullopt on a usage error: an unknown option, one given twice, or one without its value.
inline std::optional<CommandArgs> ParseCommandArgs(const std::vector<std::string>& args,
                                                   std::initializer_list<std::string_view> names) {
    CommandArgs parsed;
    parsed.values.resize(names.size());
    for (size_t i = 0; i < args.size(); ++i) {
        size_t option = 0;
        for (std::string_view name : names) {
            if (args[i] == name) {
                break;
            }
            ++option;
        }
        if (option < names.size()) {
            if (i + 1 >= args.size() || parsed.values[option]) {
                return std::nullopt;
            }
            parsed.values[option] = args[++i];
        } else if (args[i].starts_with("--")) {
            return std::nullopt;
        } else {
            parsed.positional.push_back(args[i]);
        }
    }
    return parsed;
}

}  // namespace plakon
