/*
 * Parses a command's argument list against the option and flag names the command gives. A first
 * pass looks only for a help request. A second pass sorts each argument into an option value, a
 * flag, a positional argument or an error. ParseCommand wraps the parse so that help and errors
 * are already answered on the given streams. Value and Flag look names up in the name lists stored
 * with the result.
 */
#include "platform/CommandArgs.h"

#include <cassert>
#include <ostream>

#include "platform/ExitStatus.h"

namespace plakon {
namespace {

// The position of `arg` among `names`; names.size() when it is none of them.
size_t IndexOf(std::string_view arg, std::initializer_list<std::string_view> names) {
    // The loop stops at the first match, so a name listed twice resolves to its first position.
    size_t i = 0;
    for (std::string_view name : names) {
        if (arg == name) {
            break;
        }
        ++i;
    }
    return i;
}

bool IsHelp(std::string_view arg) {
    return arg == "--help" || arg == "-h";
}

}  // namespace

Result<CommandArgs> ParseCommandArgs(const std::vector<std::string>& args,
                                     std::initializer_list<std::string_view> options,
                                     std::initializer_list<std::string_view> flags) {
    CommandArgs parsed;
    parsed.values.resize(options.size());
    parsed.flags.resize(flags.size());
    parsed.optionNames.assign(options.begin(), options.end());
    parsed.flagNames.assign(flags.begin(), flags.end());
    // A request for the usage is answered whatever else the line holds.
    for (const std::string& arg : args) {
        // A "-h" after "--" is a positional argument, not a help request.
        if (arg == "--") {
            break;
        }
        // Help is checked before any other argument, so "-h --bogus" prints the usage rather than
        // an error.
        if (IsHelp(arg)) {
            parsed.help = true;
            return parsed;
        }
    }
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            // Everything after the first "--" is taken as positional, a later "--" included.
            parsed.positional.insert(parsed.positional.end(), args.begin() + long(i) + 1,
                                     args.end());
            break;
        }
        // Options are tried before flags, so a name in both lists is always parsed as an option.
        if (const size_t option = IndexOf(arg, options); option < options.size()) {
            if (parsed.values[option]) {
                return Error{"选项 " + arg + " 只能给一次"};
            }
            if (i + 1 >= args.size()) {
                return Error{"选项 " + arg + " 缺少值"};
            }
            // The pre-increment consumes the value, so the loop does not see it again as an
            // argument.
            const std::string& value = args[++i];
            // This refuses a lone "-" and negative numbers as values too.
            if (value.starts_with("-")) {
                return Error{"选项 " + arg + " 的值不能以“-”开头：" + value +
                             "（以“-”开头的文件名可写作 ./" + value + "）"};
            }
            parsed.values[option] = value;
        } else if (const size_t flag = IndexOf(arg, flags); flag < flags.size()) {
            if (parsed.flags[flag]) {
                return Error{"选项 " + arg + " 只能给一次"};
            }
            parsed.flags[flag] = true;
        } else if (arg.starts_with("-")) {
            return Error{"无法识别的选项：" + arg + "（以“-”开头的文件名请写在“--”之后）"};
        } else {
            parsed.positional.push_back(arg);
        }
    }
    return parsed;
}

// This is a linear search over optionNames. Bounding it by both vectors keeps it within range even
// if they differ in length.
const std::optional<std::string>& CommandArgs::Value(std::string_view name) const {
    // It is static, so the reference returned for an unknown name stays valid after the call.
    static const std::optional<std::string> kNotGiven;
    for (size_t i = 0; i < optionNames.size() && i < values.size(); ++i) {
        if (optionNames[i] == name) {
            return values[i];
        }
    }
    // With NDEBUG the assert does nothing, and an unknown name reads as not given.
    assert(!"an option the command did not ask for");
    return kNotGiven;
}

bool CommandArgs::Flag(std::string_view name) const {
    for (size_t i = 0; i < flagNames.size() && i < flags.size(); ++i) {
        if (flagNames[i] == name) {
            return flags[i];
        }
    }
    assert(!"a flag the command did not ask for");
    return false;
}

ParsedCommand ParseCommand(const std::vector<std::string>& args, const char* usage,
                           std::ostream& out, std::ostream& err,
                           std::initializer_list<std::string_view> options,
                           std::initializer_list<std::string_view> flags) {
    auto parsed = ParseCommandArgs(args, options, flags);
    if (!parsed) {
        err << parsed.ErrorMessage() << "\n" << usage;
        return {kExitUsage, {}};
    }
    if (parsed->help) {
        out << usage;
        return {kExitOk, {}};
    }
    // An empty exit tells the caller to go on and run the command with these arguments.
    return {std::nullopt, std::move(*parsed)};
}

}  // namespace plakon
