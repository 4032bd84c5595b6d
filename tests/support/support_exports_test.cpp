// The support library answers every trace question "not traced" and its
// DOWNLOAD conversion reports failure without writing.
#include "support/telsar32.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(SupportLibrary, TraceQuestionsAnswerNotTraced) {
  int handle = 0;
  EXPECT_EQ(IsGlobalTraceOn(), 0);
  for (SQLUSMALLINT kind : {0, 1, 2}) EXPECT_EQ(IsTraceOn(SQL_API_SQLPREPARE, &handle, kind), 0);
  EXPECT_EQ(IsTraceActive(), 0);
}

TEST(SupportLibrary, DownloadFileReportsFailureAndWritesNothing) {
  char out[64];
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(DownloadFile("DOWNLOAD FILE 'q.qry'", out, sizeof out), 0);
  EXPECT_EQ(out[0], '#');
}

}  // namespace
