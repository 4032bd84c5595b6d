// The replies both router adapters' tests receive into an area that their
// last piece fills to its last byte, and what the area must hold afterwards:
// the IBM adapter and the SNA Server adapter shape the area alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "drda/ddm/ddm_buffer.h"
#include "drda/ddm/exceptions.h"

namespace qx::drda::appc::testing {

// Larger than the block a buffer starts with, so that the area is filled by
// the receive alone.
inline constexpr uint16_t kLargestPiece = 4096;

struct FullAreaCase {
  const char* name;
  std::vector<uint16_t> pieces;  // the last with the send indication
  uint32_t start;                // where the receive puts the reply's first byte
};

inline std::vector<FullAreaCase> FullAreaCases() {
  return {
      {"one piece of the largest length", {kLargestPiece}, 0},
      {"after a partial row kept in front", {kLargestPiece}, 300},
      {"a record per DSS, the last full", {40, 100, kLargestPiece}, 0},
      {"pieces of a longer record", {kLargestPiece, kLargestPiece, kLargestPiece}, 0},
      {"one byte, then a full piece", {1, kLargestPiece}, 17},
  };
}

// Pieces of these lengths whose bytes are numbered by their place in the
// whole reply, so that a piece put in the wrong place shows.
inline std::vector<std::vector<uint8_t>> NumberedPieces(const std::vector<uint16_t>& lengths) {
  std::vector<std::vector<uint8_t>> pieces;
  size_t numbered = 0;
  for (const uint16_t length : lengths) {
    std::vector<uint8_t> piece(length);
    for (size_t k = 0; k < piece.size(); ++k) piece[k] = static_cast<uint8_t>(numbered + k);
    numbered += piece.size();
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

// The pieces one after the other: the reply as the area must hold it.
inline std::vector<uint8_t> WholeReply(const std::vector<std::vector<uint8_t>>& pieces) {
  std::vector<uint8_t> whole;
  for (const auto& piece : pieces) whole.insert(whole.end(), piece.begin(), piece.end());
  return whole;
}

// The area holds the reply from `start` and ends with its last byte, and a
// reader may move to that end but not past it.
inline void ExpectReadToItsEnd(CDDMBuffer& target, uint32_t start,
                               const std::vector<uint8_t>& want) {
  const uint32_t end = start + static_cast<uint32_t>(want.size());
  EXPECT_EQ(target.DataEnd(), end);
  EXPECT_EQ(target.Capacity(), end);  // the area ends with the last piece
  EXPECT_EQ(std::vector<uint8_t>(target.GetData() + start, target.GetData() + end), want);
  EXPECT_NO_THROW(target.SeekRead(end));
  try {
    target.SeekRead(end + 1);
    ADD_FAILURE() << "a reader moved past the reply's end";
  } catch (const CAPPCException& e) {
    EXPECT_EQ(e.Code(), kAppcReadPastData);
    EXPECT_EQ(e.Value(), 0u);
  }
}

}  // namespace qx::drda::appc::testing
