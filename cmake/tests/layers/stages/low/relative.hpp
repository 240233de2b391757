// Runs up a layer through a relative path: refused.
#pragma once
#include "../high/high.hpp"
