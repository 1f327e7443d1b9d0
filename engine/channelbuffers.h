#pragma once

#include "circuits/framework/jbuffer.h"

// A working buffer of up to two channels that the engine hands its modules:
// channel 1 of a mono set is not read; a count of 0 means the set carries
// nothing in this block.
struct channelbuffers
{
    jbuffer<float> channel[2];
    int channels = 0;
};
