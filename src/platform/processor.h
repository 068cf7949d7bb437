// What the processor runs beyond the x86-64 baseline (SSE2), for the loops
// that have a wider form.
#pragma once

// True where both the processor and the system run AVX2 code, with the bit
// instructions (BMI1, BMI2 and POPCNT) that every processor with AVX2 has
// beside it; false on other processors.
bool ProcessorHasAvx2();

// What the wider loops are compiled for, as [[gnu::target(WIDE_LOOPS)]]:
// exactly what ProcessorHasAvx2 checks.
#define WIDE_LOOPS "avx2,bmi,bmi2,popcnt"

// True where the processor and the system run AVX2 (as above) and AVX-512
// code with its byte permutes and compress (AVX512F, AVX512BW, AVX512VL,
// AVX512_VBMI and AVX512_VBMI2).
bool ProcessorHasAvx512Compress();

// What the loops that compress bytes are compiled for: what
// ProcessorHasAvx512Compress checks.
#define COMPRESS_LOOPS WIDE_LOOPS ",avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2"
