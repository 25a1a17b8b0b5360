#pragma once
#include <cstdint>
#include <cstring>

// Little-endian fields in byte buffers. Every stored integer and float of the program's
// files and of the instrument's frames is little-endian, whatever the host is.
namespace plakon {

inline uint16_t LoadU16(const unsigned char* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
inline int16_t LoadI16(const unsigned char* p) {
    return int16_t(LoadU16(p));
}
inline uint32_t LoadU32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline int32_t LoadI32(const unsigned char* p) {
    return int32_t(LoadU32(p));
}
inline float LoadF32(const unsigned char* p) {
    uint32_t bits = LoadU32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

inline void StoreU16(unsigned char* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void StoreI16(unsigned char* p, int16_t v) {
    StoreU16(p, uint16_t(v));
}
inline void StoreU32(unsigned char* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline void StoreI32(unsigned char* p, int32_t v) {
    StoreU32(p, uint32_t(v));
}
inline void StoreF32(unsigned char* p, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    StoreU32(p, bits);
}

}  // namespace plakon
