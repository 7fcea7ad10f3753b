#pragma once

#include <cstdio>
#include <cstdlib>

// A property that must hold for every input: when it does not, the target stops with a message and
// libFuzzer keeps the input that broke it.
#define FUZZ_REQUIRE(condition)                                                               \
  do {                                                                                        \
    if (!(condition)) {                                                                       \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                           \
    }                                                                                         \
  } while (false)
