// (implementation in progress)
#include "effects.h"
