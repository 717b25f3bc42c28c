#include "progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Report {
  std::string text;
  int size;
};
std::vector<Report> g_reports;

// Copies the text, so the record outlives the caller's buffer. Its answer of 0 differs from the 1
// given without a callback.
int Record(char* file_name, int size) {
  g_reports.push_back({file_name, size});
  return 0;
}

TEST(ReportProgress, WithoutACallbackAnswersOneAndReachesNobody) {
  EXPECT_EQ(ReportProgress(TProgressSink{}, "x", 5), 1);
}

TEST(ReportProgress, PassesTextAndCountAndAnswersWhatTheHostAnswers) {
  g_reports.clear();
  const TProgressSink sink{&Record};
  EXPECT_EQ(ReportProgress(sink, "a.txt - 25,00 %", 65536), 0);
  EXPECT_EQ(ReportProgress(sink, "", -1), 0);  // an empty text is still a text, not a null
  ASSERT_EQ(g_reports.size(), 2u);
  EXPECT_EQ(g_reports[0].text, "a.txt - 25,00 %");
  EXPECT_EQ(g_reports[0].size, 65536);
  EXPECT_EQ(g_reports[1].text, "");
  EXPECT_EQ(g_reports[1].size, -1);
}

}  // namespace
