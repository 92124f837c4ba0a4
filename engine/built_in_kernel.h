// The kernel source QEL.cl as it was when this binary was built.
#pragma once

#include <string_view>

namespace qel {

std::string_view builtInKernel();

}  // namespace qel
