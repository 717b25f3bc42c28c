// File names through packing, listing and extraction. Linux names are bytes, any bytes;
// Windows readers take a name's last part after "\" or ":"; the codepage setting keeps the
// metadata text in a Windows code page on Linux, so archives cross between the systems.
#include <algorithm>

#include "host_support.h"

namespace host {
namespace {

// Отчёт in UTF-8 and in code page 1251.
constexpr char kReportUtf8[] = "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82";
constexpr char kReport1251[] = "\xCE\xF2\xF7\xB8\xF2";

void UseSetting(const std::string& codepage) {
  std::string text = "[packer_options]\r\nblock_size=65536\r\n";
  if (!codepage.empty()) text += "codepage=" + codepage + "\r\n";
  WriteFile(Host().root / "config" / "aplib-config.ini", text);
}

struct TNameTrip {
  const char* label;
  friend void PrintTo(const TNameTrip& value, std::ostream* out) { *out << value.label; }
  std::string file;      // the source's name as the file system holds it
  std::string codepage;  // the setting; empty for none
  std::string stored;    // NAME as the archive keeps it
  std::string listed;    // what ReadHeader reports, and the extracted file's name
};

class NameTrips : public HostTest, public ::testing::WithParamInterface<TNameTrip> {};

TEST_P(NameTrips, PackListAndExtractWithTheExactBytes) {
  const TNameTrip& c = GetParam();
  const bool plain = std::all_of(c.file.begin(), c.file.end(), [](char b) {
    return static_cast<unsigned char>(b) < 0x80 && b != ':' && b != '\\';
  });
  if (kWindows && !plain) GTEST_SKIP() << "a name of Linux";
  UseSetting(c.codepage);
  const std::string data = MakeData(3000, TData::Text, 7);
  const fs::path source = At(FromAnsi(c.file));
  const fs::path archive = At(FromAnsi(c.file + ".apl"));  // the archive's name too
  WriteFile(source, data);

  ASSERT_EQ(PackFile(archive, source), 0);
  EXPECT_EQ(ListTree(Dir()), (std::vector<std::string>{ToAnsi(FromAnsi(c.file)),
                                                       ToAnsi(FromAnsi(c.file + ".apl"))}));
  TText name(ToAnsi(archive));
  EXPECT_EQ(Api().CanYouHandleThisFile(name.get()), -1);
  EXPECT_EQ(MetadataValue(SplitArchive(ReadFile(archive)).text, "NAME"), c.stored);

  const fs::path out = At("out");
  fs::create_directories(out);
  tHeaderData header{};
  ASSERT_EQ(ReadRound(archive, PK_EXTRACT, ToAnsi(out), c.listed, &header), 0);
  EXPECT_EQ(std::string(header.FileName), c.listed);
  EXPECT_EQ(ListTree(out), std::vector<std::string>{c.listed});
  EXPECT_EQ(ReadFile(out / FromAnsi(c.listed)), data);
  EXPECT_EQ(TestArchive(archive), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Names, NameTrips,
    ::testing::Values(
        TNameTrip{"Ascii", "plain-name.txt", "", "plain-name.txt", "plain-name.txt"},
        TNameTrip{"Utf8", std::string(kReportUtf8) + ".txt", "", std::string(kReportUtf8) + ".txt",
                  std::string(kReportUtf8) + ".txt"},
        TNameTrip{"Utf8AsCodePage65001", std::string(kReportUtf8) + ".txt", "65001",
                  std::string(kReportUtf8) + ".txt", std::string(kReportUtf8) + ".txt"},
        // Bytes that are no UTF-8, as an older system or another code page left them.
        TNameTrip{"InvalidUtf8", "caf\xE9.txt", "", "caf\xE9.txt", "caf\xE9.txt"},
        TNameTrip{"Cp1251Bytes", std::string(kReport1251) + ".txt", "",
                  std::string(kReport1251) + ".txt", std::string(kReport1251) + ".txt"},
        // codepage=1251: stored as a Windows system with code page 1251 stores it.
        TNameTrip{"Utf8InCodePage1251", std::string(kReportUtf8) + ".txt", "1251",
                  std::string(kReport1251) + ".txt", std::string(kReportUtf8) + ".txt"},
        TNameTrip{"BestFitInCodePage1251", "Caf\xC3\xA9.txt", "1251", "Cafe.txt", "Cafe.txt"},
        TNameTrip{"LackingInCodePage1252", "\xD0\x96\xD1\x83\xD0\xBA.txt", "1252", "???.txt",
                  "???.txt"},
        // Bytes that are no UTF-8 are kept as they are; a reader of 1251 sees "й" in E9.
        TNameTrip{"InvalidUtf8InCodePage1251", "caf\xE9.txt", "1251", "caf\xE9.txt",
                  "caf\xD0\xB9.txt"},
        TNameTrip{"ColonAndBackslash", "a:b\\c.txt", "", "a_b_c.txt", "a_b_c.txt"},
        // Full-width solidus, division slash and full-width reverse solidus: 1252 has none and
        // stores them as "/", "/" and "\", which are stored as "_" like any separator.
        TNameTrip{"BestFitSeparatorsInCodePage1252",
                  "a\xEF\xBC\x8F"
                  "b\xE2\x88\x95"
                  "c\xEF\xBC\xBC"
                  "d.txt",
                  "1252", "a_b_c_d.txt", "a_b_c_d.txt"},
        // U+1F480: its low half, U+DC80, is no byte kept as it was; a "?" for each half.
        TNameTrip{"BeyondUFFFFInCodePage1252", "\xF0\x9F\x92\x80.txt", "1252", "??.txt", "??.txt"}),
    [](const auto& info) { return std::string(info.param.label); });

// Archives as a Windows system with code page 1251 writes them: Cyrillic in 1251 bytes.
class WindowsArchives : public HandMade {};

TEST_F(WindowsArchives, ListAndExtractInTheirCodePageWhenTheSettingNamesIt) {
  if (kWindows) GTEST_SKIP() << "the setting is for Linux";
  const std::string text =
      Items({Item("CMT", "\r\n\xC0\xF0\xF5\xE8\xE2 APL, \xF1\xEE\xE7\xE4\xE0\xED\r\n"),
             Item("ORIG", std::string("C:\\") + kReport1251 + "\\" + kReport1251 + ".txt"),
             Item("NAME", std::string(kReport1251) + ".txt"), Item("CRC", Number(Crc32(data_))),
             Item("SIZE", Number(5000))});
  const fs::path archive = Write(text);

  UseSetting("1251");
  EXPECT_EQ(std::string(List(archive).FileName), std::string(kReportUtf8) + ".txt");
  ASSERT_EQ(ExtractTo(archive, At(FromAnsi(std::string(kReportUtf8) + ".txt"))), 0);
  EXPECT_EQ(ReadFile(At(FromAnsi(std::string(kReportUtf8) + ".txt"))), data_);

  UseSetting("");  // UTF-8: the name's bytes are no UTF-8 and are listed as they are
  EXPECT_EQ(std::string(List(archive).FileName), std::string(kReport1251) + ".txt");
}

TEST_F(WindowsArchives, ANameThatIsATextOfItsOwnIsQuotedAsStored) {
  if (kWindows) GTEST_SKIP() << "the setting is for Linux";
  // "„" has no place in 437; Windows makes a comma of it, which the stored item must quote.
  UseSetting("437");
  const fs::path source = At("say\xE2\x80\x9Ehi.txt");
  WriteFile(source, "hi");
  ASSERT_EQ(PackFile(At("say.apl"), source), 0);
  const std::string text = SplitArchive(ReadFile(At("say.apl"))).text;
  EXPECT_NE(text.find("\"NAME=say,hi.txt\""), std::string::npos) << text;
  EXPECT_EQ(std::string(List(At("say.apl")).FileName), "say,hi.txt");
}

TEST_F(WindowsArchives, MemPackStoresTheEntryNameInTheCodePageToo) {
  if (kWindows) GTEST_SKIP() << "the setting is for Linux";
  UseSetting("1251");
  const TMemJob job = RunMemPack(std::string(kReportUtf8) + ".tgz.apl", "data");
  ASSERT_EQ(job.end, MEMPACK_DONE);
  EXPECT_EQ(MetadataValue(SplitArchive(job.archive).text, "NAME"),
            std::string(kReport1251) + ".tar");
  WriteFile(At("job.apl"), job.archive);
  EXPECT_EQ(std::string(List(At("job.apl")).FileName), std::string(kReportUtf8) + ".tar");
}

struct TBadSetting {
  const char* label;
  friend void PrintTo(const TBadSetting& value, std::ostream* out) { *out << value.label; }
  std::string codepage;
};

class BadCodePageSettings : public HandMade, public ::testing::WithParamInterface<TBadSetting> {};

// On Linux; the Windows build ignores the key and works as it always did.
TEST_P(BadCodePageSettings, AnswerNotSupportedAndLeaveNothing) {
  const fs::path archive = Write(MetadataFor("a.txt", data_, stream_.size()));
  UseSetting(GetParam().codepage);
  WriteFile(At("source.txt"), "data");
  EXPECT_EQ(PackFile(At("new.apl"), At("source.txt")), kWindows ? 0 : E_NOT_SUPPORTED);
  EXPECT_EQ(fs::exists(At("new.apl")), kWindows);
  EXPECT_EQ(TestArchive(archive), kWindows ? 0 : E_NOT_SUPPORTED);
}

INSTANTIATE_TEST_SUITE_P(Settings, BadCodePageSettings,
                         ::testing::Values(TBadSetting{"MoreThanOneBytePerCharacter", "932"},
                                           TBadSetting{"NotAsciiBased", "500"},
                                           TBadSetting{"Unknown", "12345"},
                                           TBadSetting{"NotANumber", "cp1251"}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace host
