/* A gain followed by a one-pole low-pass: the C-program circuit's test
   program. Also compiled into the tests as C++, to compare against. */
#include "gainpole.h"

char g_pcAllDoubleParameters[] = "fGain\tfCutoffHz";
char g_pcAllIntParameters[] = "iBypass";

static const tFLOAT* inputs[2];
static tFLOAT* outputs[2];
static double gain = 1.0;
static double cutoff = GAINPOLE_DEFAULT_CUTOFF;
static double rate = 48000.0;
static double coefficient = 0.0;
static double state[2];
static int bypass = 0;

static void design (void)
{
    double w = 2.0 * GAINPOLE_PI * cutoff / rate;
    coefficient = w / (1.0 + w);
}

void hookUpInport (int pin, const tFLOAT* block)
{
    if (pin >= 0 && pin < 2)
        inputs[pin] = block;
}

void hookUpOutport (int pin, tFLOAT* block)
{
    if (pin >= 0 && pin < 2)
        outputs[pin] = block;
}

static void run (int channel, int count)
{
    int i;
    for (i = 0; i < count; ++i)
    {
        double x = inputs[channel][i] * gain;
        if (! bypass)
        {
            state[channel] += coefficient * (x - state[channel]);
            x = state[channel];
        }
        outputs[channel][i] = (tFLOAT) x;
    }
}

void processMono (int count) { run (0, count); }
void processStereo (int count) { run (0, count); run (1, count); }

double getParameterDouble (int index) { return index == 0 ? gain : cutoff; }
int getParameterInt (int index) { return index == 0 ? bypass : 0; }

void setParameterDouble (int index, double value)
{
    if (index == 0)
        gain = value;
    else if (index == 1)
    {
        cutoff = value;
        design();
    }
}

void setParameterInt (int index, int value)
{
    if (index == 0)
        bypass = value;
}

void start (double sampleRate)
{
    rate = sampleRate;
    state[0] = state[1] = 0.0;
    design();
}

void stop (void) {}
