// (implementation in progress)
#include "display.h"
