// Line ends found 64 bytes at a time, as both programs find them. The byte
// after a line-ending CR goes with that CR and never ends a line itself: in
// a run of CRs every second one ends a line.
#pragma once

#include <cstdint>

// The CRs of `crs` (bit k for byte k of 64) that end a line, none of them
// being the byte after a line-ending CR outside the 64 (the caller clears
// that bit). Runs of CRs are rare in text and taken one at a time.
inline std::uint64_t CrsEndingLines(std::uint64_t crs) {
  if ((crs & crs << 1) == 0) return crs;
  std::uint64_t ends = 0;
  while (crs != 0) {
    const std::uint64_t lowest = crs & (0 - crs);
    ends |= lowest;
    crs &= ~(lowest | lowest << 1);
  }
  return ends;
}
