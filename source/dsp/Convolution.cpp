#include "dsp/Convolution.h"

// The reverb's instantiation is compiled once here.
template class Convolution<float, 2048, 128>;
