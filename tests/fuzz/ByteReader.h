#pragma once

#include <cstddef>
#include <cstdint>

/** Reads a fuzzer input front to back; past its end every read gives 0. */
class ByteReader
{
public:
    ByteReader (const std::uint8_t* bytes, std::size_t numBytes) : data (bytes), size (numBytes) {}

    bool exhausted() const { return position >= size; }

    std::uint8_t byte() { return position < size ? data[position++] : 0; }

    /** Two bytes, little-endian. */
    int word()
    {
        const auto low = byte();
        return low | (byte() << 8);
    }

    /** A byte scaled to 0..1. */
    float unit() { return byte() / 255.0f; }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};
