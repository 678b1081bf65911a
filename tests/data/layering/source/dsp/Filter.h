#pragma once

#include "common/Guarded.h"
#include "engine/VoicePool.h"
