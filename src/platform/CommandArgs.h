#pragma once
#include <initializer_list>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Result.h"

// The arguments of a plakon-cli command as every command takes them:
// - "--help" or "-h" asks for the command's usage and nothing else;
// - each named option takes the next argument as its value and stands at most once; a flag
//   stands alone;
// - any other argument beginning with "-" is refused, and so is an option's value beginning
//   with it, so that a mistyped option never becomes the name of a file written;
// - after a lone "--" every argument is positional, whatever it begins with;
// - the rest are positional, in order.
namespace plakon {

struct CommandArgs {
    std::vector<std::string> positional;
    // The options' values and whether each flag was given, in the order of the names given.
    std::vector<std::optional<std::string>> values;
    std::vector<bool> flags;
    bool help = false;                                // --help or -h before any "--"
    std::vector<std::string> optionNames, flagNames;  // as given to the parser

    // The value of the option `name`, nullopt when it was not given. `name` is one of the
    // options the parser was given; another name is a mistake of the command's own.
    const std::optional<std::string>& Value(std::string_view name) const;
    // Whether the flag `name` (one the parser was given) stands on the line.
    bool Flag(std::string_view name) const;
};

// An error names what was refused, as a sentence to show above the usage.
Result<CommandArgs> ParseCommandArgs(const std::vector<std::string>& args,
                                     std::initializer_list<std::string_view> options,
                                     std::initializer_list<std::string_view> flags = {});

// A command's arguments parsed, or the command answered already: its usage on `out` for
// --help or -h (exit status kExitOk), the reason and the usage on `err` for arguments it does
// not take (kExitUsage).
struct ParsedCommand {
    std::optional<int> exit;  // set when answered: the command's exit status
    CommandArgs args;
};
ParsedCommand ParseCommand(const std::vector<std::string>& args, const char* usage,
                           std::ostream& out, std::ostream& err,
                           std::initializer_list<std::string_view> options = {},
                           std::initializer_list<std::string_view> flags = {});

}  // namespace plakon
