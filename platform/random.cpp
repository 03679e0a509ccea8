// (implementation in progress)
#include "random.h"
