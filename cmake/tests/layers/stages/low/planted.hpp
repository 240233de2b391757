// Runs up a layer: refused.
#pragma once
#include "stages/high/high.hpp"
