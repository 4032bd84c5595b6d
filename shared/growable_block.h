// A growable heap block described by three values that the caller keeps: the
// block (null before the first append), the used length and the allocated
// size. The block grows in steps of exactly 100 bytes; the caller releases it
// with std::free when done. Used for parameter data whose entries' addresses
// are computed once all values are in (the block may move while it grows).
#pragma once

#include <cstddef>

namespace qx::shared {

inline constexpr std::size_t kBlockGrowStep = 100;

// Appends `count` bytes, growing the block first. When the heap cannot supply
// the block (or the sizes would overflow) throws std::bad_alloc and leaves the
// block, used length and size as they were.
void AppendToBlock(char*& block, std::size_t& used, std::size_t& size, const void* data,
                   std::size_t count);

// Appends the text and its NUL (used grows by its length + 1); a null text
// appends nothing. The whole text is appended, however long.
void AppendStringToBlock(char*& block, std::size_t& used, std::size_t& size, const char* text);

}  // namespace qx::shared
