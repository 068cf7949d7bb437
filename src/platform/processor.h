// What the processor runs beyond the x86-64 baseline (SSE2), for the loops
// that have a wider form.
#pragma once

// True where both the processor and the system run AVX2 code, with the bit
// instructions of BMI1 and BMI2 that every processor with AVX2 has beside
// it; false on other processors. The wider loops are compiled for all three.
bool ProcessorHasAvx2();
