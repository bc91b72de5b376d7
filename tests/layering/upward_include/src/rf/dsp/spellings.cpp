// Upward includes in other spellings that the compiler reads.
#  include<rf/zured/run.hpp>
%:include "rf/zured/run.hpp"
/* a comment first */ #include <rf/zured/run.hpp>
#include \
    <rf/zured/run.hpp>
#include_next <rf/zured/run.hpp>
#include "../zured/run.hpp"
#include "../../cli/commands.hpp"
#define RUN <rf/zured/run.hpp>
#include RUN
// Judged and allowed, or not judged at all.
#include "trig.hpp"
#include "rf/zured/../dsp/trig.hpp"
#include <vector>
#include "api.h"
// #include <cli/commands.hpp>
/*
#include <cli/commands.hpp>
*/
