#include "history/History.h"

#include <sodium.h>

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/BinaryFile.h"
#include "platform/UserSession.h"

namespace plakon::history {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

struct OperationName {
    Operation op;
    std::string_view key;
    std::string_view label;
};
constexpr OperationName kOperations[] = {
    {Operation::Download, "download", "下载"},
    {Operation::OpenWithoutHistory, "open", "打开（无修改记录）"},
    {Operation::Import, "import", "导入"},
    {Operation::PointChanged, "point-changed", "修改测点"},
    {Operation::PointAdded, "point-added", "增加测点"},
    {Operation::PointDeleted, "point-deleted", "删除测点"},
    {Operation::RequirementChanged, "requirement-changed", "修改设计要求"},
    {Operation::Renamed, "renamed", "重命名"},
    {Operation::SavedSelected, "saved-selected", "保存所选构件"},
};

const OperationName& NameOf(Operation op) {
    for (const auto& n : kOperations) {
        if (n.op == op) {
            return n;
        }
    }
    return kOperations[0];
}

std::string Numbered(const char* before, size_t n, const char* after) {
    return before + std::to_string(n) + after;
}

// The deepest nesting of arrays and objects in a line, strings passed over: a record nests two
// levels, and a hostile line must not make the parser go thousands deep.
int NestingDepth(std::string_view line) {
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char ch : line) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (ch == '\\') {
                escaped = true;
            } else if (ch == '"') {
                inString = false;
            }
        } else if (ch == '"') {
            inString = true;
        } else if (ch == '[' || ch == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > 8) {
                return deepest;
            }
        } else if (ch == ']' || ch == '}') {
            --depth;
        }
    }
    return deepest;
}

bool IsHash(const std::string& s) {
    return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Typed reads of one member; false when it is there but not of the kind (or range) asked.
bool GetString(const Json& j, const char* key, std::string& out, bool required = false) {
    auto it = j.find(key);
    if (it == j.end()) {
        return !required;
    }
    if (!it->is_string()) {
        return false;
    }
    out = it->get<std::string>();
    return true;
}

bool GetInteger(const Json& j, const char* key, int64_t lo, int64_t hi, int64_t& out,
                bool required) {
    auto it = j.find(key);
    if (it == j.end()) {
        return !required;
    }
    if (it->is_number_unsigned()) {
        const uint64_t v = it->get<uint64_t>();
        if (v > static_cast<uint64_t>(hi)) {
            return false;
        }
        out = static_cast<int64_t>(v);
        return out >= lo;
    }
    if (!it->is_number_integer()) {
        return false;
    }
    out = it->get<int64_t>();
    return out >= lo && out <= hi;
}

bool GetRequirement(const Json& j, Requirement& out) {
    if (!j.is_object()) {
        return false;
    }
    int64_t design = 0, positive = 0, negative = 0;
    if (!GetInteger(j, "design", 0, UINT16_MAX, design, true) ||
        !GetInteger(j, "positive", INT16_MIN, INT16_MAX, positive, true) ||
        !GetInteger(j, "negative", INT16_MIN, INT16_MAX, negative, true)) {
        return false;
    }
    out = {static_cast<uint16_t>(design), static_cast<int16_t>(positive),
           static_cast<int16_t>(negative)};
    return true;
}

OrderedJson RequirementJson(const Requirement& r) {
    OrderedJson j;
    j["design"] = r.design;
    j["positive"] = r.positive;
    j["negative"] = r.negative;
    return j;
}

bool GetValue(const Json& j, const char* key, std::optional<int16_t>& out) {
    int64_t v = 0;
    if (!j.contains(key) || !GetInteger(j, key, INT16_MIN, INT16_MAX, v, true)) {
        return false;
    }
    out = static_cast<int16_t>(v);
    return true;
}

// One line as a record; nullopt when it is not one.
std::optional<Record> ParseRecord(std::string_view line) {
    if (NestingDepth(line) > 2) {
        return std::nullopt;
    }
    const Json j = Json::parse(line.begin(), line.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        return std::nullopt;
    }
    Record r;
    std::string op;
    int64_t component = 0, point = 0;
    if (!GetString(j, "time", r.time, true) || !GetString(j, "user", r.user, true) ||
        !GetString(j, "op", op, true) || !GetString(j, "name", r.name) ||
        !GetString(j, "reason", r.reason) || !GetString(j, "raw", r.rawHash) ||
        !GetString(j, "origin", r.origin) || !GetString(j, "file", r.fileHash, true) ||
        !GetString(j, "prev", r.previous) ||
        !GetInteger(j, "component", 0, INT32_MAX, component, false) ||
        !GetInteger(j, "point", 0, INT32_MAX, point, false)) {
        return std::nullopt;
    }
    auto operation = OperationFromKey(op);
    if (!operation || !IsHash(r.fileHash) || (!r.previous.empty() && !IsHash(r.previous)) ||
        (!r.rawHash.empty() && !IsHash(r.rawHash)) || (!r.origin.empty() && !IsHash(r.origin))) {
        return std::nullopt;
    }
    r.operation = *operation;
    r.component = static_cast<int>(component);
    r.point = static_cast<int>(point);
    switch (r.operation) {
        case Operation::PointChanged:
            if (!GetValue(j, "old", r.oldValue) || !GetValue(j, "new", r.newValue)) {
                return std::nullopt;
            }
            break;
        case Operation::PointAdded:
            if (!GetValue(j, "new", r.newValue)) {
                return std::nullopt;
            }
            break;
        case Operation::PointDeleted:
            if (!GetValue(j, "old", r.oldValue)) {
                return std::nullopt;
            }
            break;
        case Operation::RequirementChanged: {
            Requirement before, after;
            if (!j.contains("old") || !j.contains("new") || !GetRequirement(j["old"], before) ||
                !GetRequirement(j["new"], after)) {
                return std::nullopt;
            }
            r.oldRequirement = before;
            r.newRequirement = after;
            break;
        }
        case Operation::Renamed: {
            std::string before;
            if (!GetString(j, "old", before, true)) {
                return std::nullopt;
            }
            r.oldName = before;
            break;
        }
        default: {  // a component brought in
            if (!GetRequirement(j, r.requirement)) {
                return std::nullopt;
            }
            auto values = j.find("values");
            if (values == j.end() || !values->is_array() || values->size() > UINT16_MAX) {
                return std::nullopt;
            }
            r.values.reserve(values->size());
            for (const Json& v : *values) {
                if (!v.is_number_integer()) {
                    return std::nullopt;
                }
                const int64_t n = v.is_number_unsigned()
                                      ? static_cast<int64_t>(std::min<uint64_t>(
                                            v.get<uint64_t>(), uint64_t(INT16_MAX) + 1))
                                      : v.get<int64_t>();
                if (n < INT16_MIN || n > INT16_MAX) {
                    return std::nullopt;
                }
                r.values.push_back(static_cast<int16_t>(n));
            }
        }
    }
    return r;
}

}  // namespace

std::string_view OperationKey(Operation op) {
    return NameOf(op).key;
}

std::string_view OperationLabel(Operation op) {
    return NameOf(op).label;
}

std::optional<Operation> OperationFromKey(std::string_view key) {
    for (const auto& n : kOperations) {
        if (n.key == key) {
            return n.op;
        }
    }
    return std::nullopt;
}

bool BringsComponent(Operation op) {
    return op == Operation::Download || op == Operation::OpenWithoutHistory ||
           op == Operation::Import || op == Operation::SavedSelected;
}

Record Stamped(Operation op) {
    Record r;
    r.operation = op;
    r.time = LocalTimeWithOffset();
    r.user = CurrentUserName();
    return r;
}

std::string Sha256Hex(std::string_view bytes) {
    static const bool ready = sodium_init() >= 0;
    (void)ready;  // the hash needs no set-up; the library's own start is made once all the same
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * sizeof digest);
    for (unsigned char b : digest) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return hex;
}

std::filesystem::path HistoryPathFor(const std::filesystem::path& dataFile) {
    std::filesystem::path p = dataFile;
    p += ".history";
    return p;
}

std::string History::Line(const Record& r) {
    OrderedJson j;
    j["time"] = r.time;
    j["user"] = r.user;
    j["op"] = std::string(OperationKey(r.operation));
    if (r.component > 0) {
        j["component"] = r.component;
    }
    j["name"] = r.name;
    if (r.point > 0) {
        j["point"] = r.point;
    }
    switch (r.operation) {
        case Operation::PointChanged:
        case Operation::PointAdded:
        case Operation::PointDeleted:
            if (r.oldValue) {
                j["old"] = *r.oldValue;
            }
            if (r.newValue) {
                j["new"] = *r.newValue;
            }
            break;
        case Operation::RequirementChanged:
            j["old"] = RequirementJson(r.oldRequirement.value_or(Requirement{}));
            j["new"] = RequirementJson(r.newRequirement.value_or(Requirement{}));
            break;
        case Operation::Renamed:
            j["old"] = r.oldName.value_or(std::string());
            break;
        default:
            j["design"] = r.requirement.design;
            j["positive"] = r.requirement.positive;
            j["negative"] = r.requirement.negative;
            j["values"] = r.values;
    }
    if (!r.reason.empty()) {
        j["reason"] = r.reason;
    }
    if (!r.rawHash.empty()) {
        j["raw"] = r.rawHash;
    }
    if (!r.origin.empty()) {
        j["origin"] = r.origin;
    }
    j["file"] = r.fileHash;
    j["prev"] = r.previous;
    // A name or reason that is not UTF-8 is stored with its bad bytes replaced, never refused.
    return j.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

Result<History> History::Parse(std::string_view bytes) {
    if (bytes.size() > kMaxHistoryBytes) {
        return Error{"修改记录文件过大，未读取修改记录。"};
    }
    History h;
    h.exists_ = true;
    try {
        size_t start = 0, lineNumber = 0;
        while (start < bytes.size()) {
            ++lineNumber;
            const size_t end = bytes.find('\n', start);
            const size_t stop = end == std::string_view::npos ? bytes.size() : end;
            if (stop - start > kMaxLineBytes) {
                return Error{Numbered("修改记录文件已损坏（第 ", lineNumber,
                                      " 行过长），未读取修改记录。")};
            }
            const std::string_view line = bytes.substr(start, stop - start);
            if (end == std::string_view::npos) {
                // A line without its end was being written when the program stopped: the
                // change it records never reached the data file.
                h.tornBytes_ = line.size();
                break;
            }
            auto record = ParseRecord(line);
            if (!record) {
                return Error{Numbered("修改记录文件已损坏（第 ", lineNumber,
                                      " 行），未读取修改记录。")};
            }
            h.records_.push_back(std::move(*record));
            h.hashes_.push_back(Sha256Hex(line));
            start = stop + 1;
            h.bytes_ = start;
        }
    } catch (const std::exception&) {
        // Only running out of memory can reach here: the parser's errors are values.
        return Error{"修改记录文件过大，未读取修改记录。"};
    }
    return h;
}

Result<History> History::Read(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) {
        return History{};
    }
    auto bytes = ReadInputFile(path, kMaxHistoryBytes);
    if (!bytes) {
        return Error{"修改记录文件读取错误：" + bytes.ErrorMessage()};
    }
    return Parse(*bytes);
}

Status History::Append(const std::filesystem::path& path, std::span<const Record> records) {
    if (records.empty()) {
        return {};
    }
    std::string text;
    std::vector<std::string> hashes;
    std::string previous = LastHash();
    try {
        for (const Record& record : records) {
            Record chained = record;
            chained.previous = previous;
            const std::string line = Line(chained);
            previous = Sha256Hex(line);
            hashes.push_back(previous);
            text += line;
            text += '\n';
        }
    } catch (const std::exception&) {
        return Error{"写修改记录失败：内存不足"};
    }
    auto file = BinaryFile::Open(path, BinaryFile::Mode::OpenOrCreate);
    if (!file) {
        return Error{"写修改记录失败：" + file.ErrorMessage()};
    }
    const int64_t size = file->Size();
    if (size != static_cast<int64_t>(bytes_ + tornBytes_)) {
        return Error{"写修改记录失败：修改记录文件在读取之后被改动过。"};
    }
    const bool created = size == 0;
    if ((tornBytes_ > 0 && !file->SetSize(static_cast<int64_t>(bytes_))) ||
        !file->WriteAt(static_cast<int64_t>(bytes_), text.data(), text.size()) || !file->Sync()) {
        const std::string reason = LastFileError();
        file->SetSize(static_cast<int64_t>(bytes_));  // no half record left behind
        return Error{"写修改记录失败：" + reason};
    }
    if (!file->Close()) {
        return Error{"写修改记录失败：" + LastFileError()};
    }
    if (created && !SyncFolder(path.has_parent_path() ? path.parent_path()
                                                      : std::filesystem::path("."))) {
        return Error{"写修改记录失败：" + LastFileError()};
    }
    for (size_t i = 0; i < records.size(); ++i) {
        records_.push_back(records[i]);
        records_.back().previous = i == 0 ? LastHash() : hashes[i - 1];
    }
    hashes_.insert(hashes_.end(), hashes.begin(), hashes.end());
    bytes_ += text.size();
    tornBytes_ = 0;
    exists_ = true;
    return {};
}

Verdict Verify(const History& history, std::string_view dataFileBytes) {
    const auto& records = history.Records();
    const auto& hashes = history.Hashes();
    Verdict v;
    if (records.empty()) {
        return v;
    }
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].previous != (i == 0 ? std::string() : hashes[i - 1])) {
            v.state = Verdict::State::RecordMismatch;
            v.record = i + 1;
            v.message = Numbered("修改记录第 ", i + 1,
                                 " 条与前一条记录不符：修改记录被修改或删除过。");
            return v;
        }
    }
    const std::string fileHash = Sha256Hex(dataFileBytes);
    const std::string& last = records.back().fileHash;
    if (fileHash == last) {
        v.state = Verdict::State::Intact;
        return v;
    }
    // The records of the last change all carry the file after it; the file before it is the
    // one the record before them names.
    size_t first = records.size();
    while (first > 0 && records[first - 1].fileHash == last) {
        --first;
    }
    if (first > 0 && records[first - 1].fileHash == fileHash) {
        v.state = Verdict::State::LastChangeUnsaved;
        v.record = first + 1;
        v.message = Numbered("最后一次修改可能没有保存：数据文件仍是修改记录第 ", first + 1,
                             " 条之前的内容。");
        return v;
    }
    v.state = Verdict::State::ChangedOutside;
    v.record = records.size();
    v.message = Numbered("数据文件在本程序之外被修改：与修改记录第 ", records.size(),
                         " 条不符。");
    return v;
}

Result<std::vector<ReplayedComponent>, ReplayError> Replay(const History& history) {
    std::vector<ReplayedComponent> components;
    const auto& records = history.Records();
    for (size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        auto misfit = [&] {
            return ReplayError{i + 1, Numbered("修改记录第 ", i + 1,
                                               " 条与之前的记录不符，无法还原。")};
        };
        const size_t count = components.size();
        if (BringsComponent(r.operation)) {
            if (r.component < 1 || static_cast<size_t>(r.component) > count + 1) {
                return misfit();
            }
            ReplayedComponent c;
            c.name = r.name;
            c.requirement = r.requirement;
            c.values = r.values;
            c.original.assign(r.values.begin(), r.values.end());
            components.insert(components.begin() + (r.component - 1), std::move(c));
            continue;
        }
        if (r.component < 1 || static_cast<size_t>(r.component) > count) {
            return misfit();
        }
        ReplayedComponent& c = components[static_cast<size_t>(r.component) - 1];
        const size_t points = c.values.size();
        const size_t p = static_cast<size_t>(r.point);
        switch (r.operation) {
            case Operation::PointChanged:
                if (p < 1 || p > points || c.values[p - 1] != r.oldValue) {
                    return misfit();
                }
                c.values[p - 1] = *r.newValue;
                break;
            case Operation::PointAdded:
                if (p < 1 || p > points + 1 || points >= UINT16_MAX) {
                    return misfit();
                }
                c.values.insert(c.values.begin() + (p - 1), *r.newValue);
                c.original.insert(c.original.begin() + (p - 1), std::nullopt);
                break;
            case Operation::PointDeleted:
                if (p < 1 || p > points || c.values[p - 1] != r.oldValue) {
                    return misfit();
                }
                c.values.erase(c.values.begin() + (p - 1));
                c.original.erase(c.original.begin() + (p - 1));
                break;
            case Operation::RequirementChanged:
                if (c.requirement != r.oldRequirement) {
                    return misfit();
                }
                c.requirement = *r.newRequirement;
                break;
            case Operation::Renamed:
                if (c.name != r.oldName) {
                    return misfit();
                }
                c.name = r.name;
                break;
            default:
                break;
        }
    }
    return components;
}

std::optional<size_t> FirstDifference(std::span<const ReplayedComponent> replayed,
                                      std::span<const Component> file) {
    const size_t common = std::min(replayed.size(), file.size());
    for (size_t i = 0; i < common; ++i) {
        const ReplayedComponent& a = replayed[i];
        const ComponentRecord& r = file[i].record;
        if (a.name != r.Name() || !(a.requirement == r.GetRequirement()) ||
            a.values != file[i].values) {
            return i + 1;
        }
    }
    if (replayed.size() != file.size()) {
        return common + 1;
    }
    return std::nullopt;
}

}  // namespace plakon::history
