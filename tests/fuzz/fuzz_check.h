// What a fuzz target asserts of what a decoder made of its input: a condition that fails ends the run as
// a crash does, also in builds without assertions, so that libFuzzer keeps the input that broke it.
#pragma once

#include <cstdlib>

inline void Check(bool condition) {
    if (!condition)
        std::abort();
}
