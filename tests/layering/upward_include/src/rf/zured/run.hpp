#pragma once
#include "rf/dsp/trig.hpp"
