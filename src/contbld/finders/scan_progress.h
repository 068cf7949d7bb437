// What the three scans share: the progress line in their box and the key
// that stops them.
#pragma once

#include <cstdint>

// Writes a line end into the progress box, then "Searching line " and n.
void ShowSearchingLine(std::uint16_t n);
// After a scan: a key that is still waiting has stopped it; it is taken.
void DropWaitingKey();
