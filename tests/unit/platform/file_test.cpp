// Opening, creating, reading, writing and sizing files, and how their failures read.
#include <filesystem>
#include <string>
#include <vector>

#include "failure.h"
#include "platform.h"
#include "scratch.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform_test {
namespace {

using platform::Access;
using platform::Disposition;
using platform::File;
using platform::Share;

using FileTest = ScratchTest;

// CreateAlways gives each test an empty file whatever was at the path before. ReadWrite access
// lets a test read back through the same handle. Share::None means that on Windows the path can't
// be opened again while this File is open, so callers close it or let it go out of scope before
// they reopen the path.
File NewFile(const std::u16string& path) {
  return File(path, Access::ReadWrite, Share::None, Disposition::CreateAlways);
}

// OpenExisting creates nothing, so the file must have been written first. Share::ReadWrite puts no
// limit on other holders of the file.
File ExistingFile(const std::u16string& path, Access access = Access::Read) {
  return File(path, access, Share::ReadWrite, Disposition::OpenExisting);
}

void MakeReadOnly(const std::u16string& path) {
  std::filesystem::permissions(std::filesystem::path(path),
                               std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_write |
                                   std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
}

TEST_F(FileTest, WritesReadsAndSeeks) {
  const auto path = Path(u"data.bin");
  {
    File file = NewFile(path);
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Path(), path);
    EXPECT_EQ(file.Size(), 0);
    file.Write("hello world", 11);
    EXPECT_EQ(file.Size(), 11);

    // The seek skips "hello ", so 11 - 6 = 5 bytes remain although the next read asks for 8.
    file.Seek(6);
    char part[8] = {};
    EXPECT_EQ(file.Read(part, sizeof part), 5u);  // only what is left
    EXPECT_EQ(std::string(part, 5), "world");
    EXPECT_EQ(file.Read(part, sizeof part), 0u);  // at the end
    file.Close();
    EXPECT_FALSE(file.IsOpen());
  }
  // The handle must be gone by now: ReadBytes opens the path a second time, which Share::None
  // would refuse on Windows.
  EXPECT_EQ(ReadBytes(path), "hello world");
}

TEST_F(FileTest, ReadsAFileOfSeveralMegabytesWhole) {
  const auto path = Path(u"big.bin");
  // The size is 3,145,745 bytes. The odd 17 at the end leaves a short tail for any reader that
  // works in round blocks.
  std::string bytes(3 * 1024 * 1024 + 17, '\0');
  // Multiplication binds before the shift, so i = 1 gives 131 >> 3 = 16, i = 2 gives 32 and i = 3
  // gives 49, each cut to its low 8 bits. Neighbouring bytes differ by 16 or 17, so a dropped or
  // doubled byte shows up in the comparison.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 >> 3);
  // The temporary File closes at the end of this statement, which lets ExistingFile open the same
  // path next.
  NewFile(path).Write(bytes.data(), bytes.size());

  File file = ExistingFile(path);
  EXPECT_EQ(file.Size(), static_cast<std::int64_t>(bytes.size()));
  std::string back(bytes.size(), '\0');
  file.ReadExact(back.data(), back.size());
  // EXPECT_EQ would print both strings on a mismatch, megabytes of binary data; EXPECT_TRUE
  // reports only the failure.
  EXPECT_TRUE(back == bytes);
}

TEST_F(FileTest, SetSizeCutsAndExtendsWithoutMovingThePosition) {
  const auto path = Path(u"sized.bin");
  {
    File file = NewFile(path);
    file.Write("0123456789", 10);
    file.Seek(2);
    // The file goes from ten digits to "0123" with the position still at 2. X then makes it "01X3"
    // and moves the position to 3, the extension makes it "01X3\0\0", and Y at 3 gives "01XY\0\0".
    file.SetSize(4);
    EXPECT_EQ(file.Size(), 4);
    file.Write("X", 1);  // lands where the position was
    file.SetSize(6);     // the new bytes are zeros
    EXPECT_EQ(file.Size(), 6);
    file.Write("Y", 1);
  }
  // The explicit length 6 keeps the two trailing zeros; without it the string would end after
  // "01XY".
  EXPECT_EQ(ReadBytes(path), std::string("01XY\0\0", 6));
}

TEST_F(FileTest, CreateAlwaysEmptiesAnExistingFile) {
  const auto path = Path(u"old.bin");
  WriteBytes(path, "old and longer content");
  {
    File file = NewFile(path);
    EXPECT_EQ(file.Size(), 0);
    // The new text is shorter than the old, so any old content left behind would show as a tail in
    // the final comparison.
    file.Write("new", 3);
  }
  EXPECT_EQ(ReadBytes(path), "new");
}

TEST_F(FileTest, ReadExactThrowsAReadFailureAtTheEnd) {
  const auto path = Path(u"short.bin");
  WriteBytes(path, "abc");
  File file = ExistingFile(path);
  char bytes[4] = {};
  try {
    // Four bytes are asked of a file that holds three.
    file.ReadExact(bytes, 4);
    FAIL() << "a read past the end must fail";
  } catch (const TFailure& failure) {
    EXPECT_EQ(failure.Kind(), TFailureKind::Read);
    EXPECT_EQ(std::string(failure.what()),
              "Unexpected end of file \"" + platform::Utf16ToAnsi(path) + "\".");
  }
  // The position after a failed ReadExact is not relied on, so the test sets it anew. The File
  // itself must still work: two bytes from offset 1 are "bc".
  file.Seek(1);
  file.ReadExact(bytes, 2);
  EXPECT_EQ(std::string(bytes, 2), "bc");
}

TEST_F(FileTest, WritingAFileOpenedForReadingIsAWriteFailure) {
  const auto path = Path(u"read-only-access.bin");
  WriteBytes(path, "abc");
  // The open stands outside the try because it has to succeed; only the write may raise the
  // failure.
  File file = ExistingFile(path, Access::Read);
  try {
    file.Write("x", 1);
    FAIL() << "a write through a read-only handle must fail";
  } catch (const TFailure& failure) {
    EXPECT_EQ(failure.Kind(), TFailureKind::Write);
  }
}

TEST_F(FileTest, MovedFileKeepsTheHandle) {
  const auto path = Path(u"moved.bin");
  File first = NewFile(path);
  File second = std::move(first);
  // A moved-from File must report itself closed, since both objects are destroyed at the end and
  // only one may own the handle.
  EXPECT_FALSE(first.IsOpen());
  EXPECT_TRUE(second.IsOpen());
  second.Write("ok", 2);
  File third;
  EXPECT_FALSE(third.IsOpen());
  // Move assignment is a separate path from move construction. The size of 2 shows that third
  // refers to the file that received "ok".
  third = std::move(second);
  EXPECT_EQ(third.Size(), 2);
}

// The message names the full path even when the caller passed a relative one, then the
// system's reason, without the full stop and line break the system ends it with.
TEST_F(FileTest, FailuresToOpenOrCreateNameTheFullPathAndTheReason) {
  MakeDirectory(Path(u"folder"));
  // Makes the relative paths below resolve inside the scratch directory. As a local it restores
  // the old directory before the fixture removes the scratch one, which matters because Windows
  // won't remove a current directory.
  const CurrentDirectory inside(scratch_.Root());
  struct Case {
    const char* what;
    std::u16string path;
    Disposition disposition;
    TFailureKind kind;
    const char* words;
  };
  const std::vector<Case> cases = {
      {"missing file", u"missing.bin", Disposition::OpenExisting, TFailureKind::Open,
       "Cannot open file"},
      {"missing folder", Join(u"nowhere", u"x.bin"), Disposition::OpenExisting, TFailureKind::Open,
       "Cannot open file"},
      {"create in a missing folder", Join(u"nowhere", u"x.bin"), Disposition::CreateAlways,
       TFailureKind::Create, "Cannot create file"},
      {"open a directory", u"folder", Disposition::OpenExisting, TFailureKind::Open,
       "Cannot open file"},
      {"create over a directory", u"folder", Disposition::CreateAlways, TFailureKind::Create,
       "Cannot create file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      // Only the constructor runs here, so the exception must come from opening or creating.
      File file(c.path, Access::ReadWrite, Share::None, c.disposition);
      ADD_FAILURE() << "expected a failure";
    } catch (const TFailure& failure) {
      EXPECT_EQ(failure.Kind(), c.kind);
      const std::string message = failure.what();
      // The expected start is built from the standard library's view of the current directory.
      // With /tmp/t as that directory, the first case expects: Cannot open file
      // "/tmp/t/missing.bin". and a space, with the system's reason after it.
      const std::string front = std::string(c.words) + " \"" +
                                platform::Utf16ToAnsi(Join(CurrentPath(), c.path)) + "\". ";
      // The message must be longer than its front, or it carries no reason. This also ensures that
      // the message has a last character for back() to read.
      ASSERT_GT(message.size(), front.size()) << message;
      EXPECT_EQ(message.substr(0, front.size()), front);
      const char last = message.back();
      EXPECT_TRUE(last != '.' && last != '\n' && last != '\r' && last != ' ') << message;
    }
  }
  // A failed CreateAlways must not have made the missing folder or the file on its way.
  EXPECT_FALSE(platform::FileExists(Join(u"nowhere", u"x.bin")));
}

#ifndef _WIN32
// A named pipe with no writer would block an open or a read for ever: the host would hang.
TEST_F(FileTest, ANamedPipeIsRefusedAtOnceNotWaitedOn) {
  const std::u16string pipe = Path(u"pipe");
  ASSERT_EQ(::mkfifo(platform::Utf16ToAnsi(pipe).c_str(), 0600), 0);
  for (Disposition disposition : {Disposition::OpenExisting, Disposition::CreateAlways}) {
    for (Access access : {Access::Read, Access::ReadWrite}) {
      try {
        File file(pipe, access, Share::None, disposition);
        ADD_FAILURE() << "a named pipe was opened";
      } catch (const TFailure& failure) {
        // The failure kind follows the disposition alone; the access asked for makes no
        // difference.
        EXPECT_EQ(failure.Kind(), disposition == Disposition::CreateAlways ? TFailureKind::Create
                                                                           : TFailureKind::Open);
      }
    }
  }
}
#endif

// --- the fault seam -----------------------------------------------------------------------

// One fault for the calls of one kind; the other kind goes through untouched.
struct Fault {
  platform::IoKind kind;
  long long allowed;  // -1: the call fails
  // Stays empty until a call of the matching kind arrives, so a test can tell that the hook ran
  // and for which file.
  std::u16string seen_path;
};

// The answer is the number of bytes the call may move. Returning the full count asked leaves a
// call alone, while an answer of 3 to a write of 8 makes it fall short.
long long FaultHook(platform::IoKind kind, const std::u16string& path, std::size_t asked,
                    void* context) {
  auto* fault = static_cast<Fault*>(context);
  if (kind != fault->kind) return static_cast<long long>(asked);
  fault->seen_path = path;
  return fault->allowed;
}

// The hook is set for the whole platform layer and holds a bare pointer to the Fault. The Fault
// must therefore outlive the guard, and the destructor clears the hook so that later tests don't
// call into a dead object.
class FaultGuard {
 public:
  explicit FaultGuard(Fault& fault) { platform::SetIoFaultHook(FaultHook, &fault); }
  ~FaultGuard() { platform::SetIoFaultHook(nullptr, nullptr); }
  FaultGuard(const FaultGuard&) = delete;
  FaultGuard& operator=(const FaultGuard&) = delete;
};

TEST_F(FileTest, ShortOrFailedWritesThrowWriteFailures) {
  struct Case {
    long long allowed;
    std::string left_on_disk;
  };
  for (const Case& c : {Case{3, "abc"}, Case{0, ""}, Case{-1, ""}}) {
    SCOPED_TRACE(c.allowed);
    const auto path = Path(u"write.bin");
    // Each round reuses the path, and CreateAlways empties it, so the "abc" of the first round
    // can't reach the next.
    File file = NewFile(path);
    Fault fault{platform::IoKind::Write, c.allowed, {}};
    {
      const FaultGuard guard(fault);
      try {
        file.Write("abcdefgh", 8);
        ADD_FAILURE() << "a short write must fail";
      } catch (const TFailure& failure) {
        EXPECT_EQ(failure.Kind(), TFailureKind::Write);
      }
    }
    EXPECT_EQ(fault.seen_path, path);
    // The file is read back through a second open, so the exclusive handle has to go first.
    file.Close();
    EXPECT_EQ(ReadBytes(path), c.left_on_disk);
  }
}

TEST_F(FileTest, FailedReadsThrowAndShortReadsComeUpShort) {
  const auto path = Path(u"read.bin");
  WriteBytes(path, "abcdefgh");
  File file = ExistingFile(path);
  Fault fault{platform::IoKind::Read, -1, {}};
  const FaultGuard guard(fault);
  char bytes[8] = {};
  try {
    file.Read(bytes, 8);
    ADD_FAILURE() << "a failing read must throw";
  } catch (const TFailure& failure) {
    EXPECT_EQ(failure.Kind(), TFailureKind::Read);
  }
  EXPECT_EQ(fault.seen_path, path);

  fault.allowed = 3;
  EXPECT_EQ(file.Read(bytes, 8), 3u);
  EXPECT_EQ(std::string(bytes, 3), "abc");
  try {
    file.ReadExact(bytes, 5);
    ADD_FAILURE() << "a short read must fail an exact read";
  } catch (const TFailure& failure) {
    EXPECT_EQ(failure.Kind(), TFailureKind::Read);
  }
}

// A quota or a network file system may report lost data only when the file is flushed or
// closed: for a file we wrote, either failing is a write failure, and the file is closed
// all the same. A file only read closes without asking.
TEST_F(FileTest, AFailedCloseOrFlushOfAWrittenFileIsAWriteFailure) {
  for (const platform::IoKind kind : {platform::IoKind::Close, platform::IoKind::Flush}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const auto path = Path(u"closed.bin");
    File file = NewFile(path);
    file.Write("abc", 3);
    Fault fault{kind, -1, {}};
    {
      const FaultGuard guard(fault);
      try {
        if (kind == platform::IoKind::Flush) file.Flush();
        file.Close();
        ADD_FAILURE() << "the failure must be reported";
      } catch (const TFailure& failure) {
        EXPECT_EQ(failure.Kind(), TFailureKind::Write) << failure.what();
      }
      EXPECT_EQ(fault.seen_path, path);
      file.Close();
      EXPECT_FALSE(file.IsOpen());

      fault.seen_path.clear();
      File reader = ExistingFile(path);
      reader.Close();  // nothing written: nothing to report, and the seam is not asked
      if (kind == platform::IoKind::Close) {
        EXPECT_EQ(fault.seen_path, u"");
      }
    }
    EXPECT_EQ(ReadBytes(path), "abc");
  }
}

TEST_F(FileTest, CreateNewTakesOnlyANameNothingStandsAt) {
  const auto path = Path(u"new.bin");
  auto created = File::CreateNew(path);
  ASSERT_TRUE(created.has_value());
  created->Write("mine", 4);
  created->Close();
  EXPECT_FALSE(File::CreateNew(path).has_value());
  EXPECT_EQ(ReadBytes(path), "mine");
#ifndef _WIN32
  // A link, even one that leads nowhere, holds its name too; nothing is made through it.
  const auto link = Path(u"dangling.lnk");
  ASSERT_EQ(::symlink(platform::Utf16ToAnsi(Path(u"nowhere.bin")).c_str(),
                      platform::Utf16ToAnsi(link).c_str()),
            0);
  EXPECT_FALSE(File::CreateNew(link).has_value());
  EXPECT_FALSE(platform::FileExists(Path(u"nowhere.bin")));
#endif
  // A folder that doesn't exist is a create failure, not a taken name.
  try {
    (void)File::CreateNew(Path(u"missing/new.bin"));
    ADD_FAILURE() << "no file can be created in a missing folder";
  } catch (const TFailure& failure) {
    EXPECT_EQ(failure.Kind(), TFailureKind::Create);
  }
}

TEST_F(FileTest, ReplaceFilePutsTheNewFileInTheOldOnesPlace) {
  WriteBytes(Path(u"old.bin"), "old");
  WriteBytes(Path(u"new.bin"), "new");
  platform::ReplaceFile(Path(u"new.bin"), Path(u"old.bin"));
  EXPECT_EQ(ReadBytes(Path(u"old.bin")), "new");
  EXPECT_FALSE(platform::FileExists(Path(u"new.bin")));

  // A read-only target is replaced; on failure it keeps its bytes and its bit.
  WriteBytes(Path(u"new.bin"), "newer");
  MakeReadOnly(Path(u"old.bin"));
  platform::ReplaceFile(Path(u"new.bin"), Path(u"old.bin"));
  EXPECT_EQ(ReadBytes(Path(u"old.bin")), "newer");
  MakeReadOnly(Path(u"old.bin"));
  try {
    platform::ReplaceFile(Path(u"missing.bin"), Path(u"old.bin"));
    ADD_FAILURE() << "nothing to put in its place";
  } catch (const TFailure& failure) {
    EXPECT_EQ(failure.Kind(), TFailureKind::Create);
  }
  EXPECT_EQ(ReadBytes(Path(u"old.bin")), "newer");
  EXPECT_TRUE(platform::IsReadOnly(Path(u"old.bin")));
}

// --- share modes (enforced on Windows only) ----------------------------------------------

#ifdef _WIN32
TEST_F(FileTest, ASecondOpenNeedsTheFirstHoldersShare) {
  const auto path = Path(u"shared.bin");
  WriteBytes(path, "abc");
  struct Case {
    Share first_share;
    Access second_access;
    bool second_opens;
  };
  const std::vector<Case> cases = {
      {Share::None, Access::Read, false},
      {Share::Read, Access::Read, true},
      {Share::Read, Access::ReadWrite, false},
      {Share::ReadWrite, Access::ReadWrite, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.first_share) * 10 + static_cast<int>(c.second_access));
    File first(path, Access::ReadWrite, c.first_share, Disposition::OpenExisting);
    try {
      File second(path, c.second_access, Share::ReadWrite, Disposition::OpenExisting);
      EXPECT_TRUE(c.second_opens);
    } catch (const TFailure& failure) {
      EXPECT_FALSE(c.second_opens) << failure.what();
      EXPECT_EQ(failure.Kind(), TFailureKind::Open);
    }
  }
}
#endif

}  // namespace
}  // namespace platform_test
