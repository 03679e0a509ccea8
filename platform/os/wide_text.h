// wide_text: UTF-8 and the UTF-16 of the Windows system calls.
//
// The program's strings, paths included, are UTF-8 everywhere; Windows takes
// file names in UTF-16 (its "ANSI" calls use the machine's code page, where
// most non-English names cannot be written). Only the _windows.cpp files use it.
#pragma once
#include <string>

// Invalid UTF-8 becomes U+FFFD, as the system would show it.
std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const wchar_t* text);
std::string Utf8FromWide(const std::wstring& text);

// The system's text for an error code (GetLastError), in English, one line
// without its closing full stop; "error N" where the system has none.
std::string SystemReason(unsigned long error);
