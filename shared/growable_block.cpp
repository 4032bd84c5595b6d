/*
 * Appends raw bytes or NUL-terminated text to a heap block whose pointer, used length and size all
 * live with the caller, growing it with std::realloc in whole steps of kBlockGrowStep.
 * AppendStringToBlock hands the text and its NUL to AppendToBlock, which does every check, the
 * growth and the copy.
 */
#include "shared/growable_block.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace qx::shared {

void AppendToBlock(char*& block, std::size_t& used, std::size_t& size, const void* data,
                   std::size_t count) {
  if (count == 0) return;
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  // A null block counts as empty whatever size says, so the first append allocates from zero.
  if (block == nullptr) size = 0;
  // The caller's used length must lie inside the block it describes.
  if (used > size || count > kMax - used) throw std::bad_alloc();
  std::size_t new_size = size;
  // Example: used 95, size 100, count 30 takes one step to 200, leaving 105 free.
  while (new_size - used < count) {
    if (new_size > kMax - kBlockGrowStep) throw std::bad_alloc();
    new_size += kBlockGrowStep;
  }
  if (block == nullptr || new_size != size) {
    // realloc may move the block, so pointers into it go stale here.
    void* grown = std::realloc(block, new_size);
    if (grown == nullptr) throw std::bad_alloc();
    block = static_cast<char*>(grown);
    size = new_size;
  }
  std::memcpy(block + used, data, count);
  used += count;
}

void AppendStringToBlock(char*& block, std::size_t& used, std::size_t& size, const char* text) {
  if (text == nullptr) return;
  AppendToBlock(block, used, size, text, std::strlen(text) + 1);
}

}  // namespace qx::shared
