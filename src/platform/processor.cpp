/*
 * Answers once per run, through function-local statics, whether the processor and system can run
 * the wider instruction sets, so callers can choose between the baseline loops and the WIDE_LOOPS
 * or COMPRESS_LOOPS forms. Off x86-64 both answers are false.
 */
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

bool ProcessorHasAvx512Compress() {
#if defined(__x86_64__)
  // Requires the AVX2 answer too, because COMPRESS_LOOPS includes WIDE_LOOPS.
  static const bool has =
      ProcessorHasAvx2() && __builtin_cpu_supports("avx512f") != 0 &&
      __builtin_cpu_supports("avx512bw") != 0 && __builtin_cpu_supports("avx512vl") != 0 &&
      __builtin_cpu_supports("avx512vbmi") != 0 && __builtin_cpu_supports("avx512vbmi2") != 0;
  return has;
#else
  return false;
#endif
}
