#include "platform/processor.h"

bool ProcessorHasAvx2() {
#if defined(__x86_64__)
  // The compilers' check covers the system too: it saves the wide registers.
  static const bool has =
      __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("bmi") != 0 &&
      __builtin_cpu_supports("bmi2") != 0 && __builtin_cpu_supports("popcnt") != 0;
  return has;
#else
  return false;
#endif
}
