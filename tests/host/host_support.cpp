/*
 * Loads the plugin, drives it through its exported calls as a file manager would, and builds or
 * takes apart archives so that tests can compare the answers. Host() holds the process-wide setup,
 * which must be filled in before a test runs. The call helpers go through Api(), so switching
 * Host().current sends them to another loaded plugin. Archives come either from the plugin itself
 * or from JoinArchive with hand-written metadata, and SplitArchive, MetadataValue and BlockLengths
 * read them back. The fixture gives a test its own folder and a fixed configuration, then checks
 * that the plugin left no temporary files.
 */
#include "host_support.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

namespace host {

// --- the plugin ---------------------------------------------------------------------------

namespace {

// A missing export does not stop the binding: its name joins a comma-separated list, so one load
// reports all the missing names together.
template <typename T>
void Bind(const TModule& module, const char* name, T& slot, std::string& problem) {
  slot = reinterpret_cast<T>(module.Resolve(name));
  if (slot == nullptr) problem += std::string(problem.empty() ? "" : ", ") + name;
}

}  // namespace

// An empty Problem() afterwards means that the module loaded and the slots below are filled; check
// it before calling through Api().
TPlugin::TPlugin(const fs::path& file) : module_(file) {
  if (!module_.Loaded()) {
    problem_ = "cannot load " + file.string() + ": " + module_.Error();
    return;
  }
  Bind(module_, "OpenArchive", api_.OpenArchive, problem_);
  Bind(module_, "ReadHeader", api_.ReadHeader, problem_);
  Bind(module_, "ProcessFile", api_.ProcessFile, problem_);
  Bind(module_, "CloseArchive", api_.CloseArchive, problem_);
  Bind(module_, "PackFiles", api_.PackFiles, problem_);
  Bind(module_, "GetPackerCaps", api_.GetPackerCaps, problem_);
  Bind(module_, "SetChangeVolProc", api_.SetChangeVolProc, problem_);
  Bind(module_, "SetProcessDataProc", api_.SetProcessDataProc, problem_);
  Bind(module_, "ConfigurePacker", api_.ConfigurePacker, problem_);
  Bind(module_, "PackSetDefaultParams", api_.PackSetDefaultParams, problem_);
  Bind(module_, "CanYouHandleThisFile", api_.CanYouHandleThisFile, problem_);
  Bind(module_, "StartMemPack", api_.StartMemPack, problem_);
  Bind(module_, "PackToMem", api_.PackToMem, problem_);
  Bind(module_, "DoneMemPack", api_.DoneMemPack, problem_);
  // The prefix goes on last because Bind takes a non-empty problem as a sign that a name came
  // before. Added earlier, it would put a comma in front of the first name.
  if (!problem_.empty()) problem_ = "missing entry points: " + problem_;
}

THostSetup& Host() {
  static THostSetup setup;
  return setup;
}

// The filter names the one test to run, even a disabled one. Passing --child-root makes the second
// process share this root and leave its removal to the first.
std::vector<std::string> ChildProcessArguments(const std::string& test, const fs::path& folder) {
  return {"--gtest_also_run_disabled_tests", "--gtest_filter=" + test,
          "--child-root=" + Host().root.string(), "--child-dir=" + folder.string()};
}

// A non-null Host().current takes the place of the main plugin for the helpers below; whoever sets
// it must keep that table alive and reset it to null.
const TPluginApi& Api() {
  return Host().current != nullptr ? *Host().current : Host().plugin->Api();
}

void UseConfigFolder(const TPluginApi& api, const fs::path& ini_name) {
  PackDefaultParamStruct params{};
  params.size = sizeof params;
  params.PluginInterfaceVersionHi = 2;
  params.PluginInterfaceVersionLow = 20;
  const std::string name = ToAnsi(ini_name);
  // At most 259 bytes are copied and no terminator is written; the zeroed struct supplies it. A
  // longer path is cut.
  std::memcpy(params.DefaultIniName, name.data(), std::min(name.size(), std::size_t{259}));
  api.PackSetDefaultParams(&params);
}

// The copy sits in a folder of its own, so it loads as a separate module beside the main plugin.
// With a null aplib_source no library is put next to it, though one already in the folder stays.
std::unique_ptr<TPlugin> LoadPluginCopy(const fs::path& folder, const char* aplib_source) {
  fs::create_directories(folder);
  fs::copy_file(Host().bin / kPluginFileName, folder / kPluginFileName,
                fs::copy_options::overwrite_existing);
  if (aplib_source != nullptr)
    fs::copy_file(Host().bin / aplib_source, folder / kAplibFileName,
                  fs::copy_options::overwrite_existing);
  auto plugin = std::make_unique<TPlugin>(folder / kPluginFileName);
  // With a problem the entry points may be null, so the configuration call is made only on a
  // complete load. The caller still gets the object and can read its Problem().
  if (plugin->Problem().empty())
    UseConfigFolder(plugin->Api(), Host().root / "config" / "wincmd.ini");
  return plugin;
}

// --- progress ---------------------------------------------------------------------------

TProgressLog& Progress() {
  static TProgressLog log;
  return log;
}

// The call is recorded before the hook runs, so a hook already finds it in the log. Returning 1
// tells the plugin to go on; 0 would ask it to cancel.
extern "C" int RecordProgress(char* FileName, int Size) {
  TProgressLog& log = Progress();
  log.calls.push_back({FileName != nullptr ? std::string(FileName) : std::string("(null)"), Size});
  if (log.hook) log.hook(log.calls.back());
  return 1;
}

// --- files ------------------------------------------------------------------------------

void WriteFile(const fs::path& path, std::string_view bytes) {
  // Binary mode keeps Windows from turning "\n" into "\r\n", which would damage archives and
  // change checksums.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

// An unreadable file fails the test but still returns an empty string, so the caller runs on; an
// empty file gives the same string without the failure.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void MakeReadOnly(const fs::path& path) {
  fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

// Only the owner's write bit counts here, while MakeReadOnly clears those of group and others too.
bool IsReadOnly(const fs::path& path) {
  return (fs::status(path).permissions() & fs::perms::owner_write) == fs::perms::none;
}

void RemoveTree(const fs::path& path) {
  std::error_code error;
  // symlink_status looks at the link itself, so a link whose target is gone still counts as
  // present and is removed.
  if (!fs::exists(fs::symlink_status(path, error))) return;
  for (auto it = fs::recursive_directory_iterator(path, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
  // The walk above does not visit the root itself, so it gets its permissions here. They are
  // widened before removal because read-only files on Windows and unwritable folders on Linux
  // would block it.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, error);
  fs::remove_all(path, error);
}

// Names are relative with forward slashes and sorted, since directory order is unspecified; this
// makes lists comparable across platforms. Folders are listed too, and a missing folder gives an
// empty list.
std::vector<std::string> ListTree(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error))
    names.push_back(fs::relative(it->path(), folder).generic_string());
  std::sort(names.begin(), names.end());
  return names;
}

// The standard fixes the output of mt19937, so the same size, kind and seed give the same bytes on
// each platform. A kind other than Random or Text leaves the data all zero bytes.
std::string MakeData(std::size_t size, TData kind, std::uint32_t seed) {
  std::string data(size, '\0');
  std::mt19937 random(seed);
  if (kind == TData::Random) {
    for (char& c : data) c = static_cast<char>(random() & 0xFF);
  } else if (kind == TData::Text) {
    static const char* const kWords[] = {"archive ", "block ",  "entry ",  "plugin ", "packer ",
                                         "stream ",  "header ", "folder ", "file ",   "data\r\n"};
    std::size_t at = 0;
    while (at < size) {
      const char* word = kWords[random() % std::size(kWords)];
      // The last word is cut where the data reaches its size, so the length is exact.
      for (; *word != '\0' && at < size; ++word) data[at++] = *word;
    }
  }
  return data;
}

// The common reflected CRC-32, as used by zip: "123456789" gives CBF43926, and empty input gives 0
// because the two inversions cancel out.
std::uint32_t Crc32(std::string_view bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// --- the archive layout -----------------------------------------------------------------

TArchiveParts SplitArchive(const std::string& archive) {
  TArchiveParts parts;
  // Input shorter than the fixed front returns default parts, so the length field is never read
  // past the end.
  if (archive.size() < kFrontSize) return parts;
  parts.length_field = ReadTextLength(reinterpret_cast<const unsigned char*>(archive.data()));
  // A negative length counts as no text, which leaves everything after the front as the stream;
  // length_field still holds the raw value.
  const std::size_t length =
      parts.length_field < 0 ? 0 : static_cast<std::size_t>(parts.length_field);
  parts.text = archive.substr(kFrontSize, length);
  // substr throws when it starts past the end, so a length field that overruns the archive leaves
  // the stream empty and the text cut at the end of the data.
  if (kFrontSize + length < archive.size()) parts.stream = archive.substr(kFrontSize + length);
  return parts;
}

std::string JoinArchive(std::string_view text, std::string_view stream,
                        std::optional<std::int16_t> length_field) {
  // A given length_field is written even if it disagrees with the text, which lets a test build a
  // false header. Otherwise the size is kept modulo 65536: a text of 70000 bytes would be recorded
  // as 4464.
  const auto length = static_cast<std::uint16_t>(
      length_field ? *length_field : static_cast<std::int16_t>(text.size()));
  unsigned char front[kFrontSize] = {};
  std::memcpy(front, kSignature, kSignatureLength);
  WriteTextLength(front, length);
  std::string archive(reinterpret_cast<const char*>(front), kFrontSize);
  archive.append(text);
  archive.append(stream);
  return archive;
}

// Always "$0000" and eight upper-case digits, highest first: 5000 is 1388 in hex and becomes
// "$000000001388".
std::string Number(std::uint32_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text = "$0000";
  for (int shift = 28; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0xF];
  return text;
}

// Shifting makes the order independent of the host: 5000 gives the bytes 88 13 00 00.
std::string Le32(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

// The quotes go around key and value together, and inner quotes are doubled: NAME with a b gives
// "NAME=a b", and NAME with a"b gives "NAME=a""b".
std::string Item(std::string_view key, std::string_view value) {
  std::string item = std::string(key) + "=" + std::string(value);
  const bool quote = std::any_of(item.begin(), item.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return c == '"' || c == ',' || (u >= 1 && u <= 32);
  });
  if (!quote) return item;
  std::string quoted = "\"";
  for (char c : item) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

std::string Items(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ",") + item;
  return text;
}

namespace {

// Undoes Items and Item, but accepts more: blanks around items are skipped and may separate them
// without a comma. Two commas in a row yield an empty item; a trailing comma yields none.
std::vector<std::string> SplitItems(const std::string& text) {
  std::vector<std::string> items;
  std::size_t at = 0;
  // A zero byte is not a blank: it ends the whole text in the loop below.
  auto blank = [&](std::size_t i) {
    const auto u = static_cast<unsigned char>(text[i]);
    return u >= 1 && u <= 32;
  };
  while (at < text.size() && blank(at)) ++at;
  while (at < text.size() && text[at] != '\0') {
    std::string item;
    if (text[at] == '"') {
      ++at;
      while (at < text.size()) {
        if (text[at] == '"') {
          // A doubled quote stands for one quote and the item goes on; a single one closes it.
          if (at + 1 < text.size() && text[at + 1] == '"') {
            item += '"';
            at += 2;
            continue;
          }
          ++at;
          break;
        }
        item += text[at++];
      }
    } else {
      while (at < text.size() && static_cast<unsigned char>(text[at]) > 32 && text[at] != ',')
        item += text[at++];
    }
    items.push_back(item);
    while (at < text.size() && blank(at)) ++at;
    if (at < text.size() && text[at] == ',') {
      ++at;
      while (at < text.size() && blank(at)) ++at;
    }
  }
  return items;
}

bool SameKey(std::string_view a, std::string_view b) {
  // tolower is undefined for negative values, so bytes above 127 must pass through unsigned char.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// The first matching key wins and the first "=" splits, so a value may hold further ones. A
// missing key and an empty value both return an empty string.
std::string MetadataValue(const std::string& text, std::string_view key) {
  for (const std::string& item : SplitItems(text)) {
    const std::size_t equals = item.find('=');
    if (equals != std::string::npos && SameKey(std::string_view(item).substr(0, equals), key))
      return item.substr(equals + 1);
  }
  return {};
}

// Each block is a four-byte length followed by that many bytes. One bad length discards the whole
// list, so a broken stream gives the same empty result as an empty one.
std::vector<std::int32_t> BlockLengths(const std::string& stream) {
  std::vector<std::int32_t> lengths;
  std::size_t at = 0;
  while (at < stream.size()) {
    if (stream.size() - at < 4) return {};
    std::int32_t length = 0;
    std::memcpy(&length, stream.data() + at, 4);
    // The sign is tested before the cast, which would turn a negative length into a huge one. In a
    // 7-byte stream a length of 3 just fits, and 4 is refused.
    if (length <= 0 || static_cast<std::size_t>(length) > stream.size() - at - 4) return {};
    lengths.push_back(length);
    at += 4 + static_cast<std::size_t>(length);
  }
  return lengths;
}

// CRC and SIZE describe the unpacked data, while CSIZE is whatever the caller passes, so it need
// not match a real stream.
std::string MetadataFor(std::string_view name, const std::string& data, std::size_t stream_length,
                        std::uint32_t date) {
  return Items({Item("CMT", "made by hand, for a test"), Item("NAME", name),
                Item("CRC", Number(Crc32(data))), Item("DATE", Number(date)),
                Item("SIZE", Number(static_cast<std::uint32_t>(data.size()))),
                Item("CSIZE", Number(static_cast<std::uint32_t>(stream_length)))});
}

// --- calls as a file manager makes them ---------------------------------------------------

int PackFilesRaw(std::string_view packed_file, std::string_view src_path, std::string_view add_list,
                 int flags, std::string_view sub) {
  TText packed(packed_file);
  TText sub_path(sub);
  TText source(src_path);
  std::vector<char> list(add_list.begin(), add_list.end());
  // The list is names each ended by a zero byte, with one more zero to close it, so "a.txt" needs
  // two. For several names the caller puts the zeros between them in add_list.
  list.push_back('\0');
  list.push_back('\0');
  return Api().PackFiles(packed.get(), sub_path.get(), source.get(), list.data(), flags);
}

int PackFile(const fs::path& archive, const fs::path& source) {
  return PackFilesRaw(ToAnsi(archive), ToAnsi(source.parent_path()), ToAnsi(source.filename()));
}

namespace {

// Set only by a successful OpenForList and not cleared on closing, so LastOpened() is usable only
// between that open and its close. ReadRound keeps its own handle and leaves this one alone.
HANDLE g_last_opened = nullptr;

}  // namespace

TOpenResult OpenForList(const fs::path& archive, int mode) {
  TText name(ToAnsi(archive));
  tOpenArchiveData data{};
  data.ArcName = name.get();
  data.OpenMode = mode;
  // Set to a value that is not success, so an open that never fills in its result shows up as -1.
  data.OpenResult = -1;
  const HANDLE handle = Api().OpenArchive(&data);
  if (handle != nullptr) g_last_opened = handle;
  return {handle, data.OpenResult};
}

HANDLE LastOpened() { return g_last_opened; }

int ReadHeaderInto(tHeaderData& header) { return Api().ReadHeader(LastOpened(), &header); }

int Process(HANDLE handle, int operation, const std::optional<std::string>& dest_path,
            const std::string& dest_name) {
  // An absent path reaches the plugin as a null pointer, which is different from an empty string.
  // The optional lives to the end of the function, so the pointer holds during the call.
  std::optional<TText> path;
  if (dest_path) path.emplace(*dest_path);
  TText name(dest_name);
  return Api().ProcessFile(handle, operation, path ? path->get() : nullptr, name.get());
}

int Process(int operation, const std::optional<std::string>& dest_path,
            const std::string& dest_name) {
  return Process(LastOpened(), operation, dest_path, dest_name);
}

int CloseOpened() { return Api().CloseArchive(LastOpened()); }

// One full pass over a single-entry archive: open, header, process, end, close. The result of
// processing is returned even when it failed, and the end and the close are checked in that case
// too.
int ReadRound(const fs::path& archive, int operation, const std::optional<std::string>& dest_path,
              const std::string& dest_name, tHeaderData* header) {
  TText name(ToAnsi(archive));
  tOpenArchiveData data{};
  data.ArcName = name.get();
  data.OpenMode = PK_OM_EXTRACT;
  data.OpenResult = -1;
  // Braced initialisers are evaluated left to right, so OpenResult is read only after OpenArchive
  // has set it.
  const TOpenResult opened{Api().OpenArchive(&data), data.OpenResult};
  // A null handle with a result of 0 is turned into -1, so a failed open cannot pass for success.
  if (opened.handle == nullptr) return opened.open_result != 0 ? opened.open_result : -1;
  tHeaderData entry{};
  const int read = Api().ReadHeader(opened.handle, &entry);
  if (read != 0) {
    Api().CloseArchive(opened.handle);
    return read;
  }
  // Filled before processing, so the caller has the header even if that step fails.
  if (header != nullptr) *header = entry;
  const int result = Process(opened.handle, operation, dest_path, dest_name);
  tHeaderData end{};
  EXPECT_EQ(Api().ReadHeader(opened.handle, &end), E_END_ARCHIVE);
  EXPECT_EQ(Api().CloseArchive(opened.handle), 0);
  return result;
}

int TestArchive(const fs::path& archive) { return ReadRound(archive, PK_TEST, std::nullopt, ""); }

int ExtractTo(const fs::path& archive, const fs::path& destination) {
  // The full destination goes in the name argument and the path stays null.
  return ReadRound(archive, PK_EXTRACT, std::nullopt, ToAnsi(destination));
}

TMemPackCalls::TMemPackCalls(const std::string& file_name) {
  TText name(file_name);
  handle_ = Api().StartMemPack(0, name.get());
  EXPECT_NE(handle_, 0);
}

TMemPackCalls::~TMemPackCalls() {
  if (!done_) Done();
}

// piece must be above zero or the loop would not advance. With 5000 bytes and a piece of 2048 the
// calls carry 2048, 2048 and 904. Each must be taken whole with nothing written, which is why a
// tiny output buffer is enough; output is collected in Drain.
int TMemPackCalls::Feed(std::string_view input, std::size_t piece) {
  std::string data(input);
  char out[16];
  for (std::size_t at = 0; at < data.size(); at += piece) {
    const int length = static_cast<int>(std::min(piece, data.size() - at));
    int taken = -1;
    int written = -1;
    const int answer = Api().PackToMem(handle_, data.data() + at, length, &taken, out, sizeof out,
                                       &written, nullptr);
    if (answer != MEMPACK_OK) return answer;
    EXPECT_EQ(taken, length);
    EXPECT_EQ(written, 0);
  }
  return MEMPACK_OK;
}

TMemJob TMemPackCalls::Drain(int out_len) {
  TMemJob job;
  // The buffer has at least one byte, so its pointer is valid even when a test passes an out_len
  // of 0, which still reaches the plugin unchanged.
  std::vector<char> out(static_cast<std::size_t>(std::max(out_len, 1)));
  // An archive is far smaller than this many calls; a job that never ends is a fault.
  for (int call = 0; call < 10'000'000; ++call) {
    int taken = -1;
    int written = -1;
    // Null input of length 0 marks the end of the input. The calls repeat until the answer is no
    // longer MEMPACK_OK, and that answer becomes job.end, whether it means done or an error.
    const int answer =
        Api().PackToMem(handle_, nullptr, 0, &taken, out.data(), out_len, &written, nullptr);
    if (answer != MEMPACK_OK) {
      job.end = answer;
      break;
    }
    EXPECT_EQ(taken, -1) << "Taken is set only for input";
    job.written.push_back(written);
    if (written > 0) job.archive.append(out.data(), static_cast<std::size_t>(written));
  }
  return job;
}

int TMemPackCalls::Done() {
  // Marked first, so the destructor does not close the same handle again.
  done_ = true;
  return Api().DoneMemPack(handle_);
}

TMemJob RunMemPack(const std::string& file_name, const std::string& input, std::size_t piece,
                   int out_len) {
  TMemPackCalls calls(file_name);
  const int fed = calls.Feed(input, piece);
  TMemJob job;
  if (fed == MEMPACK_OK) {
    job = calls.Drain(out_len);
  } else {
    job.end = fed;
  }
  // Closed explicitly, also after a failed feed, so that the answer is checked; the destructor
  // only covers tests that do not reach Done.
  EXPECT_EQ(calls.Done(), 0);
  return job;
}

// --- the fixture ------------------------------------------------------------------------

void HostTest::SetUp() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Names of parameterised tests contain "/", which would make nested folders, so the loop below
  // replaces it with "_".
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_') c = '_';
  dir_ = Host().root / "t" / name;
  RemoveTree(dir_);
  fs::create_directories(dir_);
  Progress().Clear();
  Api().SetProcessDataProc(nullptr, RecordProgress);
  // The block size stays with the module: each test packs with the default one unless it
  // configures another.
  WriteFile(Host().root / "config" / "aplib-config.ini",
            "[packer_options]\r\nblock_size=65536\r\n");
  UseConfigFolder(Api(), Host().root / "config" / "wincmd.ini");
}

void HostTest::TearDown() {
  Progress().Clear();
  // Listed before the clean-up below, which then empties the folder so that one test's leftovers
  // do not fail the next.
  const std::vector<std::string> left = ListTree(PluginTemp());
  EXPECT_TRUE(left.empty()) << "left in the plugin's temporary folder: "
                            << ::testing::PrintToString(left);
  for (const fs::directory_entry& entry : fs::directory_iterator(PluginTemp()))
    RemoveTree(entry.path());
  std::error_code error;
  // Must come before the removal: Windows refuses to delete a folder that is the current one.
  fs::current_path(Host().original_cwd, error);
  RemoveTree(dir_);
}

fs::path HostTest::PackedArchive(const std::string& data, const std::string& name,
                                 const std::string& archive_name) {
  const fs::path source = At(fs::path(name));
  const fs::path archive = At(fs::path(archive_name));
  WriteFile(source, data);
  EXPECT_EQ(PackFile(archive, source), 0) << "packing " << name;
  return archive;
}

void HandMade::SetUp() {
  HostTest::SetUp();
  data_ = MakeData(5000, TData::Text);
  // The plugin packs the seed data and only its stream is kept, so tests can join a valid stream
  // with metadata of their own.
  stream_ = SplitArchive(ReadFile(PackedArchive(data_, "seed.txt", "seed.apl"))).stream;
  // Packing the seed reported progress; dropping those calls lets the test start with an empty
  // record.
  Progress().calls.clear();
}

tHeaderData HandMade::List(const fs::path& archive) {
  tHeaderData header{};
  EXPECT_NE(OpenForList(archive).handle, nullptr);
  EXPECT_EQ(ReadHeaderInto(header), 0);
  CloseOpened();
  return header;
}

}  // namespace host
