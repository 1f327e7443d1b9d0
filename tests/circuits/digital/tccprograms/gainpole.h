/* Constants of the gain and one-pole test program. */
#define GAINPOLE_PI 3.14159265358979323846
#define GAINPOLE_DEFAULT_CUTOFF 1000.0
