// output_file on Windows: opened by the UTF-16 name (see output_file.h).
#include "platform/os/output_file.h"

#include "platform/os/wide_text.h"

FILE* OpenOutputFile(const std::string& path) { return _wfopen(WideFromUtf8(path).c_str(), L"wb"); }
