// Random sequences of everything a user can do in the main window, driven through the
// presenter and its scripted window, against a reference model kept in plain vectors. After
// every step the working copy equals the model, the shown component is the one the list marks,
// and a saved file equals the working copy. Names change only where the user edited the shown
// component's name; ticked components take the design value and the two deviations alone.
//
// PLAKON_SEQUENCE_SEED replays one seed, PLAKON_SEQUENCE_STEPS sets the steps per seed.
#include <cstdlib>
#include <random>
#include <sstream>

#include "app/ControllerFixture.h"
#include "app/InstrumentCommand.h"
#include "app/SlabModel.h"
#include "datafile/WorkingCopy.h"
#include "grid/CellGridModel.h"
#include "instrument/InstrumentImages.h"
#include "instrument/SimulatedUsbInstrument.h"

namespace plakon::test {
namespace {

// Drives the presenter c and its scripted view through random user actions while mirroring each
// action's expected effect in the fields below. Check compares the two after every step, and trail
// gathers a readable log of the steps for the failure messages.
class SequenceTest : public ControllerTest {
  protected:
    // Seeded for each run in the test body, so a failing seed replays exactly the same actions.
    std::mt19937 random;
    std::ostringstream trail;
    // The model.
    std::vector<Slab> slabs;
    // One flag per entry of slabs. Each change to the number of slabs resizes or reassigns this
    // vector with it.
    std::vector<bool> ticked;
    int current = -1;  // -1: nothing shown
    // The expected modified flag of the presenter. An edit that takes effect sets it; a save or a
    // No answer to the save prompt clears it.
    bool modified = false;
    // Set once a list has been opened, imported or downloaded. Field edits before that are
    // expected to change nothing.
    bool loaded = false;
    // SelectAll alternates: the first press ticks every row, the next unticks them all. It is
    // reset for each seed.
    bool tickAllNext = true;
    // The file saves go to. While it is empty, a save of a modified copy expects a file dialog.
    std::string dataFile;
    // Never reset between seeds, so each new path is unique within the fixture directory.
    int fileCount = 0;
    // The download.
    instrument::SerialChannel serial{instrument::PortMap(dir / "no-ports", false)};

    // Returns a value in [0, n) from the seeded engine, or 0 when n <= 0. Callers can therefore
    // pass the size of an empty list: Pick(0) gives row 0.
    int Pick(int n) { return n <= 0 ? 0 : int(random() % unsigned(n)); }
    void Note(const std::string& what) { trail << "  " << what << "\n"; }
    // Gives f1.TKD, f2.TKD and so on in the fixture directory, or another extension such as TKY.
    std::string NewPath(const char* ext = "TKD") {
        return (dir / ("f" + std::to_string(++fileCount) + "." + ext)).string();
    }

    // A name is one of the fixed stems plus a number below 50. The design is 100 to 150 in steps
    // of 10, and 0 to 5 points lie within 10 of it, e.g. design 120 gives points from 110 to 130.
    Slab RandomSlab() {
        Slab s;
        static const char* names[] = {"楼板", "3层楼板1", "B区", "走廊板", "A"};
        s.name = names[Pick(5)] + std::to_string(Pick(50));
        s.design = 100 + 10 * Pick(6);
        s.positive = Pick(10);
        s.negative = Pick(2) ? Pick(8) : -Pick(8);  // old files store it negative
        const int n = Pick(6);
        for (int i = 0; i < n; ++i)
            s.values.push_back(int16_t(s.design - 10 + Pick(21)));
        return s;
    }
    // Between 1 and most components, never none, e.g. most 3 gives 1, 2 or 3.
    std::vector<Slab> RandomSlabs(int most) {
        std::vector<Slab> v;
        for (int i = Pick(most) + 1; i > 0; --i)
            v.push_back(RandomSlab());
        return v;
    }
    // The write failing is a non-fatal expectation, and the path is returned either way.
    std::string WriteSlabs(const std::vector<Slab>& v, const char* ext = "TKD") {
        std::string path = NewPath(ext);
        auto cs = ComponentsOf(v);
        EXPECT_TRUE(datafile::WriteDataFile(path, cs, datafile::ReportBlock{},
                                            datafile::DerivedFields::RecomputeAll)
                        .Ok());
        return path;
    }
    // Mirrors a successful open or download: the new list replaces the old one, nothing is ticked,
    // the first row is shown and the file becomes the save target. modified is left as the save
    // prompt set it.
    void TakeOver(const std::vector<Slab>& v, const std::string& file) {
        slabs = v;
        ticked.assign(v.size(), false);
        current = v.empty() ? -1 : 0;
        loaded = true;
        dataFile = file;
    }

    // The save prompt of open: answered at random, as the model predicts it is asked.
    bool AnswerSavePrompt() {
        // No prompt is expected when nothing has changed, so nothing is queued and the action goes
        // ahead.
        if (!modified)
            return true;
        const int a = Pick(3);
        // Cancel stops the whole action and leaves modified set.
        if (a == 2) {
            Note("  answer 取消 to the save prompt");
            view.answers.push_back(app::Answer::Cancel);
            return false;
        }
        // Declining to save discards the edits as far as the flag goes.
        if (a == 1) {
            Note("  answer 否 to the save prompt");
            view.answers.push_back(app::Answer::No);
            modified = false;
            return true;
        }
        Note("  answer 是 to the save prompt");
        view.answers.push_back(app::Answer::Yes);
        // A Yes with no file yet means the presenter will ask for a name, so one is queued and
        // becomes the save target.
        if (dataFile.empty()) {
            dataFile = NewPath();
            view.fileAnswers.push_back(dataFile);
        }
        modified = false;
        // The saved file must then match the model at the next Check.
        saveCheck = true;
        return true;
    }
    // Set when a save should have written dataFile. Check compares that file once and then clears
    // the flag.
    bool saveCheck = false;

    void Step() {
        const int n = int(slabs.size());
        // Picks one of 16 outcomes. Showing a row, field edits and point edits get two slots each,
        // and downloads take the default slots 14 and 15. The model changes only where the
        // presenter is expected to act, e.g. showing a row on an empty list leaves current at -1.
        switch (Pick(16)) {
            case 0:
            case 1: {
                const int row = Pick(n);
                Note("show row " + std::to_string(row + 1));
                c.ShowComponent(row);
                if (n > 0)
                    current = row;
                break;
            }
            case 2: {
                // Moves one row from current, clamped to the list. With an empty list, or with
                // current -1 on either key, the result is row 0.
                const int row = std::clamp(current + (Pick(2) ? 1 : -1), 0, std::max(0, n - 1));
                Note("key to row " + std::to_string(row + 1));
                c.ShowComponent(row);
                if (n > 0)
                    current = row;
                break;
            }
            case 3:
                if (n > 0) {
                    const int row = Pick(n);
                    ticked[size_t(row)] = !ticked[size_t(row)];
                    Note(std::string(ticked[size_t(row)] ? "tick" : "untick") + " row " +
                         std::to_string(row + 1));
                    // The user's click shows the tick at once and tells the presenter.
                    view.rows[size_t(row)].checked = ticked[size_t(row)];
                    c.TickRow(row, ticked[size_t(row)]);
                }
                break;
            case 4:
                Note("select all");
                c.SelectAll();
                // The model follows the alternation even when there are no rows.
                std::fill(ticked.begin(), ticked.end(), tickAllNext);
                tickAllNext = !tickAllNext;
                break;
            case 5:
            case 6:
                EditField();
                break;
            case 7:
            case 8:
                EditPoint();
                break;
            case 9:
                PointCount();
                break;
            case 10:
                Save();
                break;
            case 11:
                SaveSelected();
                break;
            case 12:
                Import();
                break;
            case 13:
                Open();
                break;
            default:
                Download(Pick(3) == 0);
                break;
        }
    }

    // Types into one of four fields (0 name, 1 design, 2 positive, 3 negative), presses Enter and
    // predicts whether the presenter takes the value.
    void EditField() {
        const int which = Pick(4);
        const app::Field field = app::Field(which);
        std::string text;
        // One time in eight a name is over-long, and one time in ten a design is 1500. Every text
        // for a number field parses as an int.
        if (which == 0)
            text = Pick(8) == 0 ? std::string(30, 'x') + "太长的构件名称啊"
                                : "改" + std::to_string(Pick(100));
        else if (which == 1)
            text = std::to_string(Pick(10) == 0 ? 1500 : 90 + 10 * Pick(6));
        else
            text = std::to_string(Pick(12));
        const bool yes = Pick(2) == 0;
        Slab* shown = current >= 0 ? &slabs[size_t(current)] : nullptr;
        // A name yields 0 here, because only the number fields use value.
        const int value = which == 0 ? 0 : std::stoi(text);
        // An edit acts only when a component is shown and the text differs from its current value.
        // For example, typing 120 into a design that is already 120 must leave modified alone.
        bool acts = loaded && shown;
        if (acts && which == 0)
            acts = text != shown->name;
        if (acts && which > 0) {
            const int old = which == 1   ? shown->design
                            : which == 2 ? shown->positive
                                         : shown->negative;
            acts = value != old;
        }
        // A name that NameFits rejects is refused, so the over-long name leaves the model
        // unchanged.
        const bool fits = which != 0 || ComponentRecord::NameFits(text);
        // Only a changed value is offered to the ticked components.
        const bool asks = acts && fits && which > 0 &&
                          std::find(ticked.begin(), ticked.end(), true) != ticked.end();
        Note("type " + text + " into field " + std::to_string(which) + ", Enter" +
             (asks ? (yes ? ", answer 是" : ", answer 否") : ""));
        // The answer is queued before Enter so that ShowMessage finds it. If it is never asked,
        // Check fails on the leftover.
        if (asks)
            view.answers.push_back(yes ? app::Answer::Yes : app::Answer::No);
        view.fields[field] = text;
        c.EnterInField(field);
        if (!acts || !fits)
            return;
        modified = true;
        // The design is capped at 1000, so typing 1500 stores 1000.
        Slab edited = *shown;
        if (which == 0)
            edited.name = text;
        else if (which == 1)
            edited.design = std::min(value, 1000);
        else if (which == 2)
            edited.positive = value;
        else
            edited.negative = value;
        *shown = edited;
        // On Yes, every ticked component takes the shown component's design and both deviations,
        // whatever field was typed, while its name stays. The shown component itself is updated
        // whether or not it is ticked.
        if (asks && yes) {
            for (size_t r = 0; r < slabs.size(); ++r) {
                if (ticked[r]) {
                    slabs[r].design = edited.design;
                    slabs[r].positive = edited.positive;
                    slabs[r].negative = edited.negative;
                }
            }
        }
    }

    void EditPoint() {
        // Edits column 1 of a grid row. Data rows start at 1, so grid row r maps to values[r - 1].
        if (current < 0 || slabs[size_t(current)].values.empty())
            return;
        std::vector<int16_t>& values = slabs[size_t(current)].values;
        const int row = 1 + Pick(int(values.size()));
        const int kind = Pick(8);
        // Kind 0 gives a number beyond int16, kind 1 no number, kind 2 a fraction such as 75.4,
        // and kinds 3 to 7 a whole number from 60 to 209.
        const std::string text = kind == 0 ? "40000"
                                 : kind == 1
                                     ? "abc"
                                     : std::to_string(60 + Pick(150)) + (kind == 2 ? ".4" : "");
        Note("type " + text + " into grid row " + std::to_string(row));
        c.ChangePointValue(row, 1, text);
        // Out of range, no number, or not a whole number: refused, the value stays.
        if (kind >= 3) {
            values[size_t(row - 1)] = int16_t(std::stoi(text));
            modified = true;
        }
    }

    // A grid row clicked, then 增加测点 or 删除测点.
    void PointCount() {
        if (current < 0)
            return;
        std::vector<int16_t>& values = slabs[size_t(current)].values;
        if (!values.empty()) {
            const int row = 1 + Pick(int(values.size()));
            Note("click grid row " + std::to_string(row));
            // The focus notification makes the clicked row the one a delete removes.
            c.GridNotification({grid::kNotifyFocusChanged, row, 1, ""});
            // Half the time, and only when there are at least two points, the clicked point is
            // deleted. Otherwise the step falls through to adding a point.
            if (Pick(2) && values.size() >= 2) {
                Note("delete point");
                c.DeletePoint();
                values.erase(values.begin() + (row - 1));
                modified = true;
                return;
            }
        }
        // A list holds at most 12 points. A new point starts at 0 and goes at the end.
        if (values.size() < 12) {
            Note("add point");
            c.AddPoint();
            values.push_back(0);
            modified = true;
        }
    }

    void Save() {
        Note("save");
        // A modified copy with no target needs a file name. An unmodified one is expected to save
        // without any dialog.
        if (modified && dataFile.empty()) {
            dataFile = NewPath();
            view.fileAnswers.push_back(dataFile);
        }
        c.SaveDataFile();
        if (modified)
            saveCheck = true;
        modified = false;
    }

    void SaveSelected() {
        // One time in four, when a data file is open, this tries to save over it. Otherwise it
        // saves to a fresh path and checks that file's contents.
        if (!dataFile.empty() && Pick(4) == 0) {
            // Over the open data file: refused before any question, the file as it was.
            Note("save selected over the open data file " + dataFile);
            const auto before = ReadAll(dataFile);
            // The name is still chosen in the dialog, so this answer must be consumed; only the
            // write is refused.
            view.fileAnswers.push_back(dataFile);
            c.SaveSelectedComponents();
            if (ReadAll(dataFile) != before)
                ADD_FAILURE() << "save-selected wrote over the open data file\n" << trail.str();
            return;
        }
        const std::string path = NewPath();
        Note("save selected as " + path);
        view.fileAnswers.push_back(path);
        c.SaveSelectedComponents();
        std::vector<Slab> chosen;
        for (size_t r = 0; r < slabs.size(); ++r) {
            if (ticked[r])
                chosen.push_back(slabs[r]);
        }
        // With nothing ticked, only the shown component is saved. With neither ticked rows nor a
        // shown component, the file must hold no components.
        if (chosen.empty() && current >= 0)
            chosen.push_back(slabs[size_t(current)]);
        Compare(path, chosen, "the file saved with the chosen components");
    }

    void Import() {
        // Appends 1 to 3 fresh components, unticked, after the current ones. No save prompt is
        // expected.
        const auto source = RandomSlabs(3);
        const std::string path = WriteSlabs(source);
        Note("import " + std::to_string(source.size()) + " components");
        view.fileAnswers.push_back(path);
        c.ImportDataFile();
        modified = true;
        const bool wasEmpty = slabs.empty();
        slabs.insert(slabs.end(), source.begin(), source.end());
        ticked.resize(slabs.size(), false);
        // Importing into an empty list shows the first imported component and counts as loaded.
        if (wasEmpty) {
            current = 0;
            loaded = true;
        }
    }

    void Open() {
        const auto next = RandomSlabs(6);
        // The file is written first so that the queued name exists when the dialog answers.
        const std::string path = WriteSlabs(next);
        Note("open " + std::to_string(next.size()) + " components");
        // After a Cancel no file dialog is queued, and the model stays exactly as it was.
        if (!AnswerSavePrompt()) {
            c.OpenDataFile();
            return;
        }
        view.fileAnswers.push_back(path);
        c.OpenDataFile();
        TakeOver(next, path);
    }

    // The read-records command against a simulated USB instrument; a broken link changes
    // nothing at all.
    void Download(bool broken) {
        std::vector<instrument::UsbRecord> records;
        std::vector<Slab> expected;
        // Builds 1 to 4 records, each with a four-digit name, a design from 100 to 140 and up to
        // four points within 8 of it. expected mirrors each record as the slab it should become.
        for (int i = Pick(4) + 1; i > 0; --i) {
            instrument::UsbRecord r;
            r.name = {uint8_t(Pick(10)), uint8_t(Pick(10)), uint8_t(Pick(10)), uint8_t(Pick(10))};
            const int design = 100 + 10 * Pick(5);
            // The design is stored in two parts of base 4096, e.g. 130 gives {0, 130}.
            r.design = {uint8_t(design / 4096), uint8_t(design % 4096)};
            Slab s;
            s.name = std::to_string(r.name[0]) + std::to_string(r.name[1]) +
                     std::to_string(r.name[2]) + std::to_string(r.name[3]);
            s.design = design;
            for (int j = Pick(5); j > 0; --j) {
                const int16_t v = int16_t(design - 8 + Pick(17));
                r.points.push_back(uint16_t(v));
                s.values.push_back(v);
            }
            records.push_back(r);
            expected.push_back(s);
        }
        Note(std::string(broken ? "broken" : "whole") + " download of " +
             std::to_string(records.size()) + " components");
        // The save prompt comes before the transfer. The destination dialog is queued only if the
        // prompt lets the download go on.
        const bool goes = AnswerSavePrompt();
        instrument::UsbSimulatorOptions options;
        if (broken)
            options.failAfterBlocks = 0;
        instrument::SimulatedUsbInstrument usb(instrument::BuildUsbImage(records), options);
        app::InstrumentCommand command(
            c, view, [](const std::function<void()>& work) { work(); }, serial, usb);
        const std::string path = NewPath("TKY");
        if (goes)
            view.fileAnswers.push_back(path);
        // When Run declines, nothing is expected to have changed.
        if (!command.Run())
            return;
        const auto outcome = command.Wait();
        // A failed transfer must leave no file at the chosen path and must not touch the model.
        if (broken) {
            EXPECT_NE(outcome, instrument::DownloadOutcome::Success);
            EXPECT_FALSE(std::filesystem::exists(path));
            return;
        }
        EXPECT_EQ(outcome, instrument::DownloadOutcome::Success);
        TakeOver(expected, path);
    }

    void Compare(const std::filesystem::path& path, const std::vector<Slab>& expected,
                 const std::string& what) {
        const std::string why = FileDiffers(path, expected);
        if (!why.empty())
            ADD_FAILURE() << what << " " << why << "\nafter:\n" << trail.str();
    }

    void Check() {
        // The working copy is compared after every step. The saved file is compared only after a
        // save.
        Compare(files.WorkingCopy(), slabs, "the working copy");
        if (saveCheck) {
            Compare(dataFile, slabs, "the saved data file");
            saveCheck = false;
        }
        // Leftover queue entries mean a predicted question or dialog never came.
        ASSERT_TRUE(view.answers.empty()) << "a question was not asked\n" << trail.str();
        ASSERT_TRUE(view.fileAnswers.empty()) << "a file dialog was not shown\n" << trail.str();
        ASSERT_EQ(view.rows.size(), slabs.size()) << trail.str();
        for (size_t r = 0; r < slabs.size(); ++r) {
            ASSERT_EQ(view.rows[r].texts.name, slabs[r].name) << "list row " << r + 1 << "\n"
                                                              << trail.str();
            ASSERT_EQ(view.rows[r].checked, bool(ticked[r])) << "the tick of row " << r + 1 << "\n"
                                                             << trail.str();
        }
        // The presenter's modified flag must match the model's prediction.
        ASSERT_EQ(c.Flags().modified, modified) << trail.str();
        if (current < 0) {
            ASSERT_EQ(view.selectionMark, -1) << trail.str();
            return;
        }
        const Slab& shown = slabs[size_t(current)];
        ASSERT_EQ(view.selectionMark, current) << "the list marks another row\n" << trail.str();
        ASSERT_EQ(c.Current().index, current) << trail.str();
        ASSERT_EQ(view.FieldText(app::Field::Name), shown.name) << trail.str();
        ASSERT_EQ(view.FieldText(app::Field::Design), std::to_string(shown.design)) << trail.str();
        ASSERT_EQ(view.FieldText(app::Field::Positive), std::to_string(shown.positive))
            << trail.str();
        // The grid has one row more than there are points, with data in rows 1 to n, e.g. 3 points
        // give 4 rows.
        ASSERT_EQ(view.grid.RowCount(), int(shown.values.size()) + 1) << trail.str();
        for (size_t j = 0; j < shown.values.size(); ++j)
            ASSERT_EQ(view.grid.GetItemText(int(j) + 1, 1), std::to_string(shown.values[j]))
                << trail.str();
    }
};

TEST_F(SequenceTest, RandomOperationsKeepTheWindowTheWorkingCopyAndTheFilesInStep) {
    // By default this runs seeds 1 to 50 with 2000 steps each. A non-zero PLAKON_SEQUENCE_SEED
    // runs only that seed. The test stops at the first failure.
    const unsigned steps = EnvNumber("PLAKON_SEQUENCE_STEPS", 2000);
    const unsigned only = EnvNumber("PLAKON_SEQUENCE_SEED", 0);
    const unsigned seeds = only ? 1 : 50;
    for (unsigned k = 0; k < seeds; ++k) {
        const unsigned seed = only ? only : k + 1;
        random.seed(seed);
        trail.str("");
        trail << "seed " << seed << " (PLAKON_SEQUENCE_SEED=" << seed << " replays it):\n";
        // Each seed starts from a freshly initialised presenter and an empty model. The view's
        // rows and mark are reset as well, so a previous seed's list cannot carry into the first
        // Check.
        c.Initialise();
        slabs.clear();
        ticked.clear();
        current = -1;
        modified = loaded = false;
        tickAllNext = true;
        dataFile.clear();
        view.rows.clear();
        view.selectionMark = -1;
        for (unsigned s = 0; s < steps; ++s) {
            Step();
            Check();
            if (HasFailure())
                return;
        }
    }
}

}  // namespace
}  // namespace plakon::test
