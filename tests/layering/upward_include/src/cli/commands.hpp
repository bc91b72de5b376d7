#pragma once
#include <rf/zured/run.hpp>
