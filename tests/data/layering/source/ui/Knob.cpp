#pragma once

#include "Knob.h"
