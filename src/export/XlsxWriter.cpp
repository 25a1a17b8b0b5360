// The workbook writer over libxlsxwriter.
#include <xlsxwriter.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <string_view>
#include <vector>

#include "export/WorkbookWriter.h"
#include "platform/BinaryFile.h"
#include "platform/ErrorReason.h"
#include "platform/Utf8.h"

namespace plakon::exports {
namespace {

// The font colour of a value out of tolerance.
constexpr lxw_color_t kRed = 0xFF0000;
// The paper the pages are laid out on.
constexpr uint8_t kA4 = 9;

// How many times `token` occurs in one part of a zip file, and whether the part ends with
// `last`; read in pieces, so a part of any size takes a piece's memory.
struct PartScan {
    bool read = false;
    int64_t count = 0;
    bool endsRight = false;
};
PartScan ScanPart(zip_t* zip, const std::string& name, std::string_view token,
                  std::string_view last) {
    PartScan scan;
    zip_file_t* part = zip_fopen(zip, name.c_str(), 0);
    if (!part) {
        return scan;
    }
    std::vector<char> piece(1 << 16);
    // The end of what was read so far: a token may begin in it, and the part's end is there.
    std::string tail;
    const size_t keep = std::max(token.size() - 1, last.size());
    zip_int64_t n = 0;
    while ((n = zip_fread(part, piece.data(), piece.size())) > 0) {
        std::string window = tail;
        window.append(piece.data(), size_t(n));
        // Tokens that end within the old tail were counted with the piece before.
        const size_t from = tail.size() >= token.size() ? tail.size() - token.size() + 1 : 0;
        for (size_t at = window.find(token, from); at != std::string::npos;
             at = window.find(token, at + token.size())) {
            ++scan.count;
        }
        tail = window.substr(window.size() - std::min(window.size(), keep));
    }
    scan.endsRight = tail.size() >= last.size() && tail.ends_with(last);
    scan.read = n == 0;
    if (zip_fclose(part) != 0) {
        scan.read = false;  // the part's checksum is wrong
    }
    return scan;
}

class XlsxWriter final : public WorkbookWriter {
  public:
    XlsxWriter(std::filesystem::path file, lxw_workbook* book)
        : file_(std::move(file)), book_(book) {
        header_ = workbook_add_format(book_);
        format_set_bold(header_);
        format_set_align(header_, LXW_ALIGN_CENTER);
        for (int f = 0; f < kFormats; ++f) {
            for (int red = 0; red < 2; ++red) {
                lxw_format* format = nullptr;
                if (f != 0 || red) {
                    format = workbook_add_format(book_);
                    if (f == int(NumberFormat::Percent1)) {
                        format_set_num_format(format, "0.0%");
                    } else if (f == int(NumberFormat::Percent2)) {
                        format_set_num_format(format, "0.00%");
                    } else if (f == int(NumberFormat::Mark)) {
                        format_set_align(format, LXW_ALIGN_CENTER);
                    } else if (f == int(NumberFormat::Decimal1)) {
                        format_set_num_format(format, "0.0");
                    }
                    if (red) {
                        format_set_font_color(format, kRed);
                    }
                }
                formats_[size_t(f * 2 + red)] = format;
            }
        }
    }
    ~XlsxWriter() override {
        if (book_) {
            // Never closed: the file is given up, but the workbook's memory and temporary
            // files go all the same.
            workbook_close(book_);
        }
    }

    Status AddSheet(const std::string& name, std::span<const Column> columns,
                    std::span<const std::vector<Cell>> above) override {
        if (!book_) {
            return Error{"workbook closed"};
        }
        errno = 0;
        sheet_ = workbook_add_worksheet(book_, name.c_str());
        if (!sheet_) {
            // Its temporary file could not be made, or memory ran out.
            return Fail(LXW_ERROR_CREATING_TMPFILE);
        }
        // Constant-memory sheets are written top to bottom: the rows above, then the header.
        row_ = 0;
        rows_.push_back(0);
        for (const std::vector<Cell>& cells : above) {
            if (auto s = WriteRow(cells); !s) {
                return s;
            }
        }
        const lxw_row_t header = row_;
        for (size_t c = 0; c < columns.size(); ++c) {
            const auto col = lxw_col_t(c);
            if (auto e = worksheet_set_column(sheet_, col, col, columns[c].width, nullptr)) {
                return Fail(e);
            }
            const std::string text(columns[c].header);
            if (auto e = worksheet_write_string(sheet_, header, col, text.c_str(), header_)) {
                return Fail(e);
            }
        }
        worksheet_freeze_panes(sheet_, header + 1, 0);
        // Printed as a table made by hand: across the page, as wide as it, the header on every
        // page, the grid drawn.
        worksheet_set_landscape(sheet_);
        worksheet_set_paper(sheet_, kA4);
        worksheet_fit_to_pages(sheet_, 1, 0);
        worksheet_repeat_rows(sheet_, header, header);
        worksheet_gridlines(sheet_, LXW_SHOW_ALL_GRIDLINES);
        ++row_;
        ++rows_.back();
        return {};
    }

    Status AddRow(std::span<const Cell> cells) override {
        if (!sheet_) {
            return Error{"no sheet"};
        }
        return WriteRow(cells);
    }

    Status Close() override {
        if (!book_) {
            return Error{"workbook closed"};
        }
        errno = 0;
        const lxw_error e = workbook_close(book_);
        book_ = nullptr;
        sheet_ = nullptr;
        if (e) {
            return Fail(e);
        }
        return Verify();
    }

  private:
    Status WriteRow(std::span<const Cell> cells) {
        bool written = false;  // a row of empty cells is no row in the file
        for (size_t c = 0; c < cells.size(); ++c) {
            const Cell& cell = cells[c];
            lxw_format* format = cell.format == NumberFormat::Shown
                                     ? ShownFormat(cell.text, cell.red)
                                     : formats_[size_t(int(cell.format) * 2 + (cell.red ? 1 : 0))];
            lxw_error e = LXW_NO_ERROR;
            if (cell.kind == Cell::Kind::Number) {
                e = worksheet_write_number(sheet_, row_, lxw_col_t(c), cell.number, format);
            } else if (cell.kind == Cell::Kind::Text) {
                e = worksheet_write_string(sheet_, row_, lxw_col_t(c), cell.text, format);
            }
            if (e) {
                return Fail(e);
            }
            written = written || cell.kind != Cell::Kind::Empty;
        }
        ++row_;
        rows_.back() += written;
        return {};
    }

    // The number format that shows `text` whatever the number: the text in quotes. One per
    // text and colour, made when first asked for (the library keeps it to the end).
    lxw_format* ShownFormat(const std::string& text, bool red) {
        lxw_format*& format = shown_[{text, red}];
        if (!format) {
            format = workbook_add_format(book_);
            format_set_num_format(format, ("\"" + text + "\"").c_str());
            if (red) {
                format_set_font_color(format, kRed);
            }
        }
        return format;
    }

    // The library writes each sheet's rows into a temporary file without looking at whether
    // the writes succeed, so a disk that fills up there would give a workbook with rows cut
    // off that is reported as complete. Every sheet of the written file is read back once:
    // it must hold each row written, whole, and its end.
    Status Verify() const {
        int error = 0;
        // libzip takes names in UTF-8 on every system.
        zip_t* zip = zip_open(PathToUtf8(file_).c_str(), ZIP_RDONLY, &error);
        if (!zip) {
            return Error{PathToUtf8(file_) + ": " + "工作簿写入不完整"};
        }
        bool whole = true;
        for (size_t i = 0; whole && i < rows_.size(); ++i) {
            const std::string part = "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml";
            const PartScan scan = ScanPart(zip, part, "</row>", "</worksheet>");
            whole = scan.read && scan.count == int64_t(rows_[i]) && scan.endsRight;
        }
        zip_discard(zip);
        if (!whole) {
            return Error{PathToUtf8(file_) + "：工作簿写入不完整（磁盘已满？）"};
        }
        return {};
    }

    // The system's reason when a file operation failed (a full disk), else the library's.
    Error Fail(lxw_error e) const {
        const int err = errno;
        if (err != 0) {
            return Error{ErrorAt(file_, err)};
        }
        return Error{PathToUtf8(file_) + "：" + "无法写入工作簿（错误号 " +
                     std::to_string(static_cast<int>(e)) + "）"};
    }

    std::filesystem::path file_;
    lxw_workbook* book_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
    lxw_row_t row_ = 0;
    std::vector<lxw_row_t> rows_;  // rows with a cell on each sheet, the header included
    lxw_format* header_ = nullptr;
    static constexpr int kFormats = int(NumberFormat::Shown);  // the fixed ones
    std::array<lxw_format*, 2 * kFormats> formats_{};          // by NumberFormat, then red
    std::map<std::pair<std::string, bool>, lxw_format*> shown_;
};

}  // namespace

Result<std::unique_ptr<WorkbookWriter>> CreateXlsxWriter(const std::filesystem::path& file,
                                                         const std::filesystem::path& tempDir) {
    // libxlsxwriter opens its files by narrow names: on Windows those are read in the ANSI
    // code page, so a UTF-8 name there would name another file.
    const std::optional<std::string> name = NarrowPathForLibraries(file);
    std::optional<std::string> dir =
        tempDir.empty() ? std::string() : NarrowPathForLibraries(tempDir);
    if (!name || !dir) {
        // A character the code page lacks, on a volume that keeps no short names.
        return Error{
            PathToUtf8(name ? tempDir : file) +
            "：名称中有本机系统代码页没有的字符，工作簿无法写在这里，请换一个文件名或文件夹。"};
    }
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = dir->empty() ? nullptr : dir->data();
    // No zip64 records: a full sheet is a few hundred megabytes of XML, far below the 4 GB
    // that would need them, and some readers stumble over them.
    options.use_zip64 = LXW_FALSE;
    errno = 0;
    lxw_workbook* book = workbook_new_opt(name->c_str(), &options);
    if (!book) {
        const int err = errno;
        return Error{ErrorAt(file, err ? err : ENOMEM)};
    }
    return std::unique_ptr<WorkbookWriter>(new XlsxWriter(file, book));
}

}  // namespace plakon::exports
