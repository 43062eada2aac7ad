// UTF-8 inside, UTF-16 at the edges: the conversions a Windows build makes where it calls
// the system's wide functions.
#pragma once

#include <string>

namespace zunhost {

std::wstring widen(const std::string& utf8);
// A path for the system's wide file calls: widened, and beyond what a plain path may hold
// (MAX_PATH, less room for a file name in a folder's) made whole and given the \\?\ form, in
// which the system takes paths up to 32,767 characters.
std::wstring widenPath(const std::string& utf8);
std::string narrow(const std::wstring& wide);
std::string narrow(const wchar_t* wide);

}  // namespace zunhost
