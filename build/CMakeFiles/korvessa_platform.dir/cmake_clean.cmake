file(REMOVE_RECURSE
  "CMakeFiles/korvessa_platform.dir/platform/clock.cpp.o"
  "CMakeFiles/korvessa_platform.dir/platform/clock.cpp.o.d"
  "CMakeFiles/korvessa_platform.dir/platform/display.cpp.o"
  "CMakeFiles/korvessa_platform.dir/platform/display.cpp.o.d"
  "CMakeFiles/korvessa_platform.dir/platform/draw2d.cpp.o"
  "CMakeFiles/korvessa_platform.dir/platform/draw2d.cpp.o.d"
  "CMakeFiles/korvessa_platform.dir/platform/keyboard.cpp.o"
  "CMakeFiles/korvessa_platform.dir/platform/keyboard.cpp.o.d"
  "CMakeFiles/korvessa_platform.dir/platform/numbers.cpp.o"
  "CMakeFiles/korvessa_platform.dir/platform/numbers.cpp.o.d"
  "CMakeFiles/korvessa_platform.dir/platform/picture.cpp.o"
  "CMakeFiles/korvessa_platform.dir/platform/picture.cpp.o.d"
  "CMakeFiles/korvessa_platform.dir/platform/random.cpp.o"
  "CMakeFiles/korvessa_platform.dir/platform/random.cpp.o.d"
  "CMakeFiles/korvessa_platform.dir/platform/sound.cpp.o"
  "CMakeFiles/korvessa_platform.dir/platform/sound.cpp.o.d"
  "libkorvessa_platform.a"
  "libkorvessa_platform.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/korvessa_platform.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
