#pragma once
#include <string>
#include <string_view>

namespace plakon {

// A field of a CSV line: quoted when it holds a separator, a quote or a line break. A text that
// a spreadsheet would take for a formula (=, +, -, @, a tab or a carriage return first) is kept
// a text by a leading apostrophe; with wholeNumbersAsValues, a whole number such as "-5" stays
// as it is, a value rather than a formula.
inline std::string CsvField(std::string_view text, bool wholeNumbersAsValues = false) {
    const auto wholeNumber = [&] {
        const std::string_view digits = text.substr(text[0] == '-' ? 1 : 0);
        return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    };
    std::string field;
    if (!text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos &&
        !(wholeNumbersAsValues && wholeNumber())) {
        field = "'";
    }
    field.append(text);
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        return field;
    }
    std::string quoted = "\"";
    for (char ch : field) {
        quoted += ch;
        if (ch == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

}  // namespace plakon
