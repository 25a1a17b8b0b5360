#include "app/DataSession.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/Texts.h"
#include "datafile/WorkingCopy.h"
#include "platform/BinaryFile.h"
#include "platform/Utf8.h"

namespace plakon::app {
namespace {

constexpr int kMaxDesign = 1000;

// A typed point value: a thickness in whole millimetres, written as plain digits ("1e3",
// "-5" and "12.5" are no thickness), within the 16-bit field.
std::optional<int> PointValue(const std::string& text) {
    const std::string t(Trim(text));
    if (t.empty() || t.size() > 5 ||
        !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const int value = std::stoi(t);
    if (value > 32767) {
        return std::nullopt;
    }
    return value;
}

// What a damaged file's header claims, for its message: a count that the file could never hold
// (a stray number in a header-only file) is said to be invalid, not repeated.
std::string ClaimedCount(const datafile::DataFileContents& data,
                         const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (data.count < 0 || (!ec && uint64_t(data.count) > size)) {
        return texts::kInvalidCount;
    }
    return Format(texts::kClaimedCount, data.count);
}

// The program's own working copy needs no flush to the disk; a rewrite goes through its named
// scratch copy.
datafile::WriteOptions WorkingCopyWrite(std::filesystem::path scratch = {}) {
    datafile::WriteOptions options;
    options.scratch = std::move(scratch);
    options.durable = false;
    return options;
}

// A component's list row, its rate counted from its points by its own requirement.
ListRow RowOf(int row, const Component& c) {
    return MakeListRow(row, c.record.Name(), c.values.size(),
                       PassRateText(ComputeStatistics(c.values, c.record.GetRequirement())));
}

}  // namespace

ListRow MakeListRow(int row, const std::string& name, size_t points, const std::string& passRate) {
    return {std::to_string(row + 1), name, std::to_string(points), passRate};
}

DataSession::DataSession(ProgramFiles files) : files_(std::move(files)) {}

void DataSession::Start() {
    *this = DataSession(files_);
    datafile::WriteEmptyDataFile(files_.WorkingCopy(), report_);
}

bool DataSession::AnyTicked() const {
    return std::find(ticks_.begin(), ticks_.end(), true) != ticks_.end();
}

std::vector<int> DataSession::ChosenRows() const {
    std::vector<int> rows;
    for (int r = 0; r < Count(); ++r) {
        if (ticks_[size_t(r)]) {
            rows.push_back(r);
        }
    }
    if (rows.empty() && hasCurrent_) {
        rows.push_back(current_.index);
    }
    return rows;
}

void DataSession::Clear() {
    rows_.clear();
    ticks_.clear();
    positions_.clear();
    current_ = CurrentComponent{};
    hasCurrent_ = false;
    selectedPoint_ = 0;
}

// The list and the index of a working copy just written from these components.
void DataSession::TakeComponents(const std::vector<Component>& components) {
    rows_.clear();
    for (size_t i = 0; i < components.size(); ++i) {
        rows_.push_back(RowOf(int(i), components[i]));
    }
    ticks_.resize(rows_.size(), false);
    positions_ = datafile::DataPositions(components);
}

std::optional<Component> DataSession::ReadFromWorkingCopy(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= positions_.size()) {
        return std::nullopt;
    }
    auto file = BinaryFile::OpenOwn(files_.WorkingCopy(), BinaryFile::Mode::Read);
    if (!file) {
        return std::nullopt;
    }
    return datafile::ReadComponentAt(*file, index, positions_[size_t(index)]);
}

void DataSession::Present(int index, const Component& c) {
    const Requirement req = c.record.GetRequirement();
    // A point selected in one component is no point of another.
    if (!hasCurrent_ || index != current_.index) {
        selectedPoint_ = 0;
    }
    current_.index = index;
    current_.record = c.record;
    const size_t held = std::min(c.values.size(), static_cast<size_t>(kMaxPoints));
    current_.values.assign(c.values.begin(), c.values.begin() + static_cast<long>(held));
    current_.statistics = ComputeStatistics(current_.values, req);
    current_.chartExtremes = print::ComputeChartExtremes(current_.statistics, req);
    current_.chart = print::RangeFromExtremes(current_.chartExtremes);
    previous_ = req;
    hasCurrent_ = true;
    componentShown_ = true;
    if (selectedPoint_ > static_cast<int>(current_.values.size())) {
        selectedPoint_ = 0;
    }
    rows_[size_t(index)].name = c.record.Name();
    rows_[size_t(index)].passRate = PassRateText(current_.statistics);
}

// ---- open, import, save ---------------------------------------------------------------------

OperationOutcome DataSession::Open(const std::string& path) {
    // A file that cannot be taken leaves what was open as it was, on the screen and in the
    // working copy; no later save writes into the file that could not be read.
    const std::filesystem::path file = Utf8Path(path);
    auto read = datafile::ReadDataFile(file);
    if (!read.Ok()) {
        return OperationOutcome::Fail(texts::kReadError);
    }
    if (read->components.empty() && !read->Complete()) {
        return OperationOutcome::Fail(texts::kNothingReadable, "提示", true);
    }
    // The working copy gets fresh derived fields (an old file's are computed in converting;
    // a current file keeps its largest deviations). Until it is written, what was open stays.
    datafile::DataFileContents& data = *read;
    const auto derived = data.marker == datafile::Marker::Current
                             ? datafile::DerivedFields::RecomputeKeepLargest
                             : datafile::DerivedFields::RecomputeAll;
    if (!datafile::WriteDataFile(files_.WorkingCopy(), data.components, report_, derived,
                                 WorkingCopyWrite())) {
        return OperationOutcome::Fail(texts::kOpenWriteFailed);
    }
    loaded_ = true;
    Clear();
    TakeComponents(data.components);
    dataFile_ = path;
    damagedFile_ = !data.Complete();
    modified_ = false;  // what was shown before is let go only now that the file is open
    OperationOutcome outcome = OperationOutcome::Ok();
    if (damagedFile_) {
        // What could not be read is still in the file: it stays as it is.
        outcome.notice = Notice{Format(texts::kPartialRead, ClaimedCount(data, file).c_str(),
                                       static_cast<int>(data.components.size())),
                                "提示", true};
    } else if (auto rewritten = ReplaceFile(files_.WorkingCopy(), file); !rewritten) {
        // The user's file is rewritten from the working copy (an old file becomes a current
        // one), replaced whole or not at all; the reason says where a copy is kept, if any.
        // A file that could not be written now (a read-only folder) is not written at the next
        // save either: 保存 asks for a name, as for data that has no file.
        damagedFile_ = true;
        outcome.notice = Notice{
            std::string(texts::kRewriteFailed) + "\n" + rewritten.ErrorMessage(), "提示", true};
    }
    if (!data.components.empty()) {
        Present(0, data.components[0]);
    } else {
        componentShown_ = true;
        previous_ = Requirement{};
    }
    return outcome;
}

OperationOutcome DataSession::Import(const std::string& path) {
    const std::filesystem::path file = Utf8Path(path);
    auto sourceRead = datafile::ReadDataFile(file);
    if (!sourceRead.Ok()) {
        return OperationOutcome::Fail(texts::kReadError);
    }
    datafile::DataFileContents& source = *sourceRead;
    if (source.marker == datafile::Marker::Old && source.Complete()) {
        // The source is converted in place; when it cannot be rewritten (a read-only file)
        // it stays as it was and the import goes on from the converted records.
        std::vector<Component> converted = source.components;
        (void)datafile::WriteDataFile(file, converted, report_,
                                      datafile::DerivedFields::RecomputeAll);
    }
    {
        auto scratch = BinaryFile::OpenOwn(files_.ScratchCopy(), BinaryFile::Mode::Create);
        if (!scratch) {
            return OperationOutcome::Fail(texts::kOpenWriteFailed);
        }
    }
    auto working = datafile::ReadDataFile(files_.WorkingCopy());
    if (!working.Ok()) {
        return OperationOutcome::Fail(texts::kOpenReadFailed);
    }
    std::vector<Component> merged = std::move(working->components);
    // The list mirrors the working copy: an earlier component the working copy no longer
    // holds whole would shift every imported row against its data.
    if (merged.size() != rows_.size()) {
        return OperationOutcome::Fail(texts::kOpenReadFailed);
    }
    const size_t first = merged.size();
    merged.insert(merged.end(), source.components.begin(), source.components.end());
    if (!datafile::WriteDataFile(files_.WorkingCopy(), merged, report_,
                                 datafile::DerivedFields::RecomputeKeepLargest,
                                 WorkingCopyWrite(files_.ScratchCopy()))) {
        return OperationOutcome::Fail(texts::kOpenWriteFailed);
    }
    positions_ = datafile::DataPositions(merged);
    for (size_t i = first; i < merged.size(); ++i) {
        const Component& c = merged[i];
        // Each imported component is judged by its own requirement.
        rows_.push_back(RowOf(int(i), c));
    }
    ticks_.resize(rows_.size(), false);
    OperationOutcome outcome = OperationOutcome::Ok();
    if (!source.Complete()) {
        outcome.notice = Notice{Format(texts::kPartialImport, ClaimedCount(source, file).c_str(),
                                       static_cast<int>(source.components.size())),
                                "提示", true};
    }
    // Imported into an empty window, the data is the open data: the first component shows,
    // and its requirement can be edited as after an open.
    if (first == 0 && !merged.empty()) {
        loaded_ = true;
        Present(0, merged[0]);
    }
    return outcome;
}

OperationOutcome DataSession::Save() {
    if (!modified_) {
        return OperationOutcome::Nothing();
    }
    if (auto saved = ReplaceFile(files_.WorkingCopy(), Utf8Path(dataFile_)); !saved) {
        return OperationOutcome::Fail(std::string(texts::kSaveFailed) + "\n" + saved.ErrorMessage(),
                                      "提示", true);
    }
    modified_ = false;
    return OperationOutcome::Ok();
}

OperationOutcome DataSession::SaveAs(const std::string& path) {
    if (auto saved = ReplaceFile(files_.WorkingCopy(), Utf8Path(path)); !saved) {
        return OperationOutcome::Fail(std::string(texts::kSaveFailed) + "\n" + saved.ErrorMessage(),
                                      "提示", true);
    }
    dataFile_ = path;
    damagedFile_ = false;
    modified_ = false;
    return OperationOutcome::Ok();
}

OperationOutcome DataSession::SaveSelected(const std::string& path) {
    // A component that cannot be read whole fails the save rather than leaving it out.
    auto components = ReadComponents(ChosenRows());
    if (!components) {
        return OperationOutcome::Fail(texts::kOpenFailed);
    }
    if (!datafile::WriteDataFile(Utf8Path(path), *components, report_,
                                 datafile::DerivedFields::CopyUnchanged)) {
        return OperationOutcome::Fail(texts::kOpenWriteFailed);
    }
    return OperationOutcome::Ok();
}

// ---- showing and changing components --------------------------------------------------------

OperationOutcome DataSession::Show(int index) {
    // A click on the row already shown keeps any edit in progress.
    if (index < 0 || index >= Count() || (hasCurrent_ && index == current_.index)) {
        return OperationOutcome::Nothing();
    }
    {
        auto file = BinaryFile::OpenOwn(files_.WorkingCopy(), BinaryFile::Mode::Read);
        if (!file) {
            return OperationOutcome::Fail(texts::kReadError);
        }
        if (datafile::ReadMarker(*file) != datafile::Marker::Current) {
            return OperationOutcome::Fail(texts::kFormatError);
        }
    }
    auto c = ReadFromWorkingCopy(index);
    if (!c) {
        return OperationOutcome::Fail(texts::kLoadFailed);
    }
    Present(index, *c);
    return OperationOutcome::Ok();
}

OperationOutcome DataSession::ChangePoint(int row, const std::string& text,
                                          std::string& shownText) {
    if (!hasCurrent_ || row < 1 || row > static_cast<int>(current_.values.size())) {
        return OperationOutcome::Nothing();
    }
    const int index = current_.index;
    shownText = std::to_string(current_.values[size_t(row - 1)]);
    auto value = PointValue(text);
    if (!value) {
        return OperationOutcome::Fail(texts::kBadPointValue, "提示", true);
    }
    auto changed =
        datafile::ChangeStoredPoint(files_.WorkingCopy(), index, positions_[size_t(index)], row - 1,
                                    static_cast<int16_t>(*value));
    if (!changed) {
        return OperationOutcome::Fail(texts::kTempReadFailed);
    }
    auto stored = ReadFromWorkingCopy(index);
    if (!stored) {
        return OperationOutcome::Fail(texts::kLoadFailed);
    }
    const print::ChartExtremes before = current_.chartExtremes;
    Present(index, *stored);
    // An edit widens the chart's range to take the new value in, and never narrows it.
    current_.chartExtremes = print::Widen(before, current_.chartExtremes);
    current_.chart = print::RangeFromExtremes(current_.chartExtremes);
    shownText = std::to_string(*value);
    modified_ = true;
    pointEdit_ = true;
    return OperationOutcome::Ok();
}

OperationOutcome DataSession::AddPoint() {
    if (!hasCurrent_) {
        return OperationOutcome::Nothing();
    }
    if (current_.record.pointCount >= kMaxPoints ||
        current_.values.size() >= static_cast<size_t>(kMaxPoints)) {
        return OperationOutcome::Fail(texts::kTooManyPoints, "提示", true);
    }
    return Rewrite(PointChange::Add, 0);
}

OperationOutcome DataSession::DeletePoint(int row) {
    if (!hasCurrent_ || current_.values.size() < 2 || row < 1 ||
        row > static_cast<int>(current_.values.size())) {
        return OperationOutcome::Nothing();
    }
    return Rewrite(PointChange::Delete, row - 1);
}

OperationOutcome DataSession::Rewrite(PointChange change, int point) {
    const bool add = change == PointChange::Add;
    {
        auto scratch = BinaryFile::OpenOwn(files_.ScratchCopy(), BinaryFile::Mode::Create);
        if (!scratch) {
            return OperationOutcome::Fail(add ? texts::kOpenWriteFailed : texts::kWriteFailed);
        }
    }
    auto read = datafile::ReadDataFile(files_.WorkingCopy());
    if (!read.Ok()) {
        if (read.GetError().kind == datafile::DataFileError::Kind::UnknownMarker) {
            return OperationOutcome::Fail(texts::kFormatError);
        }
        return OperationOutcome::Fail(add ? texts::kOpenReadFailed : texts::kOpenFailed);
    }
    datafile::DataFileContents& data = *read;
    const int index = current_.index;
    if (data.components.size() != rows_.size()) {
        return OperationOutcome::Fail(texts::kReadError);
    }
    Component& target = data.components[size_t(index)];
    if (add) {
        target.values.push_back(0);
    } else {
        target.values.erase(target.values.begin() + point);
    }
    // The changed component gets all its derived fields anew; the others keep their largest
    // deviations.
    target.record.pointCount = static_cast<uint16_t>(target.values.size());
    RefreshDerivedFields(target.record, target.values, true);
    if (!datafile::WriteDataFile(files_.WorkingCopy(), data.components, report_,
                                 datafile::DerivedFields::RecomputeKeepLargest,
                                 WorkingCopyWrite(files_.ScratchCopy()))) {
        return OperationOutcome::Fail(add ? texts::kOpenWriteFailed : texts::kWriteFailed);
    }
    modified_ = true;
    TakeComponents(data.components);
    Present(index, data.components[size_t(index)]);
    selectedPoint_ = add ? static_cast<int>(current_.values.size())
                         : std::min(point + 1, static_cast<int>(current_.values.size()));
    return OperationOutcome::Ok();
}

// ---- requirement ----------------------------------------------------------------------------

bool DataSession::FieldActs(RequirementField field, const RequirementEdit& edit) {
    if (!loaded_) {
        return false;
    }
    switch (field) {
        case RequirementField::Name:
            // Passing through the name field is no edit: only a new name is written.
            return hasCurrent_ && edit.name != current_.record.Name();
        case RequirementField::Design:
            if (edit.design == previous_.design) {
                return false;
            }
            previous_.design = static_cast<uint16_t>(std::clamp(edit.design, 0, 65535));
            return true;
        case RequirementField::Positive:
            if (edit.positive == previous_.positive) {
                return false;
            }
            previous_.positive = ClampI16(edit.positive);
            return true;
        case RequirementField::Negative:
            if (edit.negative == previous_.negative) {
                return false;
            }
            previous_.negative = ClampI16(edit.negative);
            return true;
    }
    return false;
}

Requirement DataSession::RequirementOf(const RequirementEdit& edit) {
    return {static_cast<uint16_t>(std::clamp(edit.design, 0, kMaxDesign)), ClampI16(edit.positive),
            ClampI16(edit.negative)};
}

bool DataSession::NameFits(const std::string& name) {
    return ComponentRecord::NameFits(name);
}

OperationOutcome DataSession::ChangeRequirement(const RequirementEdit& edit, bool withTicked) {
    if (!hasCurrent_) {
        return OperationOutcome::Nothing();
    }
    if (!NameFits(edit.name)) {
        return OperationOutcome::Fail(texts::kNameTooLong, "提示", true);
    }
    const Requirement r = RequirementOf(edit);
    const int current = current_.index;
    std::vector<int> targets;
    for (int row = 0; row < Count(); ++row) {
        if (row == current || (withTicked && ticks_[size_t(row)])) {
            targets.push_back(row);
        }
    }
    for (int row : targets) {
        // The name belongs to the shown component alone; ticked ones take the requirement.
        std::optional<std::string_view> name;
        if (row == current) {
            name = edit.name;
        }
        if (!datafile::StoreRequirement(files_.WorkingCopy(), row, positions_[size_t(row)], name,
                                        r)) {
            return OperationOutcome::Fail(texts::kTempReadFailed);
        }
        modified_ = true;
        componentShown_ = true;
        auto c = ReadFromWorkingCopy(row);
        if (!c) {
            return OperationOutcome::Fail(texts::kTempReadFailed, "");
        }
        rows_[size_t(row)].name = c->record.Name();
        rows_[size_t(row)].passRate =
            PassRateText(ComputeStatistics(c->values, c->record.GetRequirement()));
        if (row == current) {
            Present(row, *c);
        }
    }
    return OperationOutcome::Ok();
}

void DataSession::CommitEnter() {
    // Enter is no change of its own: the point edit it writes back already counted as one,
    // and after nothing was changed closing asks nothing.
    if (pointEdit_) {
        pointEdit_ = false;
        const int index = current_.index;
        if (hasCurrent_ && static_cast<size_t>(index) < positions_.size() &&
            datafile::StoreComponentInPlace(files_.WorkingCopy(), index, positions_[size_t(index)],
                                            current_.record, current_.values)) {
            if (auto c = ReadFromWorkingCopy(index)) {
                Present(index, *c);
            }
        }
    }
}

void DataSession::Tick(int row, bool on) {
    if (row >= 0 && row < Count()) {
        ticks_[size_t(row)] = on;
    }
}

void DataSession::ToggleAllTicks() {
    std::fill(ticks_.begin(), ticks_.end(), tickAllNext_);
    tickAllNext_ = !tickAllNext_;
}

// ---- download and outputs -------------------------------------------------------------------

bool DataSession::Adopt(const AdoptedData& data) {
    if (!ReplaceFile(data.destination, files_.WorkingCopy())) {
        return false;
    }
    loaded_ = true;
    Clear();
    rows_.reserve(data.components.size());
    const int64_t pointArea = datafile::PointAreaOffset(int64_t(data.components.size()));
    for (size_t i = 0; i < data.components.size(); ++i) {
        const Component& c = data.components[i];
        rows_.push_back(RowOf(int(i), c));
        positions_.push_back(pointArea + c.record.position);
    }
    ticks_.assign(rows_.size(), false);
    dataFile_ = PathToUtf8(data.destination);
    damagedFile_ = false;
    if (!data.components.empty()) {
        // The list keeps the rate of all the component's points; the shown component's is
        // that of the points it holds.
        const std::string listed = rows_[0].passRate;
        Present(0, data.components[0]);
        rows_[0].passRate = listed;
    }
    return true;
}

std::optional<std::vector<Component>> DataSession::ReadComponents(
    const std::vector<int>& rows) const {
    auto file = BinaryFile::OpenOwn(files_.WorkingCopy(), BinaryFile::Mode::Read);
    if (!file) {
        return std::nullopt;
    }
    std::vector<Component> components;
    for (int row : rows) {
        std::optional<Component> c;
        if (row >= 0 && static_cast<size_t>(row) < positions_.size()) {
            c = datafile::ReadComponentAt(*file, row, positions_[size_t(row)]);
        }
        if (!c) {
            return std::nullopt;
        }
        components.push_back(std::move(*c));
    }
    return components;
}

}  // namespace plakon::app
