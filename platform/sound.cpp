// (implementation in progress)
#include "sound.h"
