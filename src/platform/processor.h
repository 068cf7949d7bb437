// What the processor runs beyond the x86-64 baseline (SSE2), for the loops
// that have a wider form.
#pragma once

// True where both the processor and the system run AVX2 code; false on
// other processors.
bool ProcessorHasAvx2();
