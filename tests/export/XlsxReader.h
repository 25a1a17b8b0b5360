#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Reads back what a workbook holds, through its XML parts: each sheet's cells with their
// values and the formats that matter to a reader of the table.
namespace plakon::test {

struct ReadCell {
    enum class Kind { Missing, Number, Text } kind = Kind::Missing;
    double number = 0;
    std::string text;
    bool bold = false;
    bool red = false;
    bool centred = false;
    std::string numberFormat = "General";
};

struct ReadSheet {
    std::string name;
    std::vector<std::vector<ReadCell>> rows;  // rows[0] is the sheet's first row
    bool firstRowFrozen = false;
    int frozenRows = 0;          // rows frozen at the top, none on columns
    std::vector<double> widths;  // per column from A; 0 where none is set

    // The cell at (row, column), 0-based; Missing when there is none.
    const ReadCell& At(size_t row, size_t column) const;
};

// The table of a sheet: its header row, the last frozen one, as row 0, and the rows below it;
// what stands above the header is left out.
ReadSheet TableOf(const ReadSheet& sheet);

// nullopt when the file is no workbook this reader understands.
std::optional<std::vector<ReadSheet>> ReadWorkbook(const std::filesystem::path& file);

}  // namespace plakon::test
