// Says nothing after the marker: refused.
#pragma once
#include "stages/high/high.hpp" // above its layer:
