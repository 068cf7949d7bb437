// Memory for the blocks whose request may be refused: the screen cells that
// a pop-up box saves. The blocks come from a pool of limited size, as from a
// fixed heap, so a program can run short of it; a request that cannot be met
// gives an empty block and never stops the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

inline constexpr std::size_t kUnlimitedMemory = SIZE_MAX;

// The pool is as large as the machine allows unless a limit is set.
struct MemoryPool {
  // The most bytes that the blocks may hold together; a request that would
  // go past it is refused. Blocks already held stay valid when it is lowered.
  std::size_t Limit = kUnlimitedMemory;
  std::size_t InUse = 0;  // the bytes of the blocks held now
};
extern MemoryPool Memory;

// A block of `size` bytes, or an empty one when the request cannot be met.
std::unique_ptr<std::uint8_t[]> RequestBlock(std::size_t size);
// Gives a block back to the pool; `size` is the size it was requested with.
// An empty block gives nothing back.
void ReleaseBlock(std::unique_ptr<std::uint8_t[]>& block, std::size_t size);
