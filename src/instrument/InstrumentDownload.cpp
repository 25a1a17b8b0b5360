#include "instrument/InstrumentDownload.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>
#include <vector>

#include "instrument/InstrumentLayout.h"
#include "platform/BinaryFile.h"
#include "platform/Bytes.h"

namespace plakon::instrument {

namespace fs = std::filesystem;

namespace {

// The destination under construction: written as "<name>.part" beside it, renamed over it
// once complete, removed otherwise.
class PartFile {
  public:
    // A destination reached through a symbolic link is the link's file: the link stays.
    explicit PartFile(const fs::path& destination)
        : destination_(FinalTarget(destination)), part_(PartPath(destination)) {}
    ~PartFile() {
        if (!committed_) {
            file_.Close();
            std::error_code ec;
            fs::remove(part_, ec);
        }
    }
    bool Create() {
        auto opened = BinaryFile::Open(part_, BinaryFile::Mode::Create);
        if (!opened) {
            return false;
        }
        file_ = std::move(*opened);
        return true;
    }
    BinaryFile& File() { return file_; }
    bool Commit() {
        bool ok = file_.Sync();
        file_.Close();
        std::error_code ec;
        if (ok) {
            fs::rename(part_, destination_, ec);
        }
        committed_ = ok && !ec;
        return committed_;
    }

  private:
    fs::path destination_;
    fs::path part_;
    BinaryFile file_;
    bool committed_ = false;
};

std::string Format(const char* format, int value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

ListRow MakeListRow(int index, const ComponentRecord& record) {
    return {index, Format("%d", index + 1), record.Name(), Format("%d", record.pointCount),
            RateText(record.passRate)};
}

ShownComponent MakeShown(const ComponentRecord& record, const std::vector<int16_t>& values) {
    ShownComponent shown;
    shown.component.record = record;
    // The current component holds at most kMaxPoints points; the file keeps them all.
    const size_t held = std::min(values.size(), static_cast<size_t>(kMaxPoints));
    shown.component.values.assign(values.begin(), values.begin() + static_cast<long>(held));
    shown.statistics = ComputeStatistics(shown.component.values, record.GetRequirement());
    return shown;
}

void StoreDeviationsAndRates(ComponentRecord& record, const Statistics& s) {
    record.largestPositive = static_cast<int16_t>(s.largestPositive);
    record.largestNegative = static_cast<int16_t>(s.largestNegative);
    record.passRate = s.passRate;
    record.aboveRate = s.aboveRate;
    record.belowRate = s.belowRate;
}

fs::path WithDefaultExtension(fs::path path) {
    if (path.extension().empty()) {
        path += std::string(".") + kUsbExtension;
    }
    return path;
}

bool UpdateWorkingCopy(const fs::path& destination, const DownloadSettings& settings) {
    return settings.workingCopy.empty() || ReplaceFile(destination, settings.workingCopy).Ok();
}

}  // namespace

ComponentRecord DecodeSerialHeader(const unsigned char* h) {
    ComponentRecord record;
    std::copy_n(h + header::kName, header::kNameSize, record.name.begin());
    record.average = static_cast<int16_t>(GetBe16(h + header::kAverage));
    record.minimum = static_cast<int16_t>(GetBe16(h + header::kMinimum));
    record.maximum = static_cast<int16_t>(GetBe16(h + header::kMaximum));
    record.pointCount = GetBe16(h + header::kPointCount);
    record.reserved = GetBe16(h + header::kReserved);
    record.position = static_cast<int32_t>(GetBe32(h + header::kStart));
    record.end = static_cast<int32_t>(GetBe32(h + header::kEnd));
    return record;
}

int64_t SerialPointAreaLimit(std::span<const ComponentRecord> records) {
    int64_t points = 0;
    for (const ComponentRecord& r : records) {
        points += r.pointCount;
    }
    // Positions in a data file are signed 32-bit offsets into its point area.
    return std::min<int64_t>(2 * points, std::numeric_limits<int32_t>::max());
}

std::optional<DecodedUsbImage> DecodeUsbImage(std::span<const unsigned char> image) {
    if (image.size() < usbimage::kRecords) {
        return std::nullopt;
    }
    DecodedUsbImage decoded;
    const int count = static_cast<int16_t>(GetBe16(image.data() + usbimage::kRecordCount));
    if (count < 1) {
        return decoded;
    }
    const int64_t pointBytes = int64_t{GetBe16(image.data() + usbimage::kUsedLength)} -
                               int64_t{usbimage::kRecordHead} * count - int64_t{usbimage::kRecords};
    if (pointBytes < 0) {
        return std::nullopt;
    }
    // Every size below is bounded by the image (at most 65535 bytes) before it sizes anything.
    decoded.points.assign(static_cast<size_t>(pointBytes), 0);
    size_t cursor = usbimage::kRecords;
    int64_t offset = 0;
    for (int i = 0; i < count; ++i) {
        if (cursor + usbimage::kRecordHead > image.size()) {
            return std::nullopt;
        }
        const unsigned char* r = image.data() + cursor;
        const size_t n = GetBe16(r + usbimage::kPointCount);
        // The record's points must lie within both the image and the point area.
        if (cursor + usbimage::kRecordHead + 2 * n > image.size() ||
            offset + 2 * static_cast<int64_t>(n) > pointBytes) {
            return std::nullopt;
        }
        char name[32];
        std::snprintf(name, sizeof name, "%d%d%d%d", r[0], r[1], r[2], r[3]);
        Component c;
        std::copy_n(name, std::strlen(name), c.record.name.begin());
        c.record.design =
            static_cast<uint16_t>(r[usbimage::kDesign] * 4096 + r[usbimage::kDesign + 1]);
        c.record.pointCount = static_cast<uint16_t>(n);
        c.values.resize(n);
        for (size_t j = 0; j < n; ++j) {
            const unsigned char* p = r + usbimage::kPoints + 2 * j;
            const uint16_t value = static_cast<uint16_t>(p[0] * 256 + p[1]);
            StoreU16(decoded.points.data() + offset + 2 * j, value);
            c.values[j] = static_cast<int16_t>(value);
        }
        const Statistics s = ComputeStatistics(c.values, c.record.GetRequirement());
        c.record.average = static_cast<int16_t>(s.average);
        c.record.minimum = static_cast<int16_t>(s.minimum);
        c.record.maximum = static_cast<int16_t>(s.maximum);
        StoreDeviationsAndRates(c.record, s);
        c.record.position = static_cast<int32_t>(offset);
        c.record.end = static_cast<int32_t>(offset + 2 * static_cast<int64_t>(n));
        offset = c.record.end;
        cursor += usbimage::kRecordHead + 2 * n;
        decoded.components.push_back(std::move(c));
    }
    return decoded;
}

fs::path PartPath(const fs::path& destination) {
    return FinalTarget(destination).string() + ".part";
}

std::string ProgressText(int done, int total) {
    char text[64];
    double percent = total > 0 ? static_cast<double>(done) / total * 100.0 : 100.0;
    std::snprintf(text, sizeof text, texts::kProgress, percent);
    return text;
}

std::string CaptionText(const fs::path& destination) {
    char text[128];
    std::snprintf(text, sizeof text, texts::kCaption, texts::kVersion);
    return std::string(text) + " - " + destination.string();
}

InstrumentDownload::InstrumentDownload(DownloadHost& host, SerialChannel& serial, Ch375Device& usb)
    : host_(host), serial_(serial), usb_(usb) {
    serial_.SetMessageSink([this](const std::string& text) { host_.ShowMessage(text); });
}

InstrumentDownload::~InstrumentDownload() {
    Wait();
    serial_.SetMessageSink(nullptr);
}

DownloadOutcome InstrumentDownload::Wait() {
    if (worker_.joinable()) {
        worker_.join();
    }
    return outcome_;
}

void InstrumentDownload::Start(
    DownloadOutcome (InstrumentDownload::*procedure)(const fs::path&, const DownloadSettings&),
    fs::path destination, DownloadSettings settings) {
    running_ = true;
    worker_ = std::thread(
        [this, procedure, destination = std::move(destination), settings = std::move(settings)] {
            outcome_ = (this->*procedure)(destination, settings);
            cancel_ = false;
            running_ = false;
        });
}

bool InstrumentDownload::ReadInstrumentRecords(const DownloadSettings& settings) {
    if (running_) {
        return false;
    }
    Wait();
    outcome_ = DownloadOutcome::Cancelled;
    if (!host_.AskToSave()) {
        return false;
    }
    if (usb_.CH375OpenDevice(0) != Ch375Device::kInvalidHandle) {
        auto chosen = host_.AskDestination({"楼板测厚文件(*.TKY)", "*.TKY", kUsbExtension});
        if (!chosen) {
            usb_.CH375CloseDevice(0);
            return false;
        }
        Start(&InstrumentDownload::DownloadUsb, WithDefaultExtension(*chosen), settings);
        return true;
    }
    const bool usbDenied = usb_.AccessDenied();
    if (serial_.FindInstrumentPort()) {
        auto chosen = host_.AskDestination({"数据文件 (*.TKD)", "*.TKD", kUsbExtension});
        if (!chosen) {
            serial_.CloseComPort();
            return false;
        }
        Start(&InstrumentDownload::DownloadSerial, WithDefaultExtension(*chosen), settings);
        return true;
    }
    outcome_ = DownloadOutcome::NotConnected;
    host_.AppendLog(texts::kNotConnected, true);
    // Tell the user why an instrument that is plugged in could not be reached.
    if (usbDenied) {
        host_.AppendLog(texts::kUsbDenied, true);
    }
    for (const fs::path& device : serial_.DeniedDevices()) {
        char text[512];
        const std::u8string name = device.u8string();
        std::snprintf(text, sizeof text, texts::kSerialDenied,
                      reinterpret_cast<const char*>(name.c_str()));
        host_.AppendLog(text, true);
    }
    return false;
}

DownloadOutcome InstrumentDownload::DownloadSerial(const fs::path& destination,
                                                   const DownloadSettings& settings) {
    // Every failure ends the conversation and closes the port.
    auto endLink = [this] {
        serial_.SendCommand(CMD_END, frame::kSize, 0);
        serial_.CloseComPort();
    };
    auto brokenLink = [&] {
        host_.AppendLog(cancel_ ? texts::kInterrupted : texts::kBrokenLink, true);
        endLink();
        host_.ResetButtons();
        return cancel_ ? DownloadOutcome::Cancelled : DownloadOutcome::BrokenLink;
    };
    auto writeFailed = [&] {
        host_.AppendLog(texts::kFileWriteFailed, true);
        endLink();
        host_.ResetButtons();
        return DownloadOutcome::FileError;
    };
    // A command is sent and its answer taken whole; anything less is a broken link.
    auto read = [&](uint32_t address, uint32_t length, unsigned char* answer) -> int {
        if (cancel_ || serial_.SendCommand(CMD_READ, length, address) != 1) {
            return -1;
        }
        unsigned got = serial_.ReadComm(answer, length + kReadFrameBytes);
        return got == SerialChannel::kNoPort ? -1 : static_cast<int>(got);
    };

    host_.SetComponentShown(false);
    host_.EnableButtons(false);

    unsigned char countAnswer[2 + kReadFrameBytes] = {};
    int got = read(serialmap::kRecordCount, 2, countAnswer);
    // No answer at all reads as a count of 0; half a count is no count.
    if (got < 0 || (got > 0 && got < static_cast<int>(kReadLeadBytes + 2))) {
        return brokenLink();
    }
    const int count = static_cast<int16_t>(GetBe16(countAnswer + kReadLeadBytes));
    if (count <= 0) {
        host_.AppendLog(texts::kNoData, true);
        host_.ResetButtons();
        endLink();
        return DownloadOutcome::NoData;
    }

    host_.ClearList();
    host_.ClearGrid();
    PartFile part(destination);
    if (!part.Create()) {
        host_.ShowMessage(texts::kFileOpenFailed);
        endLink();
        host_.ResetButtons();
        return DownloadOutcome::FileError;
    }
    BinaryFile& file = part.File();
    host_.BeginDataFile(destination, CaptionText(destination));
    if (!datafile::WriteHeader(file, count, settings.report)) {
        return writeFailed();
    }

    // The last header's end offset is the size of the whole point area.
    unsigned char totalAnswer[4 + kReadFrameBytes] = {};
    got = read(serialmap::kHeaders + serialmap::kHeaderSize * (count - 1) + header::kEnd, 4,
               totalAnswer);
    if (got < static_cast<int>(sizeof totalAnswer)) {
        return brokenLink();
    }
    const int64_t total = static_cast<int32_t>(GetBe32(totalAnswer + kReadLeadBytes));
    if (total < 0) {
        return brokenLink();
    }

    // The headers come first: the total is taken only when the announced records can hold
    // it, so a garbled or hostile total never keeps the line busy for days.
    std::vector<ComponentRecord> records;
    records.reserve(static_cast<size_t>(count));
    unsigned char headerAnswer[serialmap::kHeaderSize + kReadFrameBytes];
    for (int i = 0; i < count; ++i) {
        std::fill(std::begin(headerAnswer), std::end(headerAnswer), 0);
        got = read(serialmap::kHeaders + serialmap::kHeaderSize * i, serialmap::kHeaderSize,
                   headerAnswer);
        if (got < static_cast<int>(sizeof headerAnswer)) {
            return brokenLink();
        }
        records.push_back(DecodeSerialHeader(headerAnswer + kReadLeadBytes));
    }
    if (total > SerialPointAreaLimit(records)) {
        return brokenLink();
    }

    const int64_t pointArea = datafile::PointAreaOffset(count);
    std::vector<unsigned char> block(serialmap::kBlockSize + kReadFrameBytes);
    uint32_t address = serialmap::kPointArea;
    int64_t received = 0;
    while (received < total) {
        got = read(address, serialmap::kBlockSize, block.data());
        // An answer without data would never advance: the line is gone.
        if (got <= static_cast<int>(kReadFrameBytes)) {
            return brokenLink();
        }
        const int64_t data = got - static_cast<int>(kReadFrameBytes);
        // The instrument answers whole blocks; what lies past the area is not ours.
        const int64_t useful = std::min(data, total - received);
        if (!file.WriteAt(pointArea + received, block.data() + kReadLeadBytes,
                          static_cast<size_t>(useful))) {
            return writeFailed();
        }
        address += static_cast<uint32_t>(data);
        received += data;
    }

    Requirement shownRequirement;
    for (int i = 0; i < count; ++i) {
        ComponentRecord& record = records[size_t(i)];
        // Points said to lie outside the area that was read are a garbled header.
        const int64_t size = 2 * int64_t{record.pointCount};
        if (record.position < 0 || record.position + size > total) {
            return brokenLink();
        }
        host_.AppendDataPosition(pointArea + record.position);
        auto values = datafile::ReadValues(file, pointArea + record.position, record.pointCount);
        if (!values) {
            return writeFailed();
        }
        StoreDeviationsAndRates(record, ComputeStatistics(*values, record.GetRequirement()));
        unsigned char bytes[datafile::kRecordSize];
        datafile::EncodeRecord(record, bytes);
        if (!file.WriteAt(datafile::RecordOffset(i), bytes, sizeof bytes)) {
            return writeFailed();
        }
        if (i == 0) {
            host_.ShowComponent(MakeShown(record, *values));
            shownRequirement = record.GetRequirement();
        }
        host_.AddListRow(MakeListRow(i, record));
        host_.RequestRefresh();
        host_.AppendLog(ProgressText(i, count), false);
    }

    // The file goes into place, and over the working copy, before success is reported.
    if (!part.Commit() || !UpdateWorkingCopy(destination, settings)) {
        return writeFailed();
    }
    host_.AppendLog(ProgressText(count, count), false);
    host_.AppendLog(texts::kSuccess, false);
    host_.EnableButtons(true);
    host_.SelectListRow(0);
    endLink();
    host_.SetPreviousRequirement(shownRequirement);
    return DownloadOutcome::Success;
}

DownloadOutcome InstrumentDownload::DownloadUsb(const fs::path& destination,
                                                const DownloadSettings& settings) {
    auto closeDevice = [this] { usb_.CH375CloseDevice(0); };
    auto brokenLink = [&] {
        host_.AppendLog(cancel_ ? texts::kInterrupted : texts::kBrokenLink, true);
        host_.ResetButtons();
        closeDevice();
        return cancel_ ? DownloadOutcome::Cancelled : DownloadOutcome::BrokenLink;
    };
    auto noData = [&] {
        host_.AppendLog(texts::kNoData, true);
        host_.ResetButtons();
        closeDevice();
        return DownloadOutcome::NoData;
    };
    auto writeFailed = [&] {
        host_.AppendLog(texts::kFileWriteFailed, true);
        host_.ResetButtons();
        closeDevice();
        return DownloadOutcome::FileError;
    };

    host_.EnableButtons(false);

    uint32_t length = sizeof kUsbRequest;
    if (!usb_.CH375WriteData(0, kUsbRequest, &length)) {
        return brokenLink();
    }
    unsigned char lengthBytes[usbimage::kLengthSize] = {};
    length = sizeof lengthBytes;
    if (!usb_.CH375ReadData(0, lengthBytes, &length) || length != sizeof lengthBytes) {
        return brokenLink();
    }
    const size_t announced = GetBe16(lengthBytes);
    if (announced == 0) {
        length = sizeof kUsbAcknowledge;
        usb_.CH375WriteData(0, kUsbAcknowledge, &length);
        return noData();
    }

    std::vector<unsigned char> image(announced, 0);
    size_t received = 0;
    while (received < announced) {
        // Never ask for more than the image still lacks; a block that brings nothing, or
        // more than asked for, is a link that no longer follows the protocol.
        const uint32_t wanted =
            static_cast<uint32_t>(std::min(usbimage::kBlockSize, announced - received));
        length = wanted;
        if (cancel_ || !usb_.CH375ReadData(0, image.data() + received, &length) || length == 0 ||
            length > wanted) {
            return brokenLink();
        }
        received += length;
    }
    if (announced < usbimage::kRecords) {
        return brokenLink();
    }
    auto decoded = DecodeUsbImage(image);
    if (!decoded) {
        return brokenLink();
    }
    if (decoded->components.empty()) {
        return noData();
    }
    const int count = static_cast<int>(decoded->components.size());

    host_.ClearList();
    PartFile part(destination);
    if (!part.Create()) {
        host_.ShowMessage(texts::kFileOpenFailed);
        closeDevice();
        host_.ResetButtons();
        return DownloadOutcome::FileError;
    }
    BinaryFile& file = part.File();
    host_.ClearGrid();
    host_.BeginDataFile(destination, CaptionText(destination));
    if (!datafile::WriteHeader(file, count, settings.report)) {
        return writeFailed();
    }
    const int64_t pointArea = datafile::PointAreaOffset(count);
    Requirement shownRequirement;
    for (int i = 0; i < count; ++i) {
        const Component& c = decoded->components[size_t(i)];
        host_.AppendDataPosition(pointArea + c.record.position);
        unsigned char bytes[datafile::kRecordSize];
        datafile::EncodeRecord(c.record, bytes);
        if (!file.WriteAt(datafile::RecordOffset(i), bytes, sizeof bytes)) {
            return writeFailed();
        }
        if (i == 0) {
            host_.ShowComponent(MakeShown(c.record, c.values));
            shownRequirement = c.record.GetRequirement();
        }
        host_.AddListRow(MakeListRow(i, c.record));
        host_.RequestRefresh();
        host_.AppendLog(ProgressText(i, count), false);
    }
    const std::vector<unsigned char>& points = decoded->points;
    if (!points.empty() && !file.WriteAt(pointArea, points.data(), points.size())) {
        return writeFailed();
    }
    if (!part.Commit() || !UpdateWorkingCopy(destination, settings)) {
        return writeFailed();
    }
    host_.AppendLog(ProgressText(count, count), false);
    host_.AppendLog(texts::kSuccess, false);
    host_.EnableButtons(true);
    host_.SelectListRow(0);
    length = sizeof kUsbAcknowledge;
    usb_.CH375WriteData(0, kUsbAcknowledge, &length);
    host_.SetPreviousRequirement(shownRequirement);
    closeDevice();
    return DownloadOutcome::Success;
}

}  // namespace plakon::instrument
