#pragma once

// What the fuzz targets share: a check that stops the process when a property of the code
// under test does not hold, so that libFuzzer (or the replay driver) records the input.
// assert() would vanish from a build with NDEBUG.

#include <cstdio>
#include <cstdlib>

#define KILU_FUZZ_CHECK(condition)                                                                  \
    do {                                                                                            \
        if (!(condition)) {                                                                         \
            std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                           \
        }                                                                                           \
    } while (false)
