// program_entry on Windows: the arguments in UTF-8.
//
// The C runtime's main() gets its arguments in the machine's code page, where
// most names outside Western Europe cannot be written. The program is linked
// with -municode, so the runtime calls wmain with the arguments as typed; they
// are handed to the program's main (renamed KorvessaMain by the build) in
// UTF-8, the encoding of every path inside the program. Its lines go to the
// console in UTF-8 too.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/wide_text.h"

int KorvessaMain(int argc, char** argv);

int wmain(int argc, wchar_t** wideArgv) {
  SetConsoleOutputCP(CP_UTF8);
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(Utf8FromWide(wideArgv[i]));
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return KorvessaMain(argc, argv.data());
}
