// The comma text: which items are quoted, how quotes are doubled, and how a text of any
// shape splits back into items.
#include <gtest/gtest.h>

#include "metadata.h"

namespace {

using TItems = std::vector<std::u16string>;

TEST(CommaText, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(JoinItems({u"NAME=a.txt", u"SIZE=$000000000009"}), u"NAME=a.txt,SIZE=$000000000009");
  EXPECT_EQ(JoinItems({u"ORIG=C:\\My Data\\a,b.txt"}), u"\"ORIG=C:\\My Data\\a,b.txt\"");
  EXPECT_EQ(JoinItems({u"NAME=say \"hi\""}), u"\"NAME=say \"\"hi\"\"\"");
  EXPECT_EQ(JoinItems({u"NAME=a\u0001"}), u"\"NAME=a\u0001\"");
  EXPECT_EQ(JoinItems({u"NAME=a=b;c\u007f"}), u"NAME=a=b;c\u007f");
  EXPECT_EQ(JoinItems({}), u"");
}

TEST(CommaText, ItemsRoundTrip) {
  const TItems items = {u"CMT=\r\nline one, and two\r\n",
                        u"URL=https://zorvent.invalid/",
                        u"ORIG=C:\\My Data\\a,b.txt",
                        u"NAME=\"quoted\" name",
                        u"NAME=tab\there",
                        u"KEY=\u0001\u001f\u0020end",
                        u"plain",
                        u"",
                        u"NAME=\u0416\u0443\u043a",
                        u"X==y"};
  EXPECT_EQ(SplitItems(JoinItems(items)), items);
}

struct TSplitCase {
  const char16_t* text;
  TItems items;
};

class CommaTextSplit : public ::testing::TestWithParam<TSplitCase> {};

TEST_P(CommaTextSplit, GivesTheItems) { EXPECT_EQ(SplitItems(GetParam().text), GetParam().items); }

INSTANTIATE_TEST_SUITE_P(
    Table, CommaTextSplit,
    ::testing::Values(
        TSplitCase{u"", {}}, TSplitCase{u"   \r\n ", {}},
        TSplitCase{u"  A=1 ,\t B=2 ", {u"A=1", u"B=2"}},
        // A blank ends a bare item; what follows it begins the next.
        TSplitCase{u"A=1 2", {u"A=1", u"2"}}, TSplitCase{u"A=1,,B=2", {u"A=1", u"", u"B=2"}},
        TSplitCase{u",A=1", {u"", u"A=1"}},
        // A comma that ends the text gives one more, empty item; blanks after it do not.
        TSplitCase{u"A=1,", {u"A=1", u""}}, TSplitCase{u"A=1, ", {u"A=1"}},
        TSplitCase{u"\"A=x \"\"y\"\"\",B=2", {u"A=x \"y\"", u"B=2"}},
        TSplitCase{u"\"A=1\"B=2", {u"A=1", u"B=2"}},
        // An unclosed quote runs to the end, blanks included.
        TSplitCase{u"A=1,\"B=cut here   ", {u"A=1", u"B=cut here   "}},
        TSplitCase{u"\"\"", {u""}}));

TEST(CommaText, ZeroInsideTheTextEndsIt) {
  const std::u16string text(u"A=1,B=2\0,C=3", 12);
  EXPECT_EQ(SplitItems(text), (TItems{u"A=1", u"B=2"}));
  const std::u16string quoted(u"\"A=1\0\",C=3", 10);
  EXPECT_EQ(SplitItems(quoted), (TItems{u"A=1"}));
}

TEST(CommaText, ValueOfTheFirstMatchingKey) {
  const TItems items = {u"NAME", u"name=first", u"NAME=second", u"ORIG=a=b", u"EMPTY="};
  EXPECT_EQ(ValueOf(items, u"NAME"), u"first");
  EXPECT_EQ(ValueOf(items, u"orig"), u"a=b");
  EXPECT_EQ(ValueOf(items, u"EMPTY"), u"");
  EXPECT_EQ(ValueOf(items, u"MISSING"), u"");
  EXPECT_EQ(ValueOf(items, u"NAM"), u"");
}

}  // namespace
