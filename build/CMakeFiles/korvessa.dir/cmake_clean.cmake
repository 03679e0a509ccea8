file(REMOVE_RECURSE
  "CMakeFiles/korvessa.dir/demo/main.cpp.o"
  "CMakeFiles/korvessa.dir/demo/main.cpp.o.d"
  "korvessa"
  "korvessa.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/korvessa.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
