#!/usr/bin/env bash
# Checks that a Windows program imports only DLLs every Windows 10 has:
#   scripts/lib/windows_imports.sh PROGRAM.exe
# Prints the list; fails naming any other DLL (a MinGW runtime, SDL2.dll, ...).
set -eu
program=$1
system_dlls=(advapi32 comdlg32 gdi32 imm32 kernel32 msvcrt ole32 oleaut32 opengl32 setupapi shell32 user32 version
  winmm ws2_32 dinput8 dxgi)
imports=$(x86_64-w64-mingw32-objdump -p "$program" | awk '/DLL Name:/ { print $3 }')
if [ -z "$imports" ]; then
  echo "windows imports: $program: no import list found" >&2
  exit 1
fi
echo "windows imports: $program imports" $imports
status=0
for dll in $imports; do
  lower=$(echo "$dll" | tr '[:upper:]' '[:lower:]')
  known=no
  for system_dll in "${system_dlls[@]}"; do [ "$lower" = "$system_dll.dll" ] && known=yes; done
  if [ $known = no ]; then
    echo "windows imports: $program needs $dll, which Windows does not have" >&2
    status=1
  fi
done
exit $status
