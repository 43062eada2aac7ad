// UTF-8 inside, UTF-16 at the edges: the conversions a Windows build makes where it calls
// the system's wide functions.
#pragma once

#include <string>

namespace zunhost {

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& wide);
std::string narrow(const wchar_t* wide);

}  // namespace zunhost
