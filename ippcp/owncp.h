// Helpers shared by the kit's own sources; not part of its interface.
#ifndef IPPCP_OWNCP_H
#define IPPCP_OWNCP_H

#include <cstddef>
#include <cstdint>

namespace ippcp {

constexpr uint32_t rotl32(uint32_t x, unsigned n)
{
    return (x << (n & 31)) | (x >> ((32 - n) & 31));
}

inline uint32_t load_be32(const uint8_t *p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

inline void store_be32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Kit objects live in caller blocks of any alignment; each is used at the
// first 8-byte boundary inside its block, so the sizes carry that slack.
constexpr size_t kAlignSlack = 8;

template <typename T, typename Block>
T *aligned_in(Block *block)
{
    auto addr = reinterpret_cast<uintptr_t>(block);
    return reinterpret_cast<T *>((addr + kAlignSlack - 1) & ~uintptr_t{kAlignSlack - 1});
}

// Marks that tell one kind of context from another (and from garbage).
constexpr uint32_t kIdSM3 = 0x534d3320;  // "SM3 "
constexpr uint32_t kIdSMS4 = 0x534d5334; // "SMS4"

} // namespace ippcp

#endif
