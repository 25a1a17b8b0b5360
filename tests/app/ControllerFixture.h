#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/MainController.h"
#include "app/ScriptedView.h"
#include "datafile/Fixtures.h"
#include "platform/CodePage.h"
#include "support/Bytes.h"
#include "support/TempDir.h"

namespace plakon::test {

// One component of a fixture file: name in UTF-8, requirement, points.
struct Part {
    std::string name;
    uint16_t design = 100;
    int16_t positive = 10;
    int16_t negative = 5;
    std::vector<int16_t> values;
};

// A current-format data file laid out by hand, positions consecutive. Every record's largest
// deviations are set to 77 and -77 so a rewrite that should copy them shows whether it did.
inline ByteWriter MakeDataFile(const std::vector<Part>& parts) {
    std::vector<FixtureRecord> records;
    std::vector<int16_t> area;
    int32_t position = 0;
    for (const Part& p : parts) {
        records.push_back(
            {ToGbk(p.name), uint16_t(p.values.size()), p.design, position, p.positive, p.negative});
        area.insert(area.end(), p.values.begin(), p.values.end());
        position += 2 * int32_t(p.values.size());
    }
    ByteWriter w = MakeCurrentFile(records, area);
    for (size_t i = 0; i < parts.size(); ++i) {
        w.I16(1024 + 96 * i + 64, 77).I16(1024 + 96 * i + 66, -77);
    }
    return w;
}

// Byte access into a data file of the current format.
struct FileView {
    std::vector<unsigned char> b;
    int32_t Count() const { return GetI32(b, 5); }
    size_t Record(int i) const { return 1024 + 96 * size_t(i); }
    int16_t Field16(int i, size_t offset) const { return GetI16(b, Record(i) + offset); }
    int32_t Position(int i) const { return GetI32(b, Record(i) + 52); }
    uint16_t Points(int i) const { return GetU16(b, Record(i) + 46); }
    uint16_t Design(int i) const { return GetU16(b, Record(i) + 50); }
    float PassRate(int i) const { return GetF32(b, Record(i) + 68); }
    std::string Name(int i) const {
        return FromGbk(std::string(reinterpret_cast<const char*>(&b[Record(i)])));
    }
    std::vector<int16_t> Values(int i) const {
        std::vector<int16_t> v;
        size_t at = 1024 + 96 * size_t(Count()) + size_t(Position(i));
        for (int j = 0; j < Points(i); ++j)
            v.push_back(GetI16(b, at + 2 * j));
        return v;
    }
};

// A controller on a scripted window, initialised in a fresh program folder.
class ControllerTest : public ::testing::Test {
  protected:
    TempDir dir;
    ProgramFiles files = ProgramFiles::InOneFolder(dir.Path());
    ScriptedView view;
    app::MainController c{view, files};

    void SetUp() override { c.Initialise(); }

    std::filesystem::path Write(const std::string& name, const ByteWriter& w) {
        WriteAll(dir / name, w.Bytes());
        return dir / name;
    }
    void Open(const std::filesystem::path& path) {
        view.fileAnswers.push_back(path.string());
        c.OpenDataFile();
    }
    FileView Working() const { return {ReadAll(files.WorkingCopy())}; }
    FileView File(const std::filesystem::path& p) const { return {ReadAll(p)}; }
    std::string Field(app::Field id) const { return view.FieldText(id); }

    // Three components: A (4 points, 50.0%), 楼板二 (3 points, all pass), C (old negative
    // deviation stored as -5, 80.0%).
    std::filesystem::path OpenThree(const std::string& name = "three.TKD") {
        auto path = Write(name, MakeDataFile({
                                    {"A", 100, 10, 5, {100, 101, 94, 120}},
                                    {"楼板二", 100, 5, 4, {100, 102, 100}},
                                    {"C", 200, 10, -5, {200, 190, 210, 195, 205}},
                                }));
        Open(path);
        return path;
    }
};

}  // namespace plakon::test
