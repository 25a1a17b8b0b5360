#pragma once
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Result.h"

// A spreadsheet written row by row, top to bottom, sheet after sheet, so that nothing of a
// large export needs to be held at once. The export decides what goes where; a writer only
// knows cells, a few number formats and the red of a value out of tolerance.
namespace plakon::exports {

enum class NumberFormat {
    General,   // integers as they are
    Percent1,  // "0.0%": the value is a fraction, 0.875 reads 87.5%
    Percent2,  // "0.00%"
    Mark,      // a short text centred in its cell: "√", "合格"
    Decimal1,  // "0.0": 104.8
    Shown,     // a number that reads as the cell's text (no quote in it), its value kept
};

struct Cell {
    enum class Kind { Empty, Number, Text };
    Kind kind = Kind::Empty;
    double number = 0;
    const char* text = "";  // UTF-8; must outlive the AddRow call it is passed to
    NumberFormat format = NumberFormat::General;
    bool red = false;  // a value out of tolerance

    static Cell Empty() { return {}; }
    static Cell Number(double v, NumberFormat f = NumberFormat::General, bool red = false) {
        return {Kind::Number, v, "", f, red};
    }
    static Cell Text(const std::string& s, bool red = false) {
        return {Kind::Text, 0, s.c_str(), NumberFormat::General, red};
    }
    static Cell Mark(const std::string& s, bool red = false) {
        return {Kind::Text, 0, s.c_str(), NumberFormat::Mark, red};
    }
    // The number v, shown as `shown` where the spreadsheet's own rounding would show it wrong.
    static Cell Shown(double v, const std::string& shown, bool red = false) {
        return {Kind::Number, v, shown.c_str(), NumberFormat::Shown, red};
    }
};

struct Column {
    std::string_view header;
    double width = 0;  // in widths of the digit 0
};

class WorkbookWriter {
  public:
    virtual ~WorkbookWriter() = default;
    // Starts a sheet: the rows of `above` first, then its header row, bold, frozen with what is
    // above it and repeated on every printed page, its columns as wide as given. The rows added
    // next go below the header.
    virtual Status AddSheet(const std::string& name, std::span<const Column> columns,
                            std::span<const std::vector<Cell>> above = {}) = 0;
    virtual Status AddRow(std::span<const Cell> cells) = 0;
    // Writes the file out. The file is complete only when this succeeds; after a failure
    // anything written under its name is worthless.
    virtual Status Close() = 0;
};

// An .xlsx file through libxlsxwriter in its constant-memory mode: each sheet's rows go to a
// temporary file in tempDir (the output's own folder, so that a full disk shows up where the
// workbook itself is written) and are zipped into `file` on Close.
Result<std::unique_ptr<WorkbookWriter>> CreateXlsxWriter(const std::filesystem::path& file,
                                                         const std::filesystem::path& tempDir);

}  // namespace plakon::exports
