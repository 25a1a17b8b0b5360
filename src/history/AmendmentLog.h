#pragma once
// The amendment log: the table of changes a laboratory hands on, one row per change made to a
// component after it came (downloads, opens and imports bring readings and are not rows).
#include <string>
#include <vector>

#include "history/History.h"

namespace plakon::history {

struct AmendmentRow {
    int component = 0;
    std::string name;
    std::string point;     // the point's number; empty for a change of the whole component
    std::string original;  // the value before the change; empty for an added point
    std::string amended;   // the value after it; empty for a deleted point
    std::string operation; // OperationLabel
    std::string time;
    std::string user;
    std::string reason;
};

std::vector<AmendmentRow> AmendmentLog(const History& history);

// A requirement as a person reads it: "120（+5/-3）".
std::string RequirementText(const Requirement& r);

// The log as CSV text: UTF-8 with its byte order mark, a header line, lines ending in CR LF.
std::string AmendmentLogCsv(const std::vector<AmendmentRow>& rows);

}  // namespace plakon::history
