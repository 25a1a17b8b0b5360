#include "support/Bytes.h"

namespace plakon::test {

void ByteWriter::Place(size_t offset, const void* data, size_t n) {
    if (bytes_.size() < offset + n) {
        bytes_.resize(offset + n, 0);
    }
    std::memcpy(bytes_.data() + offset, data, n);
}

// The fixtures are little-endian, as is every machine these tests run on.
ByteWriter& ByteWriter::U8(size_t o, uint8_t v) {
    Place(o, &v, 1);
    return *this;
}
ByteWriter& ByteWriter::I16(size_t o, int16_t v) {
    Place(o, &v, 2);
    return *this;
}
ByteWriter& ByteWriter::U16(size_t o, uint16_t v) {
    Place(o, &v, 2);
    return *this;
}
ByteWriter& ByteWriter::I32(size_t o, int32_t v) {
    Place(o, &v, 4);
    return *this;
}
ByteWriter& ByteWriter::F32(size_t o, float v) {
    Place(o, &v, 4);
    return *this;
}
ByteWriter& ByteWriter::Text(size_t o, const std::string& s) {
    Place(o, s.data(), s.size());
    return *this;
}
ByteWriter& ByteWriter::Fill(size_t o, size_t count, uint8_t v) {
    std::vector<unsigned char> fill(count, v);
    Place(o, fill.data(), count);
    return *this;
}
ByteWriter& ByteWriter::Resize(size_t size) {
    bytes_.resize(size, 0);
    return *this;
}

template <typename T>
static T Get(const std::vector<unsigned char>& b, size_t o) {
    T v{};
    if (o + sizeof(T) <= b.size()) {
        std::memcpy(&v, b.data() + o, sizeof(T));
    }
    return v;
}
int16_t GetI16(const std::vector<unsigned char>& b, size_t o) {
    return Get<int16_t>(b, o);
}
uint16_t GetU16(const std::vector<unsigned char>& b, size_t o) {
    return Get<uint16_t>(b, o);
}
int32_t GetI32(const std::vector<unsigned char>& b, size_t o) {
    return Get<int32_t>(b, o);
}
float GetF32(const std::vector<unsigned char>& b, size_t o) {
    return Get<float>(b, o);
}

}  // namespace plakon::test
