file(REMOVE_RECURSE
  "CMakeFiles/korvessa_scenes.dir/scenes/figures.cpp.o"
  "CMakeFiles/korvessa_scenes.dir/scenes/figures.cpp.o.d"
  "CMakeFiles/korvessa_scenes.dir/scenes/particle_field.cpp.o"
  "CMakeFiles/korvessa_scenes.dir/scenes/particle_field.cpp.o.d"
  "libkorvessa_scenes.a"
  "libkorvessa_scenes.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/korvessa_scenes.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
