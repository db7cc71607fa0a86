#include "video/statistics_log.h"

void write_statistics(const vd::FilterActivation&, const MotionVector*) {}
