#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace plakon::test {

// Builds binary fixtures from their byte layouts: values are placed at explicit offsets,
// the buffer grows as needed and every byte nobody placed is zero.
class ByteWriter {
  public:
    ByteWriter& U8(size_t offset, uint8_t v);
    ByteWriter& I16(size_t offset, int16_t v);
    ByteWriter& U16(size_t offset, uint16_t v);
    ByteWriter& I32(size_t offset, int32_t v);
    ByteWriter& F32(size_t offset, float v);
    ByteWriter& Text(size_t offset, const std::string& bytes);  // raw bytes, no NUL added
    ByteWriter& Fill(size_t offset, size_t count, uint8_t v);
    ByteWriter& Resize(size_t size);

    const std::vector<unsigned char>& Bytes() const { return bytes_; }
    size_t Size() const { return bytes_.size(); }

  private:
    void Place(size_t offset, const void* data, size_t n);
    std::vector<unsigned char> bytes_;
};

int16_t GetI16(const std::vector<unsigned char>& b, size_t offset);
uint16_t GetU16(const std::vector<unsigned char>& b, size_t offset);
int32_t GetI32(const std::vector<unsigned char>& b, size_t offset);
float GetF32(const std::vector<unsigned char>& b, size_t offset);

}  // namespace plakon::test
