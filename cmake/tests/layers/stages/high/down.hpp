// Looks down: let through.
#pragma once
#include "stages/low/meant.hpp"
