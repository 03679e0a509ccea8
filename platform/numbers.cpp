// (implementation in progress)
#include "numbers.h"
