#include "driver/api/error_slot.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace qx::driver {
namespace {

TEST(ErrorSlot, NewSlotIsNotSetAndHandsOutTheEmptyPair) {
  CODBCError slot;
  EXPECT_FALSE(slot.IsSet());
  CODBCError::Diagnostic d{"x", 9, "y"};
  EXPECT_FALSE(slot.HandOut(d));
  EXPECT_EQ(d.state, "");
  EXPECT_EQ(d.native_error, 0);
  EXPECT_EQ(d.message, "");
}

TEST(ErrorSlot, PostedPairIsHandedOutOnceThenCleared) {
  CODBCError slot;
  slot.Set(diag::kFunctionSequence, 7);
  ASSERT_TRUE(slot.IsSet());
  CODBCError::Diagnostic d;
  ASSERT_TRUE(slot.HandOut(d));
  EXPECT_EQ(d.state, "S1010");
  EXPECT_EQ(d.native_error, 7);
  EXPECT_EQ(d.message, "[Vorlane][VL/VLODBC] Function Sequence Error");
  EXPECT_FALSE(slot.HandOut(d));
  EXPECT_EQ(d.state, "");
}

TEST(ErrorSlot, EmptyPairAndEmptyStateCountAsNotSet) {
  CODBCError slot;
  slot.Set(diag::kEmpty);
  EXPECT_EQ(slot.GetState(), "");
  EXPECT_FALSE(slot.IsSet());
  EXPECT_EQ(slot.GetState(), "*");  // the test turned it into the cleared form
  slot.SetText("", 5, "text");
  EXPECT_FALSE(slot.IsSet());
}

TEST(ErrorSlot, PostOverwritesAndClearEmpties) {
  CODBCError slot;
  slot.Set(diag::kMemoryFailure);
  slot.Set(diag::kInvalidArgument);
  EXPECT_EQ(slot.GetState(), "S1009");
  EXPECT_EQ(slot.GetMessage(), "[Vorlane][VL/VLODBC] Invalid Argument Value");
  slot.Clear();
  EXPECT_FALSE(slot.IsSet());
  EXPECT_EQ(slot.GetNativeError(), 0);
}

// A follow-on diagnostic is handed out after the one it follows, then the
// slot is empty; any post or clear after it drops it.
TEST(ErrorSlot, AFollowOnIsHandedOutSecondAndDroppedByAnyLaterPost) {
  CODBCError::Diagnostic d;
  {
    CODBCError slot;
    slot.SetText("08004", 260, "first");
    slot.Follow("08004", 260, "second");
    EXPECT_EQ(slot.GetMessage(), "first");
    ASSERT_TRUE(slot.HandOut(d));
    EXPECT_EQ(d.message, "first");
    ASSERT_TRUE(slot.HandOut(d));
    EXPECT_EQ(d.state, "08004");
    EXPECT_EQ(d.native_error, 260);
    EXPECT_EQ(d.message, "second");
    EXPECT_FALSE(slot.HandOut(d));
  }
  struct Later {
    const char* name;
    void (*act)(CODBCError&);
  };
  const Later laters[] = {
      {"a composed post", [](CODBCError& s) { s.SetText("S1000", 1, "other"); }},
      {"a table post", [](CODBCError& s) { s.Set(diag::kInvalidArgument); }},
      {"the arming post", [](CODBCError& s) { s.Set(diag::kMemoryFailure); }},
      {"a clear", [](CODBCError& s) { s.Clear(); }},
  };
  for (const Later& later : laters) {
    SCOPED_TRACE(later.name);
    CODBCError slot;
    slot.SetText("08004", 260, "first");
    slot.Follow("08004", 260, "second");
    later.act(slot);
    while (slot.HandOut(d)) EXPECT_NE(d.message, "second");
  }
}

// Every call arms its slot with the memory failure and most clear it
// again: an armed slot reads and hands out as that diagnostic, a cleared one
// as not set, and a post after either replaces it whole.
TEST(ErrorSlot, ArmedSlotReadsAsTheMemoryFailureUntilClearedOrReplaced) {
  CODBCError slot;
  slot.Set(diag::kMemoryFailure);
  ASSERT_TRUE(slot.IsSet());
  EXPECT_EQ(slot.GetState(), "S1001");
  EXPECT_EQ(slot.GetMessage(), "[Vorlane][VL/VLODBC] Memory Allocation Failure");
  CODBCError::Diagnostic d;
  ASSERT_TRUE(slot.HandOut(d));
  EXPECT_EQ(d.state, "S1001");
  EXPECT_EQ(d.message, "[Vorlane][VL/VLODBC] Memory Allocation Failure");
  EXPECT_FALSE(slot.IsSet());

  slot.Set(diag::kMemoryFailure);
  slot.Clear();
  EXPECT_FALSE(slot.IsSet());
  EXPECT_EQ(slot.GetState(), "*");
  EXPECT_FALSE(slot.HandOut(d));
  EXPECT_EQ(d.state, "");

  slot.Set(diag::kMemoryFailure);
  slot.SetText("HY000", 3, "composed");
  EXPECT_EQ(slot.GetState(), "HY000");
  EXPECT_EQ(slot.GetMessage(), "composed");
  slot.Set(diag::kMemoryFailure, 4);
  EXPECT_EQ(slot.GetState(), "S1001");
  EXPECT_EQ(slot.GetNativeError(), 4);
}

TEST(ErrorSlot, ComposedTextIsKeptWithinSixteenBitLength) {
  CODBCError slot;
  slot.SetText("S1000", 1, std::string(70000, 'm'));
  EXPECT_EQ(slot.GetMessage().size(), CODBCError::kMaxComposedText);
}

// Posts and hand-outs from several threads never tear a diagnostic: every
// hand-out sees a state with its own message.
TEST(ErrorSlot, ConcurrentPostAndHandOutNeverMixDiagnostics) {
  CODBCError slot;
  std::atomic<bool> stop{false};
  std::thread poster([&] {
    for (int i = 0; !stop; ++i) {
      if (i % 2 == 0)
        slot.Set(diag::kFunctionSequence);
      else
        slot.Set(diag::kInvalidArgument);
    }
  });
  for (int i = 0; i < 20000; ++i) {
    CODBCError::Diagnostic d;
    if (!slot.HandOut(d)) continue;
    if (d.state == "S1010") {
      ASSERT_EQ(d.message, "[Vorlane][VL/VLODBC] Function Sequence Error");
    } else {
      ASSERT_EQ(d.state, "S1009");
      ASSERT_EQ(d.message, "[Vorlane][VL/VLODBC] Invalid Argument Value");
    }
  }
  stop = true;
  poster.join();
}

}  // namespace
}  // namespace qx::driver
