CMakeFiles/korvessa_demo.dir/demo/startup.cpp.o: \
 /work/main/demo/startup.cpp /usr/include/stdc-predef.h
