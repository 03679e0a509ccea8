// (implementation in progress)
#include "picture.h"
