
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/main/platform/clock.cpp" "CMakeFiles/korvessa_platform.dir/platform/clock.cpp.o" "gcc" "CMakeFiles/korvessa_platform.dir/platform/clock.cpp.o.d"
  "/work/main/platform/display.cpp" "CMakeFiles/korvessa_platform.dir/platform/display.cpp.o" "gcc" "CMakeFiles/korvessa_platform.dir/platform/display.cpp.o.d"
  "/work/main/platform/draw2d.cpp" "CMakeFiles/korvessa_platform.dir/platform/draw2d.cpp.o" "gcc" "CMakeFiles/korvessa_platform.dir/platform/draw2d.cpp.o.d"
  "/work/main/platform/keyboard.cpp" "CMakeFiles/korvessa_platform.dir/platform/keyboard.cpp.o" "gcc" "CMakeFiles/korvessa_platform.dir/platform/keyboard.cpp.o.d"
  "/work/main/platform/numbers.cpp" "CMakeFiles/korvessa_platform.dir/platform/numbers.cpp.o" "gcc" "CMakeFiles/korvessa_platform.dir/platform/numbers.cpp.o.d"
  "/work/main/platform/picture.cpp" "CMakeFiles/korvessa_platform.dir/platform/picture.cpp.o" "gcc" "CMakeFiles/korvessa_platform.dir/platform/picture.cpp.o.d"
  "/work/main/platform/random.cpp" "CMakeFiles/korvessa_platform.dir/platform/random.cpp.o" "gcc" "CMakeFiles/korvessa_platform.dir/platform/random.cpp.o.d"
  "/work/main/platform/sound.cpp" "CMakeFiles/korvessa_platform.dir/platform/sound.cpp.o" "gcc" "CMakeFiles/korvessa_platform.dir/platform/sound.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
