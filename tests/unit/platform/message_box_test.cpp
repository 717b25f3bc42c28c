// Message boxes on Linux: through the host's message box when one was given, in UTF-8 with
// Linux line breaks; to standard error otherwise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform.h"

namespace platform_test {
namespace {

#ifndef _WIN32

struct TShownBox {
  std::string text;
  std::string caption;
  int flags;
};
// Shared by the callback and the tests, because the host's box is a plain function pointer and
// cannot capture a local list.
std::vector<TShownBox> g_shown;

int RecordBox(char* text, char* caption, int flags) {
  // Both texts are copied into strings, so the tests can inspect them after the call without
  // relying on the caller's buffers.
  g_shown.push_back({text, caption, flags});
  return 1;
}

class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override { g_shown.clear(); }
  // The registered box outlives a single test, so it is cleared to keep RecordBox from receiving
  // another test's messages.
  void TearDown() override { platform::SetHostMessageBox(nullptr); }
};

TEST_F(MessageBoxTest, GoesThroughTheHostsBoxInUtf8) {
  platform::SetHostMessageBox(&RecordBox);
  ::testing::internal::CaptureStderr();
  platform::ShowMessageBox(
      nullptr, u"Fehler in \u00BBGr\u00FC\u00DFe.txt\u00AB\r\u043E\u0442\u0447\u0451\u0442",
      u"\u00DCbersicht", platform::kMessageBoxInformation);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // Asserted, not expected, because the lines below index the first element.
  ASSERT_EQ(g_shown.size(), 1u);
  // The literal is split before the "e" because a hex escape takes every hex digit that follows,
  // and \x9Fe would be read as one escape. The \r of the input arrives as \n.
  EXPECT_EQ(g_shown[0].text,
            "Fehler in \xC2\xBBGr\xC3\xBC\xC3\x9F"
            "e.txt\xC2\xAB\n\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82");
  EXPECT_EQ(g_shown[0].caption,
            "\xC3\x9C"
            "bersicht");
  EXPECT_EQ(g_shown[0].flags, 0x40);
}

TEST_F(MessageBoxTest, WithoutAHostsBoxGoesToStandardError) {
  // Registering and then clearing shows that nullptr really restores the standard error route, not
  // just that it is the initial state.
  platform::SetHostMessageBox(&RecordBox);
  platform::SetHostMessageBox(nullptr);
  ::testing::internal::CaptureStderr();
  platform::ShowMessageBox(nullptr, u"first\rsecond", u"Information",
                           platform::kMessageBoxInformation);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Information: first\nsecond\n");
  EXPECT_TRUE(g_shown.empty());
}

#endif

}  // namespace
}  // namespace platform_test
