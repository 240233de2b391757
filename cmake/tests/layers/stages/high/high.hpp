// The fixture's upper layer.
#pragma once
