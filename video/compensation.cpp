#include "video/compensation.h"

void compensate_frames(DenoiseState&) {}
