#pragma once

#include "engine/DrumConstants.h"
#include "dsp/Filter.h"
