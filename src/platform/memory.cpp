#include "platform/memory.h"

#include <new>

MemoryPool Memory;

std::unique_ptr<std::uint8_t[]> RequestBlock(std::size_t size) {
  if (size > Memory.Limit || Memory.InUse > Memory.Limit - size) return nullptr;
  // A refusal of the system itself is an empty block too, not an exception.
  std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[size]);
  if (block) Memory.InUse += size;
  return block;
}

void ReleaseBlock(std::unique_ptr<std::uint8_t[]>& block, std::size_t size) {
  if (!block) return;
  block.reset();
  Memory.InUse = size > Memory.InUse ? 0 : Memory.InUse - size;
}
