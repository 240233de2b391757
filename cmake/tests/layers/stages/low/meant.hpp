// Runs up a layer and says why: let through.
#pragma once
#include "stages/high/high.hpp" // above its layer: the fixture's meant case
