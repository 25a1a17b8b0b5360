/*
 * Checks the history kept beside a data file: one line per record, each record carrying the hash
 * of the record before it and the hash of the data file its change produced. Session saves the way
 * the program does. It edits its own component list, builds matching records, appends them, and
 * only then writes the file. The tests can then read the history back, verify it against the file,
 * replay it into components and compare the two. Other tests damage the history or the file in
 * chosen ways and check which verdict and record the checks name, how malformed or oversized input
 * is refused, how a torn last line is handled, and how records are stamped.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <random>

#include "datafile/DataFileFormat.h"
#include "history/AmendmentLog.h"
#include "history/History.h"
#include "platform/BinaryFile.h"
#include "support/TempDir.h"

namespace plakon::history {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using test::TempDir;

// Binary mode keeps every byte, CR and LF included, so hashes and counts of '\n' see the file
// exactly as stored.
std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// trunc drops whatever longer content was there, so the file holds exactly the given text.
void WriteText(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// The default requirement {120, 5, 3} is the one the amendment log later prints as 120（+5/-3）.
Component MakeComponent(const std::string& name, std::vector<int16_t> values,
                        Requirement r = {120, 5, 3}) {
    Component c;
    c.record.SetName(name);
    c.record.SetRequirement(r);
    c.values = std::move(values);
    return c;
}

// A data file and its history changed as the program changes them: the records of a change
// are written and flushed first, then the file is replaced by its new content (written aside
// first, so that the hash the records carry is the one of the file that follows them).
struct Session {
    TempDir dir;
    // A name with CJK characters and a space; every Session's data file and history path are built
    // from it.
    fs::path data = dir / "楼板 测厚.TKD";
    fs::path path = HistoryPathFor(data);
    std::vector<Component> components;
    History history;

    // Goes through the real data file writer, with derived fields recomputed, into a scratch file.
    // The hash put in records is then of exactly the bytes Commit later writes to the data file.
    std::string Encode() {
        const fs::path scratch = dir / "scratch.TKD";
        auto written = datafile::WriteDataFile(scratch, components, datafile::ReportBlock{},
                                               datafile::DerivedFields::RecomputeAll);
        EXPECT_TRUE(written) << written.ErrorMessage();
        return ReadText(scratch);
    }
    // Component and point are 1-based. Component 0 means none, and the name is then left empty for
    // the caller to fill, as the import step does. The fixed time and user make record lines
    // comparable across runs.
    Record Make(Operation op, int component, int point = 0) {
        Record r;
        r.operation = op;
        r.time = "2026-12-13T20:05:07+08:00";
        r.user = "质检员";
        r.component = component;
        r.point = point;
        r.name = component > 0 ? components[component - 1].record.Name() : "";
        return r;
    }
    // Records the change, and with saveFile, puts the file after it in place.
    void Commit(std::vector<Record> records, bool saveFile = true) {
        // Encoded once, so every record of one change carries the hash of the same file: the one
        // the change produces.
        const std::string bytes = Encode();
        for (Record& r : records) {
            r.fileHash = Sha256Hex(bytes);
        }
        // The append comes before the file is written. Stopping between the two (saveFile false)
        // leaves the history one change ahead of the file.
        auto appended = history.Append(path, records);
        ASSERT_TRUE(appended) << appended.ErrorMessage();
        if (saveFile) {
            WriteText(data, bytes);
        }
    }
    // Each brought component becomes one Download record, numbered by its place after the
    // components already held. The record carries the full requirement and points so that replay
    // can rebuild the component.
    void Download(std::vector<Component> brought) {
        std::vector<Record> records;
        for (Component& c : brought) {
            components.push_back(c);
            Record r = Make(Operation::Download, int(components.size()));
            r.requirement = c.record.GetRequirement();
            r.values = c.values;
            records.push_back(r);
        }
        // Only the first record of the batch carries the hash of what the instrument sent.
        records.front().rawHash = Sha256Hex("raw instrument records");
        Commit(records);
    }
    void ChangePoint(int c, int p, int16_t v, std::string reason = {}) {
        Record r = Make(Operation::PointChanged, c, p);
        // Read before the point is overwritten. Replay compares oldValue with its own state and
        // refuses a record that does not fit.
        r.oldValue = components[c - 1].values[p - 1];
        r.newValue = v;
        r.reason = std::move(reason);
        components[c - 1].values[p - 1] = v;
        Commit({r});
    }
    void AddPoint(int c, int p, int16_t v) {
        Record r = Make(Operation::PointAdded, c, p);
        r.newValue = v;
        auto& values = components[c - 1].values;
        // Inserting at p - 1 makes the new point number p and moves later points up. p may be one
        // past the last point, which appends.
        values.insert(values.begin() + (p - 1), v);
        Commit({r});
    }
    void DeletePoint(int c, int p) {
        Record r = Make(Operation::PointDeleted, c, p);
        auto& values = components[c - 1].values;
        // Taken before the erase, while point p is still there.
        r.oldValue = values[p - 1];
        values.erase(values.begin() + (p - 1));
        Commit({r});
    }
    void ChangeRequirement(int c, Requirement to) {
        Record r = Make(Operation::RequirementChanged, c);
        r.oldRequirement = components[c - 1].record.GetRequirement();
        r.newRequirement = to;
        components[c - 1].record.SetRequirement(to);
        Commit({r});
    }
    void Rename(int c, const std::string& to) {
        Record r = Make(Operation::Renamed, c);
        r.oldName = components[c - 1].record.Name();
        components[c - 1].record.SetName(to);
        // Make filled in the old name; it is set again here so that name holds the new name and
        // oldName the old one.
        r.name = components[c - 1].record.Name();
        Commit({r});
    }

    // The history read again from its file agrees with the file on the disk in every way.
    void ExpectAgrees() {
        // The history is read from disk rather than taken from memory, so what is checked is what
        // was written.
        auto read = History::Read(path);
        ASSERT_TRUE(read) << read.ErrorMessage();
        const std::string bytes = ReadText(data);
        const Verdict v = Verify(*read, bytes);
        EXPECT_EQ(v.state, Verdict::State::Intact) << v.message;
        auto replayed = Replay(*read);
        ASSERT_TRUE(replayed) << replayed.ErrorMessage();
        auto file = datafile::ReadDataFile(data);
        ASSERT_TRUE(file);
        // nullopt only when the replayed components equal the file's in every respect compared.
        EXPECT_EQ(FirstDifference(*replayed, file->components), std::nullopt);
    }
};

TEST(History, RecordsRoundTripThroughTheFile) {
    Session s;
    s.Download({MakeComponent("一层 楼板", {118, 121, 125}), MakeComponent("B-2", {99, 100})});
    s.ChangePoint(1, 2, 123, "读数被手挡住，复测");
    s.AddPoint(2, 3, 101);
    s.DeletePoint(2, 1);
    s.ChangeRequirement(1, {150, 8, 5});
    s.Rename(2, "二层\"顶板\",东");
    s.components.push_back(MakeComponent("复制", {7}));
    // Made after the push_back, because Make reads the name from components[2].
    Record saved = s.Make(Operation::SavedSelected, 3);
    saved.requirement = {120, 5, 3};
    saved.values = {7};
    // origin ties this save to a record of another history.
    saved.origin = Sha256Hex("an earlier history's last record");
    s.Commit({saved});

    auto read = History::Read(s.path);
    ASSERT_TRUE(read) << read.ErrorMessage();
    ASSERT_EQ(read->Records().size(), s.history.Records().size());
    EXPECT_EQ(read->Hashes(), s.history.Hashes());
    const std::string text = ReadText(s.path);
    // Eight records, one line each: two downloads, five edits and the save.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8);
    for (size_t i = 0; i < read->Records().size(); ++i) {
        const Record& a = read->Records()[i];
        const Record& b = s.history.Records()[i];
        EXPECT_EQ(History::Line(a), History::Line(b)) << "record " << i + 1;
        // The chain: the first record's previous hash is empty, and every other record's is the
        // hash of the record before it.
        EXPECT_EQ(a.previous, i == 0 ? "" : read->Hashes()[i - 1]);
    }
    const Record& first = read->Records()[0];
    EXPECT_EQ(first.rawHash, Sha256Hex("raw instrument records"));
    EXPECT_EQ(first.values, (std::vector<int16_t>{118, 121, 125}));
    // Index 2 is the point change, the first record after the two downloads; index 6 is the
    // rename.
    EXPECT_EQ(read->Records()[2].reason, "读数被手挡住，复测");
    EXPECT_EQ(read->Records()[6].oldName, "B-2");
    s.ExpectAgrees();

    // The original readings stay known through the changes: point 2 of the first component was
    // read as 121; the point added to the second was never read.
    auto replayed = Replay(*read);
    ASSERT_TRUE(replayed);
    EXPECT_EQ((*replayed)[0].values, (std::vector<int16_t>{118, 123, 125}));
    EXPECT_EQ((*replayed)[0].original[1], std::optional<int16_t>(121));
    // Component 2 went from {99, 100} to {99, 100, 101} with the added point, then to {100, 101}
    // after point 1 was deleted. 100 was read by the instrument and 101 never was.
    EXPECT_EQ((*replayed)[1].original, (std::vector<std::optional<int16_t>>{100, std::nullopt}));

    // The amendment log: one row per change, downloads and saves left out; fields that hold a
    // separator or a quote are quoted.
    const std::string csv = AmendmentLogCsv(AmendmentLog(*read));
    EXPECT_THAT(csv, HasSubstr("1,一层 楼板,2,121,123,修改测点,2026-12-13T20:05:07+08:00,质检员,"
                               "读数被手挡住，复测\r\n"));
    EXPECT_THAT(csv, HasSubstr("2,B-2,3,,101,增加测点,"));
    // A requirement change has no point, so its point field is empty. {150, 8, 5} prints as
    // 150（+8/-5）.
    EXPECT_THAT(csv, HasSubstr("1,一层 楼板,,120（+5/-3）,150（+8/-5）,修改设计要求,"));
    // The new name holds quotes and a comma, so it is quoted with each quote doubled; it follows
    // the old name B-2.
    EXPECT_THAT(csv, HasSubstr(",B-2,\"二层\"\"顶板\"\",东\",重命名,"));
    // Eight records, less two downloads and one save, leave five rows ending in \r\n. Six line
    // breaks mean one more line besides those rows.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 6);
}

// What becomes of a history and its file, and what the checks make of it.
struct ChainCase {
    const char* what;
    // Runs after the five standard records are in place, and may change the history, the data file
    // or both.
    std::function<void(Session&)> damage;
    // The verdict Verify must give after the damage.
    Verdict::State state;
    size_t record;           // the record the verdict names
    bool replayAgrees;       // the replayed components are the file's
};

// Splits at each '\n' and drops any text after the last one. A torn final line is therefore not
// written back by EditLines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// Every line gets its '\n', the last one included, as in the history file itself.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) {
        text += l + "\n";
    }
    return text;
}

// Record n of the history is line n - 1 for the edit.
void EditLines(Session& s, const std::function<void(std::vector<std::string>&)>& edit) {
    auto lines = Lines(ReadText(s.path));
    edit(lines);
    WriteText(s.path, Joined(lines));
}

// ASSERT_NE returns only from Replace, leaving the line unchanged; the recorded failure still
// fails the case.
void Replace(std::string& line, const std::string& from, const std::string& to) {
    const size_t at = line.find(from);
    ASSERT_NE(at, std::string::npos) << from << " in " << line;
    line.replace(at, from.size(), to);
}

TEST(History, ChecksFindTheFirstRecordThatDoesNotMatch) {
    // Records: 1-2 the download of two components, 3 point 1 of component 1 118 → 119,
    // 4 point 2 of component 2 100 → 104, 5 rename of component 1.
    const ChainCase cases[] = {
        {"untouched", [](Session&) {}, Verdict::State::Intact, 0, true},
        {"a value edited in a middle record",
         [](Session& s) { EditLines(s, [](auto& l) { Replace(l[2], "\"new\":119", "\"new\":120"); }); },
         Verdict::State::RecordMismatch, 4, false},
        {"a middle record removed",
         [](Session& s) { EditLines(s, [](auto& l) { l.erase(l.begin() + 2); }); },
         Verdict::State::RecordMismatch, 3, false},
        {"the first record removed",
         [](Session& s) { EditLines(s, [](auto& l) { l.erase(l.begin()); }); },
         Verdict::State::RecordMismatch, 1, false},
        {"two records swapped",
         [](Session& s) { EditLines(s, [](auto& l) { std::swap(l[2], l[3]); }); },
         Verdict::State::RecordMismatch, 3, true},
        {"the last record removed",
         [](Session& s) { EditLines(s, [](auto& l) { l.pop_back(); }); },
         Verdict::State::ChangedOutside, 4, false},
        // The chain and the file hash hold, but the records no longer make the file.
        {"the last record's old name edited",
         [](Session& s) {
             // A change to the last record is checked by no later record's previous hash, and its
             // file hash still matches, so the verdict stays Intact. Replay, however, meets
             // component 1 named A where the record says C, and no longer agrees.
             EditLines(s, [](auto& l) { Replace(l[4], "\"old\":\"A\"", "\"old\":\"C\""); });
         },
         Verdict::State::Intact, 0, false},
        {"the data file changed by another program",
         [](Session& s) {
             // Flipping the low bit of the last byte changes the file's hash, so the last record,
             // record 5, no longer describes the file.
             std::string bytes = ReadText(s.data);
             bytes.back() ^= 1;
             WriteText(s.data, bytes);
         },
         Verdict::State::ChangedOutside, 5, false},
        {"a crash after the record, before the file",
         [](Session& s) {
             // Record 6 deletes component 2's first point, 99. Its file hash is of the file
             // without that point, while the file on disk keeps it.
             Record r = s.Make(Operation::PointDeleted, 2, 1);
             r.oldValue = 99;
             s.components[1].values.erase(s.components[1].values.begin());
             s.Commit({r}, /*saveFile=*/false);
         },
         Verdict::State::LastChangeUnsaved, 6, false},
        {"a crash during a download of several components",
         [](Session& s) {
             // Records 6 and 7 and the new file are written; putting the old file back leaves both
             // records ahead of it. The verdict names record 6, the first record of that change.
             const std::string before = ReadText(s.data);
             s.Download({MakeComponent("C", {1}), MakeComponent("D", {2, 3})});
             WriteText(s.data, before);
         },
         Verdict::State::LastChangeUnsaved, 6, false},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.what);
        Session s;
        s.Download({MakeComponent("A", {118, 120}), MakeComponent("B", {99, 100, 101})});
        s.ChangePoint(1, 1, 119);
        s.ChangePoint(2, 2, 104);
        s.Rename(1, "B");
        // Worked cases. Editing record 3 changes its hash, so record 4's previous hash no longer
        // matches and record 4 is named. Removing record 3 puts record 4 after record 2, and it is
        // named as record 3. Swapping records 3 and 4 is found at 3, yet replay agrees because the
        // two edits touch different components. Removing record 5 leaves record 4 last; its file
        // hash is of the file before the rename, so the file was ChangedOutside.
        c.damage(s);

        auto read = History::Read(s.path);
        ASSERT_TRUE(read) << read.ErrorMessage();
        const Verdict v = Verify(*read, ReadText(s.data));
        EXPECT_EQ(v.state, c.state) << v.message;
        EXPECT_EQ(v.record, c.record) << v.message;
        // Any record the verdict names must appear in its message as 第 N 条.
        if (c.record > 0) {
            EXPECT_THAT(v.message, HasSubstr("第 " + std::to_string(c.record) + " 条"));
        }
        auto replayed = Replay(*read);
        auto file = datafile::ReadDataFile(s.data);
        ASSERT_TRUE(file);
        // A replay that fails counts as disagreement.
        const bool agrees = replayed && !FirstDifference(*replayed, file->components);
        EXPECT_EQ(agrees, c.replayAgrees);
        if (c.state == Verdict::State::LastChangeUnsaved) {
            // Nothing was lost: every record is still there and the history takes more.
            EXPECT_EQ(read->Records().size(), s.history.Records().size());
            EXPECT_THAT(v.message, HasSubstr("最后一次修改可能没有保存"));
        }
    }
}

TEST(History, ReplayNamesTheRecordThatDoesNotFit) {
    Session s;
    s.Download({MakeComponent("A", {118, 120})});
    s.ChangePoint(1, 1, 119);
    // Record 2 now says point 1 was 117, while replay holds 118 from the download. Replay fails
    // and names record 2, counted from 1.
    EditLines(s, [](auto& l) { Replace(l[1], "\"old\":118", "\"old\":117"); });
    auto read = History::Read(s.path);
    ASSERT_TRUE(read);
    auto replayed = Replay(*read);
    ASSERT_FALSE(replayed);
    EXPECT_EQ(replayed.GetError().record, 2u);
    EXPECT_THAT(replayed.ErrorMessage(), HasSubstr("第 2 条"));
}

TEST(History, RandomChangesReplayToTheFileAfterEveryStep) {
    // A fixed seed makes the 120 steps the same on every run, so a failing step can be reproduced.
    std::mt19937 random(33);
    // Gives a value in [0, n). n is never 0 here, because components are never removed and every
    // component keeps at least one point.
    auto below = [&](int n) { return int(random() % unsigned(n)); };
    Session s;
    s.Download({MakeComponent("A", {118, 120, 122}), MakeComponent("B", {99})});
    for (int step = 0; step < 120; ++step) {
        SCOPED_TRACE(step);
        const int c = 1 + below(int(s.components.size()));
        const int points = int(s.components[c - 1].values.size());
        switch (below(6)) {
            case 0: s.ChangePoint(c, 1 + below(points), int16_t(90 + below(60))); break;
            case 1: s.AddPoint(c, 1 + below(points + 1), int16_t(90 + below(60))); break;
            case 2:
                // Deleting only from components with more than one point keeps every component
                // non-empty, so later calls to below(points) stay valid.
                if (points > 1) {
                    s.DeletePoint(c, 1 + below(points));
                }
                break;
            // Design value 100 to 149, and tolerances 0 to 8 each.
            case 3: s.ChangeRequirement(c, {uint16_t(100 + below(50)), int16_t(below(9)), int16_t(below(9))}); break;
            case 4: s.Rename(c, "构件" + std::to_string(step)); break;
            case 5: {
                // Component 0 leaves the name empty in Make. The record is completed once the new
                // component is added, numbered by its place at the end.
                Record r = s.Make(Operation::Import, 0);
                s.components.push_back(MakeComponent("导入" + std::to_string(step), {int16_t(100 + step)}));
                r.component = int(s.components.size());
                r.name = s.components.back().record.Name();
                r.requirement = s.components.back().record.GetRequirement();
                r.values = s.components.back().values;
                s.Commit({r});
                break;
            }
        }
        s.ExpectAgrees();
        // Stops at the first failing step, so later steps built on a broken state do not flood the
        // output.
        if (HasFailure()) {
            return;
        }
    }
}

TEST(History, MissingDamagedAndHostileFilesAreRefusedNotThrown) {
    TempDir dir;
    // A missing history is not an error. It reads as an empty history that does not exist, and
    // Verify then says NoHistory whatever the file holds.
    auto missing = History::Read(dir / "none.TKD.history");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->Exists());
    EXPECT_TRUE(missing->Records().empty());
    EXPECT_EQ(Verify(*missing, "anything").state, Verdict::State::NoHistory);

    // A directory at the history path gives a read error rather than an exception.
    fs::create_directory(dir / "folder.history");
    auto folder = History::Read(dir / "folder.history");
    ASSERT_FALSE(folder);
    EXPECT_THAT(folder.ErrorMessage(), HasSubstr("修改记录文件读取错误"));

    Session s;
    s.Download({MakeComponent("A", {118})});
    const std::string good = ReadText(s.path);
    // A 64-character hash, a minimal head and a tail frame the one field each case below varies.
    const std::string hash(64, 'a');
    const std::string tail = "\"file\":\"" + hash + "\",\"prev\":\"\"}";
    const std::string head = "{\"time\":\"t\",\"user\":\"u\",";
    struct Bad {
        const char* what;
        std::string text;
        const char* says;
    } bad[] = {
        {"not JSON", good + "不是记录\n", "第 2 行"},
        {"an empty line", good + "\n", "第 2 行"},
        {"an unknown operation", head + "\"op\":\"erase\"," + tail + "\n", "第 1 行"},
        {"a value beyond 16 bits",
         head + "\"op\":\"point-changed\",\"component\":1,\"point\":1,\"old\":1,\"new\":40000," +
             tail + "\n",
         "第 1 行"},
        {"a value of the wrong kind",
         head + "\"op\":\"point-changed\",\"component\":1,\"point\":1,\"old\":\"1\",\"new\":2," +
             tail + "\n",
         "第 1 行"},
        {"a negative component", head + "\"op\":\"renamed\",\"component\":-1,\"old\":\"\"," + tail + "\n",
         "第 1 行"},
        {"a file hash that is no hash",
         head + "\"op\":\"renamed\",\"old\":\"\",\"file\":\"xyz\",\"prev\":\"\"}\n", "第 1 行"},
        {"deep nesting", head + "\"op\":" + std::string(100000, '[') + "\n", "第 1 行"},
        {"a line beyond the longest", std::string(kMaxLineBytes + 1, ' ') + "\n", "过长"},
        {"bytes that are not UTF-8", head + "\"op\":\"renamed\",\"old\":\"\xff\"," + tail + "\n",
         "第 1 行"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        auto parsed = History::Parse(b.text);
        ASSERT_FALSE(parsed);
        EXPECT_THAT(parsed.ErrorMessage(), HasSubstr(b.says));
    }

    // A file beyond the largest is refused after reading no more than that.
    const fs::path huge = dir / "huge.history";
    {
        auto f = BinaryFile::Open(huge, BinaryFile::Mode::Create);
        ASSERT_TRUE(f);
        // The size is set to one byte over kMaxHistoryBytes without writing content. The block
        // closes the file before it is read.
        ASSERT_TRUE(f->SetSize(int64_t(kMaxHistoryBytes) + 1));
    }
    auto tooLarge = History::Read(huge);
    ASSERT_FALSE(tooLarge);
    EXPECT_THAT(tooLarge.ErrorMessage(), HasSubstr("过大"));
}

TEST(History, AppendCutsATornLineAndRefusesAFileChangedSinceItWasRead) {
    Session s;
    s.Download({MakeComponent("A", {118, 120})});
    // A write cut off half way: its change never reached the data file.
    WriteText(s.path, ReadText(s.path) + "{\"time\":\"2026-");
    // The partial line, with no newline, is the torn tail: it is kept out of the records and does
    // not disturb Verify.
    auto read = History::Read(s.path);
    ASSERT_TRUE(read) << read.ErrorMessage();
    EXPECT_TRUE(read->TornTail());
    EXPECT_EQ(read->Records().size(), 1u);
    EXPECT_EQ(Verify(*read, ReadText(s.data)).state, Verdict::State::Intact);
    // Taking the read history lets the next Append know of the torn tail.
    s.history = *read;
    s.ChangePoint(1, 2, 121);
    s.ExpectAgrees();
    // Two lines: the torn bytes were cut before the new record went in, not left in front of it.
    EXPECT_EQ(Lines(ReadText(s.path)).size(), 2u);

    // Another writer since the read: nothing is written, nothing taken in memory.
    WriteText(s.path, ReadText(s.path) + "\n");
    // The extra newline makes the file differ from what this history last read and wrote.
    const std::string before = ReadText(s.path);
    Record r = s.Make(Operation::Renamed, 1);
    r.oldName = "A";
    r.fileHash = Sha256Hex("x");
    const Record records[] = {r};
    auto appended = s.history.Append(s.path, records);
    ASSERT_FALSE(appended);
    EXPECT_THAT(appended.ErrorMessage(), HasSubstr("写修改记录失败"));
    EXPECT_EQ(ReadText(s.path), before);
    // Still the two records from before: the refused records were not taken into memory.
    EXPECT_EQ(s.history.Records().size(), 2u);
}

TEST(History, StampedRecordsCarryTheUserAndTheLocalTimeWithItsOffset) {
#ifndef _WIN32
    // POSIX TZ offsets count west as positive, so CST-8 gives +08:00 and NST3:30 gives -03:30.
    struct Zone {
        const char* tz;
        const char* offset;
    } zones[] = {{"CST-8", "+08:00"}, {"UTC0", "+00:00"}, {"NST3:30", "-03:30"}};
    // The value is copied into a string because setenv may overwrite the text getenv returned.
    const char* saved = std::getenv("TZ");
    const std::string before = saved ? saved : "";
    for (const Zone& z : zones) {
        ::setenv("TZ", z.tz, 1);
        ::tzset();
        // tzset has made the new TZ take effect before Stamped reads the local time.
        const Record r = Stamped(Operation::PointChanged);
        EXPECT_THAT(r.time, ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:"
                                                    "[0-9]{2}[+-][0-9]{2}:[0-9]{2}"));
        EXPECT_TRUE(r.time.ends_with(z.offset)) << z.tz << ": " << r.time;
        EXPECT_FALSE(r.user.empty());
    }
    // TZ is restored, or removed if it was unset, so later tests see the zone they started with.
    if (saved) {
        ::setenv("TZ", before.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
#endif
}

}  // namespace
}  // namespace plakon::history
