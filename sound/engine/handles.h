#ifndef VELORA_SOUND_HANDLES_H
#define VELORA_SOUND_HANDLES_H

// Handles are tokens, not pointers: a kind, a table index and a serial packed
// into the pointer value. A token is only honoured when the slot it names
// still carries its serial, so any integer a caller hands us is safe to check.

#include <cstdint>

namespace velora::sound {

static_assert(sizeof(void*) == 8, "handle tokens need 64-bit pointers");

enum class Kind : uint64_t { system = 1, sound = 2, channel = 3 };

constexpr int index_bits = 22;
constexpr int serial_bits = 40;
constexpr uint64_t serial_mask = (uint64_t(1) << serial_bits) - 1;
constexpr uint32_t index_mask = (uint32_t(1) << index_bits) - 1;

// A channel index holds its system's slot and the channel within it.
constexpr int channel_bits = 12;
constexpr uint32_t max_systems = uint32_t(1) << (index_bits - channel_bits);
constexpr int max_channels = (1 << channel_bits) - 1;

// Serials are never reused while the process lives (2^40 of them). Any thread
// (streams are created on workers too), under the registry lock; never waits.
uint64_t next_serial();

template <typename T>
T* make_handle(Kind kind, uint32_t index, uint64_t serial)
{
    const uint64_t v = (uint64_t(kind) << (index_bits + serial_bits)) | (uint64_t(index & index_mask) << serial_bits)
                       | (serial & serial_mask);
    return reinterpret_cast<T*>(static_cast<uintptr_t>(v));
}

// Splits a token without touching what it might point to. False when the kind
// does not match or the serial is 0 (never issued).
inline bool split_handle(const void* handle, Kind kind, uint32_t& index, uint64_t& serial)
{
    const uint64_t v = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
    if ((v >> (index_bits + serial_bits)) != uint64_t(kind))
        return false;
    index = uint32_t((v >> serial_bits) & index_mask);
    serial = v & serial_mask;
    return serial != 0;
}

}

#endif
