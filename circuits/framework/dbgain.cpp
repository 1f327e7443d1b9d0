#include "circuits/framework/dbgain.h"
