// Names and one-line explanations of the WCX result codes.
#pragma once

#include <string>
#include <string_view>

namespace wcxhost {

// "E_BAD_ARCHIVE", or "UNKNOWN" for a code outside the interface.
std::string_view ResultName(int code);
std::string_view ResultExplanation(int code);
// "E_BAD_ARCHIVE (13): the archive is damaged: ..."
std::string DescribeResult(int code);

}  // namespace wcxhost
