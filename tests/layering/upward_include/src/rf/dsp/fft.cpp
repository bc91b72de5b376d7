#include "rf/dsp/trig.hpp"
#include <rf/zured/run.hpp>
#include "rf/dsp/../zured/run.hpp"
