// (implementation in progress)
#include "keyboard.h"
