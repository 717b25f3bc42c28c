// The golden archives of tests/golden: each good one lists, tests and extracts exactly as
// its manifest says; each bad one is refused at its step with its answer. The archive files
// themselves are held to the CRC-32 the manifests give, so a remade or edited archive fails
// here too.
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "host_support.h"

namespace host {
namespace {

fs::path GoldenDir() {
  if (const char* dir = std::getenv("ZORVENT_GOLDEN_DIR")) return fs::path(dir);
  return fs::path(ZORVENT_GOLDEN_DIR);
}

// Tab-separated rows, "#" lines left out.
std::vector<std::vector<std::string>> ReadRows(const fs::path& file, std::size_t columns) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(file, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> row;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) row.push_back(field);
    if (row.size() != columns) {
      ADD_FAILURE() << file << ": a row of " << row.size() << " fields: " << line;
      continue;
    }
    rows.push_back(row);
  }
  return rows;
}

std::uint32_t Hex(const std::string& text) {
  return static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
}

// The manifest's names carry bytes outside printable ASCII, and "%", as %XX.
std::string Unescape(const std::string& text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      bytes += static_cast<char>(std::strtoul(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

struct TGood {
  std::string file;
  std::uint32_t archive_crc;
  std::string builds;  // all, linux or windows
  std::string name;
  std::int32_t unpacked, packed;
  std::uint32_t dos_time;
  std::uint64_t data_size;
  std::uint32_t data_crc;
  friend void PrintTo(const TGood& value, std::ostream* out) { *out << value.file; }
};

std::vector<TGood> GoodArchives() {
  std::vector<TGood> good;
  for (const auto& row : ReadRows(GoldenDir() / "good.txt", 9))
    good.push_back(TGood{row[0], Hex(row[1]), row[2], Unescape(row[3]), std::stoi(row[4]),
                         std::stoi(row[5]), Hex(row[6]), std::stoull(row[7]), Hex(row[8])});
  return good;
}

struct TBad {
  std::string file;
  std::uint32_t archive_crc;
  std::string stage;  // open, list or test
  std::string code;
  friend void PrintTo(const TBad& value, std::ostream* out) { *out << value.file; }
};

std::vector<TBad> BadArchives() {
  std::vector<TBad> bad;
  for (const auto& row : ReadRows(GoldenDir() / "bad.txt", 4))
    bad.push_back(TBad{row[0], Hex(row[1]), row[2], row[3]});
  return bad;
}

int CodeNamed(const std::string& name) {
  static const std::map<std::string, int> codes = {{"E_BAD_DATA", E_BAD_DATA},
                                                   {"E_BAD_ARCHIVE", E_BAD_ARCHIVE},
                                                   {"E_UNKNOWN_FORMAT", E_UNKNOWN_FORMAT},
                                                   {"E_EREAD", E_EREAD},
                                                   {"E_NO_MEMORY", E_NO_MEMORY},
                                                   {"E_NOT_SUPPORTED", E_NOT_SUPPORTED}};
  const auto found = codes.find(name);
  if (found == codes.end()) ADD_FAILURE() << "no such code: " << name;
  return found == codes.end() ? -1 : found->second;
}

// Manifest names as test names: letters and digits only.
std::string TestName(const std::string& file) {
  std::string name;
  for (char c : file.substr(0, file.rfind('.')))
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

class Golden : public HostTest {
 protected:
  // A copy of the archive under its own name in the test's folder (the name matters where
  // the entry has none), after checking that the committed file is the one described.
  fs::path Copy(const std::string& folder, const std::string& file, std::uint32_t archive_crc) {
    const std::string bytes = ReadFile(GoldenDir() / folder / file);
    EXPECT_EQ(Crc32(bytes), archive_crc)
        << folder << "/" << file << " is not the archive its manifest describes";
    WriteFile(At(file), bytes);
    return At(file);
  }
};

TEST_F(Golden, BothManifestsAreThere) {
  EXPECT_FALSE(GoodArchives().empty()) << "no good.txt in " << GoldenDir();
  EXPECT_FALSE(BadArchives().empty()) << "no bad.txt in " << GoldenDir();
}

class GoldenGood : public Golden, public ::testing::WithParamInterface<TGood> {};

TEST_P(GoldenGood, ListsTestsAndExtractsAsItsManifestSays) {
  const TGood& good = GetParam();
  if (good.builds != "all" && good.builds != (kWindows ? "windows" : "linux"))
    GTEST_SKIP() << "an archive for the " << good.builds << " build";
  const fs::path archive = Copy("good", good.file, good.archive_crc);

  tHeaderData header{};
  const fs::path out = At("out") / "entry";
  fs::create_directories(At("out"));
  ASSERT_EQ(ReadRound(archive, PK_EXTRACT, std::nullopt, ToAnsi(out), &header), 0);
  EXPECT_EQ(std::string(header.FileName), good.name);
  EXPECT_EQ(header.UnpSize, good.unpacked);
  EXPECT_EQ(header.PackSize, good.packed);
  EXPECT_EQ(header.FileTime, ListedTime(static_cast<std::int32_t>(good.dos_time)));
  const std::string data = ReadFile(out);
  EXPECT_EQ(data.size(), good.data_size);
  EXPECT_EQ(Crc32(data), good.data_crc);
  EXPECT_EQ(TestArchive(archive), 0);
}

INSTANTIATE_TEST_SUITE_P(Archives, GoldenGood, ::testing::ValuesIn(GoodArchives()),
                         [](const auto& info) { return TestName(info.param.file); });

class GoldenBad : public Golden, public ::testing::WithParamInterface<TBad> {};

// The answers at each step: OpenArchive's OpenResult, the first ReadHeader's answer, and
// testing's and extraction's; a step before the refusing one must succeed.
TEST_P(GoldenBad, IsRefusedAtItsStepWithItsAnswer) {
  const TBad& bad = GetParam();
  const fs::path archive = Copy("bad", bad.file, bad.archive_crc);
  const int expected = CodeNamed(bad.code);
  std::vector<std::pair<std::string, int>> answers;
  const TOpenResult opened = OpenForList(archive, PK_OM_EXTRACT);
  answers.emplace_back("open", opened.handle == nullptr ? opened.open_result : 0);
  if (opened.handle != nullptr) {
    tHeaderData header{};
    const int listed = ReadHeaderInto(header);
    answers.emplace_back("list", listed);
    if (listed == 0) {
      answers.emplace_back("test", Process(PK_TEST, std::nullopt, ""));
      answers.emplace_back("test", Process(PK_EXTRACT, std::nullopt, ToAnsi(At("out.bin"))));
    }
    Api().CloseArchive(opened.handle);
  }
  bool reached = false;
  std::string seen;
  for (const auto& [stage, answer] : answers) {
    seen += " " + stage + "=" + std::to_string(answer);
    if (stage != bad.stage) {
      EXPECT_EQ(answer, 0) << "the step " << stage << " comes before " << bad.stage;
      continue;
    }
    reached = true;
    EXPECT_EQ(answer, expected) << "at " << stage;
  }
  EXPECT_TRUE(reached) << "never reached " << bad.stage << ":" << seen;
  EXPECT_FALSE(fs::exists(At("out.bin"))) << "a refused extraction left its file";
}

INSTANTIATE_TEST_SUITE_P(Archives, GoldenBad, ::testing::ValuesIn(BadArchives()),
                         [](const auto& info) { return TestName(info.param.file); });

}  // namespace
}  // namespace host
