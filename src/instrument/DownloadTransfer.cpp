// The two conversations of a download: the serial instrument read address by address, the
// USB instrument's memory image read block by block. Each collects the records and their
// point area, then hands them to Deliver.
#include <algorithm>
#include <vector>

#include "instrument/InstrumentDownload.h"
#include "instrument/InstrumentLayout.h"

namespace plakon::instrument {

namespace fs = std::filesystem;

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

    // A destination that cannot be created is told before the long transfer, not after it.
    PartFile part(destination);
    if (!part.Create()) {
        host_.ShowMessage(texts::kFileOpenFailed);
        endLink();
        host_.ResetButtons();
        return DownloadOutcome::FileError;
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
    // What arrives: the headers, then the point area.
    const int64_t expected = int64_t(count) * serialmap::kHeaderSize + total;
    for (int i = 0; i < count; ++i) {
        Received(int64_t(i) * serialmap::kHeaderSize, expected);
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

    // The area grows as blocks come in rather than being sized by the announced total.
    std::vector<unsigned char> area;
    std::vector<unsigned char> block(serialmap::kBlockSize + kReadFrameBytes);
    uint32_t address = serialmap::kPointArea;
    while (static_cast<int64_t>(area.size()) < total) {
        Received(int64_t(count) * serialmap::kHeaderSize + int64_t(area.size()), expected);
        got = read(address, serialmap::kBlockSize, block.data());
        // An answer without data would never advance: the line is gone.
        if (got <= static_cast<int>(kReadFrameBytes)) {
            return brokenLink();
        }
        const int64_t data = got - static_cast<int>(kReadFrameBytes);
        // The instrument answers whole blocks; what lies past the area is not ours.
        const int64_t useful = std::min(data, total - static_cast<int64_t>(area.size()));
        const unsigned char* first = block.data() + kReadLeadBytes;
        area.insert(area.end(), first, first + useful);
        address += static_cast<uint32_t>(data);
    }

    // Points said to lie outside the area that was read are a garbled header.
    auto decoded = DecodeSerialRecords(std::move(records), std::move(area));
    if (!decoded) {
        return brokenLink();
    }
    if (!Deliver(part, destination, std::move(*decoded), settings)) {
        return writeFailed();
    }
    ReportSuccess(count);
    endLink();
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
        Received(int64_t(received), int64_t(announced));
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

    PartFile part(destination);
    if (!part.Create()) {
        host_.ShowMessage(texts::kFileOpenFailed);
        closeDevice();
        host_.ResetButtons();
        return DownloadOutcome::FileError;
    }
    if (!Deliver(part, destination, std::move(*decoded), settings)) {
        return writeFailed();
    }
    ReportSuccess(count);
    length = sizeof kUsbAcknowledge;
    usb_.CH375WriteData(0, kUsbAcknowledge, &length);
    closeDevice();
    return DownloadOutcome::Success;
}

}  // namespace plakon::instrument
