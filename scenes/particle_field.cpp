// (implementation in progress)
#include "particle_field.h"
