#include "history/AmendmentLog.h"

#include <string_view>

#include "model/Csv.h"

namespace plakon::history {
namespace {

std::string Number(const std::optional<int16_t>& v) {
    return v ? std::to_string(*v) : std::string();
}

}  // namespace

std::string RequirementText(const Requirement& r) {
    const int negative = r.negative < 0 ? -int(r.negative) : int(r.negative);
    return std::to_string(r.design) + "（+" + std::to_string(r.positive) + "/-" +
           std::to_string(negative) + "）";
}

std::vector<AmendmentRow> AmendmentLog(const History& history) {
    std::vector<AmendmentRow> rows;
    for (const Record& r : history.Records()) {
        if (BringsComponent(r.operation)) {
            continue;
        }
        AmendmentRow row;
        row.component = r.component;
        row.name = r.name;
        row.operation = std::string(OperationLabel(r.operation));
        row.time = r.time;
        row.user = r.user;
        row.reason = r.reason;
        switch (r.operation) {
            case Operation::RequirementChanged:
                row.original = RequirementText(r.oldRequirement.value_or(Requirement{}));
                row.amended = RequirementText(r.newRequirement.value_or(Requirement{}));
                break;
            case Operation::Renamed:
                row.original = r.oldName.value_or(std::string());
                row.amended = r.name;
                break;
            default:
                row.point = r.point > 0 ? std::to_string(r.point) : std::string();
                row.original = Number(r.oldValue);
                row.amended = Number(r.newValue);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string AmendmentLogCsv(const std::vector<AmendmentRow>& rows) {
    std::string text =
        "\xEF\xBB\xBF"
        "构件序号,构件名,测点号,原值,新值,修改内容,时间,用户,原因\r\n";
    for (const AmendmentRow& row : rows) {
        text += std::to_string(row.component) + "," + CsvField(row.name, true) + "," + row.point + "," +
                CsvField(row.original, true) + "," + CsvField(row.amended, true) + "," + row.operation + "," +
                CsvField(row.time, true) + "," + CsvField(row.user, true) + "," + CsvField(row.reason, true) +
                "\r\n";
    }
    return text;
}

}  // namespace plakon::history
