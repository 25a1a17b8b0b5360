#pragma once
// What the instruments send, taken apart into components: the serial record headers with the
// point area read after them, and the USB memory image.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "model/Component.h"

namespace plakon::instrument {

// Downloaded components and their point area as the data file takes it (little-endian
// 16-bit points). Each record's position and end are offsets into that area and its derived
// fields are computed; values hold every point of the record.
struct DecodedRecords {
    std::vector<Component> components;
    std::vector<unsigned char> points;
};

// A serial record header (64 bytes) as a component record: name, stored statistics, point
// count, the reserved bytes and the record's start and end in the point area, unchecked.
ComponentRecord DecodeSerialHeader(const unsigned char* header);
// The largest point area that records can announce: two bytes for each of their points, and
// never more than a data file's 32-bit positions reach.
int64_t SerialPointAreaLimit(std::span<const ComponentRecord> records);
// The serial records with the point area read for them: each record's values taken from the
// area at its position, its largest deviations and rates computed (the instrument's own
// average, minimum and maximum kept). nullopt when a record's points lie outside the area:
// its header is garbled.
std::optional<DecodedRecords> DecodeSerialRecords(std::vector<ComponentRecord> records,
                                                  std::vector<unsigned char> area);

// A USB memory image taken apart: its components laid back to back in the point area, every
// derived field computed. No components: the instrument holds no data. nullopt: the image
// contradicts itself (a broken link).
std::optional<DecodedRecords> DecodeUsbImage(std::span<const unsigned char> image);

}  // namespace plakon::instrument
