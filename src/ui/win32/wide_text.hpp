#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace varnel::ui {

// The window keeps UTF-8 and Windows takes UTF-16: every text crosses here.
std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view wide);

// A window's or control's text, whole.
std::wstring windowText(HWND window);

}  // namespace varnel::ui
