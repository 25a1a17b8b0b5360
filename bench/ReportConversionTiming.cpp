// How long LibreOffice takes to lay out reports of long components: writes the report of one
// component of 10 points (which also starts the office suite once), one of 299 points, one of
// 1,000, two of 1,000 and twenty of 40, converts each to PDF with `soffice --headless --convert-to
// pdf` and prints the seconds and the pages. A report the office suite cannot convert within the
// time-out is stopped and reported as such.
//
//   ReportConversionTiming [OUTDIR [CASE...]]   (the reports and PDFs are left in OUTDIR)
//
// LibreOffice runs with a profile of its own in OUTDIR, so that an office already open does
// not take the conversion over.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ProgramDirectory.h"
#include "report/ReportExport.h"

namespace {

using namespace plakon;

constexpr int kTimeoutSeconds = 600;

struct Case {
    const char* name;
    int components;
    int points;
};

std::vector<report::ReportComponent> Components(const Case& c) {
    std::vector<report::ReportComponent> components;
    for (int i = 0; i < c.components; ++i) {
        report::ReportComponent component{"三层楼板" + std::to_string(i + 1), {120, 8, 5}, {}};
        for (int j = 0; j < c.points; ++j) {
            component.values.push_back(int16_t(112 + (i * 7 + j * 3) % 23));
        }
        components.push_back(std::move(component));
    }
    return components;
}

std::string Quoted(const std::filesystem::path& p) {
    std::string q = "'";
    for (char ch : p.string()) {
        q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    }
    return q + "'";
}

// The number of pages of a PDF, from pdfinfo when it is there; -1 otherwise.
int Pages(const std::filesystem::path& pdf) {
    const std::string command = "pdfinfo " + Quoted(pdf) + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return -1;
    }
    int pages = -1;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::sscanf(line, "Pages: %d", &pages);
    }
    pclose(pipe);
    return pages;
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path dir = argc > 1
                                          ? std::filesystem::path(argv[1])
                                          : std::filesystem::temp_directory_path() /
                                                ("plakon-conversion-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    if (std::system("command -v soffice >/dev/null 2>&1") != 0) {
        std::cerr << "soffice (LibreOffice) is not installed\n";
        return 2;
    }
    // The first conversion also sets up LibreOffice's profile, and is the slower for it.
    const Case cases[] = {
        {"one-10", 1, 10},     {"one-299", 1, 299},   {"one-1000", 1, 1000},
        {"two-1000", 2, 1000}, {"twenty-40", 20, 40},
    };
    report::ReportParams params;
    params.Accept(report::ReportEntries::Fresh({2014, 3, 5}));
    const std::string profile = "file://" + std::filesystem::absolute(dir / "profile").string();
    std::cout << "case         points   docx ms   convert s   pages\n";
    for (const Case& c : cases) {
        if (argc > 2 && std::find(argv + 2, argv + argc, std::string_view(c.name)) == argv + argc) {
            continue;
        }
        const auto components = Components(c);
        const std::filesystem::path docx = dir / (std::string(c.name) + ".docx");
        const auto start = std::chrono::steady_clock::now();
        auto tally = report::ExportReport(
            {ProgramDirectory() / report::kTemplateFile, docx, "2014年03月05日"}, params,
            components);
        const auto written = std::chrono::steady_clock::now();
        if (!tally) {
            std::cerr << c.name << ": " << tally.ErrorMessage() << "\n";
            return 1;
        }
        const std::filesystem::path pdf = dir / (std::string(c.name) + ".pdf");
        std::filesystem::remove(pdf);
        const std::string command = "timeout " + std::to_string(kTimeoutSeconds) +
                                    " soffice -env:UserInstallation=" + Quoted(profile) +
                                    " --headless --convert-to pdf --outdir " + Quoted(dir) + " " +
                                    Quoted(docx) + " >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        const auto converted = std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli>(written - start).count();
        const double seconds = std::chrono::duration<double>(converted - written).count();
        std::printf("%-12s %6d %9.0f %11.1f", c.name, c.components * c.points, ms, seconds);
        if (status != 0 || !std::filesystem::exists(pdf)) {
            std::printf("   not converted (status %d)\n", status);
        } else {
            std::printf(" %7d\n", Pages(pdf));
        }
        std::fflush(stdout);
    }
    std::cout << "reports and PDFs in " << dir.string() << "\n";
    return 0;
}
