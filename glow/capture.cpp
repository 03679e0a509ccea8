// (implementation in progress)
#include "capture.h"
