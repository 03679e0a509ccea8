// (implementation in progress)
#include "figures.h"
