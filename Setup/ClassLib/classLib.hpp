// The class library's portable core in one include.
#pragma once

#include "Setup/ClassLib/cObject.hpp"
#include "Setup/ClassLib/cString.hpp"
#include "Setup/ClassLib/collections.hpp"
#include "Setup/ClassLib/syncObjects.hpp"
