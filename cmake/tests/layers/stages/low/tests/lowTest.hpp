// A test may drive its layer through the one above: let through.
#pragma once
#include "stages/high/high.hpp"
