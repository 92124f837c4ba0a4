// Names of OpenCL status codes, for messages people read.
#pragma once

#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <string>

namespace qel {

// "CL_OUT_OF_RESOURCES" and so on; an unknown code as "OpenCL status N".
std::string clStatusName(cl_int status);

}  // namespace qel
