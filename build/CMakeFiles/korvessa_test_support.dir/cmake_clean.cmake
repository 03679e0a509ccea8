file(REMOVE_RECURSE
  "CMakeFiles/korvessa_test_support.dir/tests/support/gl_display.cpp.o"
  "CMakeFiles/korvessa_test_support.dir/tests/support/gl_display.cpp.o.d"
  "libkorvessa_test_support.a"
  "libkorvessa_test_support.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/korvessa_test_support.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
