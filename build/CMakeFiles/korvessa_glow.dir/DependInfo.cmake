
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/main/glow/capture.cpp" "CMakeFiles/korvessa_glow.dir/glow/capture.cpp.o" "gcc" "CMakeFiles/korvessa_glow.dir/glow/capture.cpp.o.d"
  "/work/main/glow/downsample_glow.cpp" "CMakeFiles/korvessa_glow.dir/glow/downsample_glow.cpp.o" "gcc" "CMakeFiles/korvessa_glow.dir/glow/downsample_glow.cpp.o.d"
  "/work/main/glow/echo_zoom.cpp" "CMakeFiles/korvessa_glow.dir/glow/echo_zoom.cpp.o" "gcc" "CMakeFiles/korvessa_glow.dir/glow/echo_zoom.cpp.o.d"
  "/work/main/glow/halo_blur.cpp" "CMakeFiles/korvessa_glow.dir/glow/halo_blur.cpp.o" "gcc" "CMakeFiles/korvessa_glow.dir/glow/halo_blur.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/main/build/CMakeFiles/korvessa_platform.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
