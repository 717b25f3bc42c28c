/*
 * Turns a WCX result code into its constant's name and a phrase for messages, both read from one
 * table. Each lookup goes through FindResult, and a code outside the table still gets a printable
 * text, so callers need not check the code first.
 */
#include "result_codes.h"

#include <array>

#include "wcxhead.h"

namespace wcxhost {
namespace {

// The views point at string literals, so what ResultName and ResultExplanation hand out stays
// valid for the whole run.
struct ResultInfo {
  int code;
  std::string_view name;
  std::string_view explanation;
};

constexpr std::array kResults{
    ResultInfo{E_SUCCESS, "E_SUCCESS", "success"},
    ResultInfo{E_END_ARCHIVE, "E_END_ARCHIVE", "no more files in the archive"},
    ResultInfo{E_NO_MEMORY, "E_NO_MEMORY", "the plugin ran out of memory"},
    ResultInfo{E_BAD_DATA, "E_BAD_DATA", "the packed data is damaged and could not be unpacked"},
    ResultInfo{E_BAD_ARCHIVE, "E_BAD_ARCHIVE",
               "the archive is damaged: the CRC-32 of the unpacked file does not match"},
    ResultInfo{E_UNKNOWN_FORMAT, "E_UNKNOWN_FORMAT",
               "the plugin does not know this archive format"},
    ResultInfo{E_EOPEN, "E_EOPEN", "a file could not be opened"},
    ResultInfo{E_ECREATE, "E_ECREATE", "a file could not be created"},
    ResultInfo{E_ECLOSE, "E_ECLOSE", "a file could not be closed"},
    ResultInfo{E_EREAD, "E_EREAD", "a file could not be read"},
    ResultInfo{E_EWRITE, "E_EWRITE", "a file could not be written"},
    ResultInfo{E_SMALL_BUF, "E_SMALL_BUF", "a buffer was too small"},
    ResultInfo{E_EABORTED, "E_EABORTED", "the operation was aborted"},
    ResultInfo{E_NO_FILES, "E_NO_FILES", "no file was found to pack"},
    ResultInfo{E_TOO_MANY_FILES, "E_TOO_MANY_FILES", "too many files to pack"},
    ResultInfo{E_NOT_SUPPORTED, "E_NOT_SUPPORTED", "the plugin does not support this operation"},
};

// A linear scan, so the order of the table has no meaning; null means the code is not listed.
const ResultInfo* FindResult(int code) {
  for (const ResultInfo& info : kResults) {
    if (info.code == code) return &info;
  }
  return nullptr;
}

}  // namespace

std::string_view ResultName(int code) {
  const ResultInfo* info = FindResult(code);
  return info ? info->name : "UNKNOWN";
}

std::string_view ResultExplanation(int code) {
  const ResultInfo* info = FindResult(code);
  return info ? info->explanation : "the plugin answered a code outside the WCX interface";
}

std::string DescribeResult(int code) {
  // The view is copied into a string first, since the rest is appended. Code 99, if not listed,
  // gives "UNKNOWN (99): the plugin answered a code outside the WCX interface".
  std::string text(ResultName(code));
  text += " (" + std::to_string(code) + "): ";
  text += ResultExplanation(code);
  return text;
}

}  // namespace wcxhost
