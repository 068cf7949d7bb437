#include "platform/memory.h"

#include <new>

namespace {

std::size_t gLimit = kUnlimitedMemory;
std::size_t gInUse = 0;

}  // namespace

void SetMemoryLimit(std::size_t bytes) {
  gLimit = bytes;
}

std::size_t MemoryInUse() {
  return gInUse;
}

std::unique_ptr<std::uint8_t[]> RequestBlock(std::size_t size) {
  if (size > gLimit || gInUse > gLimit - size) return nullptr;
  // A refusal of the system itself is an empty block too, not an exception.
  std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[size]);
  if (block) gInUse += size;
  return block;
}

void ReleaseBlock(std::unique_ptr<std::uint8_t[]>& block, std::size_t size) {
  if (!block) return;
  block.reset();
  gInUse = size > gInUse ? 0 : gInUse - size;
}
