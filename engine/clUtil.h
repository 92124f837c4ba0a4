// OpenCL set-up of the search engine and its small support functions.
#pragma once

#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

namespace qel {

// Log file of the OpenCL set-up.
inline constexpr const char* kClLog = "qel-cl.log";

// Local size of every launch; also the number of sequences one group scores.
inline constexpr int kGroupSize = 256;

// Finds fileName (searching from the working directory), opens the first
// OpenCL platform's first device, and sets cxGPUContext, cqCommandQue and
// cpProgram. Each failing step logs its line to "qel-cl.log" and leaves its
// handle null. With no platform or no device, nothing is created after
// "error clGetDeviceIDs\n". A failed build also prints the build log on
// standard output.
void buildCLprogram(const char* fileName);

// Releases the program, the queue and the context, each only when non-null,
// and resets them to null, so a second call does nothing.
void freeCLprogram();

// First of the twenty candidate paths of fileName that opens for reading, as
// a malloc'ed text the caller frees; null when none does. The eight
// candidates with the executable's name are skipped when executablePath is
// null; otherwise the text after its last '/' is used.
char* findFilePath(const char* fileName, const char* executablePath);

// The preamble followed by the whole file at path, zero-terminated, malloc'ed
// (the caller frees it); null when the file cannot be opened or read, is not
// a regular file, or is empty. On success the text length without the
// terminator is stored through length when it is not null.
char* loadProgSource(const char* path, const char* preamble, unsigned long* length);

// Smallest multiple of group that is at least group and not less than global.
// 0 when that multiple does not fit in an int or group is not positive.
int roundUp(int group, int global);

// Appends message and a newline to the file at path; a file that cannot be
// opened loses the message silently.
void log_message(const char* path, const char* message);

}  // namespace qel
