file(REMOVE_RECURSE
  "CMakeFiles/korvessa_demo.dir/demo/startup.cpp.o"
  "CMakeFiles/korvessa_demo.dir/demo/startup.cpp.o.d"
  "libkorvessa_demo.a"
  "libkorvessa_demo.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/korvessa_demo.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
