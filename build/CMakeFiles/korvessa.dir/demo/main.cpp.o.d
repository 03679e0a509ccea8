CMakeFiles/korvessa.dir/demo/main.cpp.o: /work/main/demo/main.cpp \
 /usr/include/stdc-predef.h
