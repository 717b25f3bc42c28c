// The host passes whole records: our declarations must lay them out exactly as it does.
#include <gtest/gtest.h>

#include <cstddef>

#include "wcxhead.h"

// The numbers assume 8-byte pointers. CmtState ends at 36, and the pointers' alignment rounds the
// size up to 40.
TEST(HostRecords, OpenArchiveDataLayout) {
  EXPECT_EQ(sizeof(tOpenArchiveData), 40u);
  EXPECT_EQ(offsetof(tOpenArchiveData, ArcName), 0u);
  EXPECT_EQ(offsetof(tOpenArchiveData, OpenMode), 8u);
  EXPECT_EQ(offsetof(tOpenArchiveData, OpenResult), 12u);
  EXPECT_EQ(offsetof(tOpenArchiveData, CmtBuf), 16u);
  EXPECT_EQ(offsetof(tOpenArchiveData, CmtBufSize), 24u);
  EXPECT_EQ(offsetof(tOpenArchiveData, CmtSize), 28u);
  EXPECT_EQ(offsetof(tOpenArchiveData, CmtState), 32u);
}

// Each of the two names takes 260 bytes. FileAttr ends at 556, so four bytes of padding come
// before the pointer CmtBuf at 560. CmtState ends at 580, which is rounded up to 584. A changed
// packing or field width shows up here as a shifted offset.
TEST(HostRecords, HeaderDataLayout) {
  EXPECT_EQ(sizeof(tHeaderData), 584u);
  EXPECT_EQ(offsetof(tHeaderData, ArcName), 0u);
  EXPECT_EQ(offsetof(tHeaderData, FileName), 260u);
  EXPECT_EQ(offsetof(tHeaderData, Flags), 520u);
  EXPECT_EQ(offsetof(tHeaderData, PackSize), 524u);
  EXPECT_EQ(offsetof(tHeaderData, UnpSize), 528u);
  EXPECT_EQ(offsetof(tHeaderData, HostOS), 532u);
  EXPECT_EQ(offsetof(tHeaderData, FileCRC), 536u);
  EXPECT_EQ(offsetof(tHeaderData, FileTime), 540u);
  EXPECT_EQ(offsetof(tHeaderData, UnpVer), 544u);
  EXPECT_EQ(offsetof(tHeaderData, Method), 548u);
  EXPECT_EQ(offsetof(tHeaderData, FileAttr), 552u);
  EXPECT_EQ(offsetof(tHeaderData, CmtBuf), 560u);
  EXPECT_EQ(offsetof(tHeaderData, CmtBufSize), 568u);
  EXPECT_EQ(offsetof(tHeaderData, CmtSize), 572u);
  EXPECT_EQ(offsetof(tHeaderData, CmtState), 576u);
}

// Three 4-byte fields and a 260-byte name make 12 + 260 = 272, with no padding at the end.
TEST(HostRecords, DefaultParamsLayout) {
  EXPECT_EQ(sizeof(PackDefaultParamStruct), 272u);
  EXPECT_EQ(offsetof(PackDefaultParamStruct, size), 0u);
  EXPECT_EQ(offsetof(PackDefaultParamStruct, PluginInterfaceVersionLow), 4u);
  EXPECT_EQ(offsetof(PackDefaultParamStruct, PluginInterfaceVersionHi), 8u);
  EXPECT_EQ(offsetof(PackDefaultParamStruct, DefaultIniName), 12u);
}

TEST(HostRecords, CapabilitiesAddUpTo241) {
  EXPECT_EQ(
      PK_CAPS_NEW + PK_CAPS_OPTIONS + PK_CAPS_MEMPACK + PK_CAPS_BY_CONTENT + PK_CAPS_SEARCHTEXT,
      241);
}
