// (implementation in progress)
#include "draw2d.h"
