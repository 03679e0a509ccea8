// (implementation in progress)
#include "clock.h"
