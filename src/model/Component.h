#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plakon {

// The points of the current component live in a working array of this capacity; a stored
// component may count more (the stored count is 16-bit), but never more than this is held
// or edited at once.
inline constexpr int kMaxPoints = 1024;

// A number brought into a signed 16-bit field of the record: beyond its range it takes the
// nearer end.
inline int16_t ClampI16(int32_t v) {
    return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v);
}

// Name field of a component record: at most 39 bytes of GBK text and a NUL.
inline constexpr size_t kNameFieldSize = 40;

// The design value, the allowed positive deviation and the allowed negative deviation.
// Only the magnitude of the negative deviation counts; older files store it negative.
struct Requirement {
    uint16_t design = 0;
    int16_t positive = 0;
    int16_t negative = 0;
    friend bool operator==(const Requirement&, const Requirement&) = default;
};

// The stored description of one component (96 bytes on disk). The name is kept as the
// GBK bytes of its field, so copying a record never changes it.
struct ComponentRecord {
    std::array<char, kNameFieldSize> name{};
    int16_t average = 0;
    int16_t minimum = 0;
    int16_t maximum = 0;
    uint16_t pointCount = 0;
    uint16_t reserved = 0;  // bytes 48-49; never read by the program
    uint16_t design = 0;
    int32_t position = 0;
    int32_t end = 0;
    int16_t positive = 0;
    int16_t negative = 0;
    int16_t largestPositive = 0;
    int16_t largestNegative = 0;
    float passRate = 0;
    float aboveRate = 0;
    float belowRate = 0;

    Requirement GetRequirement() const { return {design, positive, negative}; }
    void SetRequirement(const Requirement& r) {
        design = r.design;
        positive = r.positive;
        negative = r.negative;
    }
    // The name as UTF-8.
    std::string Name() const;
    // Stores a UTF-8 name, shortened to 39 GBK bytes at a character boundary.
    void SetName(std::string_view utf8);
    // True when the UTF-8 name fits the field whole.
    static bool NameFits(std::string_view utf8);
};

// A component with its point values, as read from or written to a data file.
struct Component {
    ComponentRecord record;
    std::vector<int16_t> values;
};

}  // namespace plakon
