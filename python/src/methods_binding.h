// The profile methods by their program names, for every binding.
#pragma once

#include <string>

#include "methods.h"

// The method of a name ("-nw1", "-nw2", "-sw1", "-sw2"); ValueError otherwise.
const ProfileMethod& methodNamed(const std::string& name);
