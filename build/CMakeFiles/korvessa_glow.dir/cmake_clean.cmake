file(REMOVE_RECURSE
  "CMakeFiles/korvessa_glow.dir/glow/capture.cpp.o"
  "CMakeFiles/korvessa_glow.dir/glow/capture.cpp.o.d"
  "CMakeFiles/korvessa_glow.dir/glow/downsample_glow.cpp.o"
  "CMakeFiles/korvessa_glow.dir/glow/downsample_glow.cpp.o.d"
  "CMakeFiles/korvessa_glow.dir/glow/echo_zoom.cpp.o"
  "CMakeFiles/korvessa_glow.dir/glow/echo_zoom.cpp.o.d"
  "CMakeFiles/korvessa_glow.dir/glow/halo_blur.cpp.o"
  "CMakeFiles/korvessa_glow.dir/glow/halo_blur.cpp.o.d"
  "libkorvessa_glow.a"
  "libkorvessa_glow.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/korvessa_glow.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
