/*
 * Turns a byte comparison into a gtest assertion result whose failure message gives both sizes, or
 * the first differing offset with both values.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <sstream>

/** Compares a byte buffer with an expected table and names the first differing offset. */
inline ::testing::AssertionResult sameBytes(const void* actual, size_t actualSize,
                                            const uint8_t* expected, size_t expectedSize)
{
    /* Sizes come first, so that one bound serves both buffers in the loop. */
    if (actualSize != expectedSize)
        return ::testing::AssertionFailure() << "size " << actualSize << ", expected " << expectedSize;
    auto* a = static_cast<const uint8_t*>(actual);
    for (size_t i = 0; i < actualSize; ++i)
        if (a[i] != expected[i])
            return ::testing::AssertionFailure() << "offset " << i << ": 0x" << std::hex << int(a[i])
                                                 << ", expected 0x" << int(expected[i]);
    return ::testing::AssertionSuccess();
}
