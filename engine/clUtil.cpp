/*
 * Finds and compiles the kernel source and keeps the resulting OpenCL handles in namespace
 * variables shared with the rest of the engine. Set-up runs through device, context, queue, source
 * and program, attempting each step only when what it needs exists. Errors go to the log instead
 * of a return value, and a creation that fails leaves its handle null. No lock guards the handles,
 * so set-up and release must not overlap their use.
 */
#include "clUtil.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "log_message.h"

namespace qel {

cl_context cxGPUContext = nullptr;
cl_command_queue cqCommandQue = nullptr;
cl_program cpProgram = nullptr;
cl_int ciErrNum = 0;

namespace {

constexpr const char* kExecutableMarker = "<executable_name>";

// Tried in this order, so a file in the working directory wins over one further up.
constexpr const char* kSearchPrefixes[20] = {
    "./",
    "./data/",
    "./src/",
    "./inc/",
    "../",
    "../data/",
    "../src/",
    "../inc/",
    "../../",
    "../../data/",
    "../../src/",
    "../../inc/",
    "../../../src/<executable_name>/",
    "../../../src/<executable_name>/data/",
    "../../../src/<executable_name>/src/",
    "../../../src/<executable_name>/inc/",
    "../../../sandbox/<executable_name>/",
    "../../../sandbox/<executable_name>/data/",
    "../../../sandbox/<executable_name>/src/",
    "../../../sandbox/<executable_name>/inc/",
};

// Must hold the whole log: clGetProgramBuildInfo fails when the buffer is too small, and then
// nothing is printed.
constexpr size_t kBuildLogBytes = 10240;

// Uses malloc because the callers release the text with free. Null when memory runs out.
char* copyText(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// The first device of the first platform, or null when there is none.
cl_device_id firstDevice() {
  cl_uint platformCount = 0;
  if (clGetPlatformIDs(0, nullptr, &platformCount) != CL_SUCCESS || platformCount == 0) return nullptr;
  cl_platform_id* platforms = static_cast<cl_platform_id*>(std::malloc(platformCount * sizeof(cl_platform_id)));
  if (platforms == nullptr) return nullptr;
  cl_device_id device = nullptr;
  if (clGetPlatformIDs(platformCount, platforms, nullptr) == CL_SUCCESS) {
    // Asks only the first platform, for a single device of whatever type it lists first, CPU or
    // GPU.
    if (clGetDeviceIDs(platforms[0], CL_DEVICE_TYPE_ALL, 1, &device, nullptr) != CL_SUCCESS) device = nullptr;
  }
  std::free(platforms);
  return device;
}

void printBuildLog(cl_program program, cl_device_id device) {
  char* text = static_cast<char*>(std::calloc(kBuildLogBytes, 1));
  if (text == nullptr) return;
  size_t size = 0;
  if (clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, kBuildLogBytes, text, &size) == CL_SUCCESS) {
    text[kBuildLogBytes - 1] = '\0';
    std::printf("%s\n", text);
    std::fflush(stdout);
  }
  std::free(text);
}

}  // namespace

// Overwrites the handles without releasing them, so call freeCLprogram before a second set-up.
void buildCLprogram(const char* fileName) {
  log_message(kClLog, "Starting...\n");

  cl_device_id device = firstDevice();
  if (device == nullptr) {
    log_message(kClLog, "error clGetDeviceIDs\n");
    return;
  }

  cl_int status = CL_SUCCESS;
  cxGPUContext = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &status);
  if (status != CL_SUCCESS) cxGPUContext = nullptr;
  if (cxGPUContext == nullptr) log_message(kClLog, "error clCreateContext\n");

  // Starts from an error code so that a skipped call counts as a failed one in the tests below.
  // The program and build steps do the same.
  status = CL_INVALID_CONTEXT;
  if (cxGPUContext != nullptr) cqCommandQue = clCreateCommandQueue(cxGPUContext, device, 0, &status);
  if (status != CL_SUCCESS) cqCommandQue = nullptr;
  if (cqCommandQue == nullptr) log_message(kClLog, "error clCreateCommandQueue\n");

  // "." has no slash and so serves whole as the executable name, giving candidates such as
  // "../../../src/./" plus the file name.
  char* path = findFilePath(fileName, ".");
  unsigned long sourceLength = 0;
  char* source = path != nullptr ? loadProgSource(path, "", &sourceLength) : nullptr;

  status = CL_INVALID_VALUE;
  if (cxGPUContext != nullptr && source != nullptr) {
    const char* sources[1] = {source};
    const size_t lengths[1] = {static_cast<size_t>(sourceLength)};
    cpProgram = clCreateProgramWithSource(cxGPUContext, 1, sources, lengths, &status);
  }
  if (status != CL_SUCCESS) cpProgram = nullptr;
  if (cpProgram == nullptr) log_message(kClLog, "error clCreateProgramWithSource\n");

  status = CL_INVALID_PROGRAM;
  // No device list means every device of the program, here the one in the context. Without a
  // callback the call returns only when the build is done.
  if (cpProgram != nullptr) status = clBuildProgram(cpProgram, 0, nullptr, nullptr, nullptr, nullptr);
  if (status != CL_SUCCESS) {
    log_message(kClLog, "error clBuildProgram\n");
    if (cpProgram != nullptr) printBuildLog(cpProgram, device);
  }

  // The program holds its own copy of the source, and free accepts null, so both texts can go on
  // every path.
  std::free(path);
  std::free(source);
}

void freeCLprogram() {
  // Releases in the reverse order of creation.
  if (cpProgram != nullptr) clReleaseProgram(cpProgram);
  if (cqCommandQue != nullptr) clReleaseCommandQueue(cqCommandQue);
  if (cxGPUContext != nullptr) clReleaseContext(cxGPUContext);
  cpProgram = nullptr;
  cqCommandQue = nullptr;
  cxGPUContext = nullptr;
}

char* findFilePath(const char* fileName, const char* executablePath) {
  if (fileName == nullptr) return nullptr;
  std::string executableName;
  if (executablePath != nullptr) {
    const char* slash = std::strrchr(executablePath, '/');
    executableName = slash != nullptr ? slash + 1 : executablePath;
  }
  for (const char* prefix : kSearchPrefixes) {
    std::string candidate = prefix;
    const size_t marker = candidate.find(kExecutableMarker);
    if (marker != std::string::npos) {
      if (executablePath == nullptr) continue;
      candidate.replace(marker, std::strlen(kExecutableMarker), executableName);
    }
    candidate += fileName;
    std::ifstream probe(candidate);
    if (probe.good()) return copyText(candidate);
  }
  return nullptr;
}

char* loadProgSource(const char* path, const char* preamble, unsigned long* length) {
  if (path == nullptr) return nullptr;
  if (preamble == nullptr) preamble = "";
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return nullptr;
  // Only a regular file has a size to measure (a directory reports a huge one).
  struct stat status;
  // Stays -1 unless every check passes, so one test below covers a failed call, a non-regular file
  // and an empty one.
  long fileSize = -1;
  if (fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode) && std::fseek(file, 0, SEEK_END) == 0)
    fileSize = std::ftell(file);
  if (fileSize <= 0 || std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    return nullptr;
  }
  const size_t preambleLength = std::strlen(preamble);
  const size_t total = preambleLength + static_cast<size_t>(fileSize);
  char* text = static_cast<char*>(std::malloc(total + 1));
  if (text == nullptr) {
    std::fclose(file);
    return nullptr;
  }
  std::memcpy(text, preamble, preambleLength);
  // Reads the file as one item, so the result is 1 only when all its bytes arrived; a file that
  // shrank meanwhile counts as a failure.
  if (std::fread(text + preambleLength, static_cast<size_t>(fileSize), 1, file) != 1) {
    std::fclose(file);
    std::free(text);
    return nullptr;
  }
  std::fclose(file);
  if (length != nullptr) *length = total;
  text[total] = '\0';
  return text;
}

int roundUp(int group, int global) {
  if (group <= 0) return 0;
  if (global <= group) return group;
  // For group 256 and global 1000 this is 1255 / 256 = 4 groups, padded to 1024. In long long the
  // sum cannot overflow: global 2147483647 pads to 2147483648, which does not fit an int and gives
  // 0.
  const long long groups = (static_cast<long long>(global) + group - 1) / group;
  const long long padded = groups * group;
  return padded > 2147483647LL ? 0 : static_cast<int>(padded);
}

// Without the leading :: the call would find this function itself and recurse without end.
void log_message(const char* path, const char* message) { ::log_message(path, message); }

}  // namespace qel
