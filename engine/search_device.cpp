/*
 * Opens the OpenCL device, finds the kernel source, builds it and places a host database in device
 * buffers, keeping the handles in records the caller owns. The context must be open and the source
 * found before a database can be loaded; both can then serve several loads. A handle whose
 * creation fails is set back to null, which lets the release functions run on partly filled
 * records. The global context and queue are touched only by useDeviceContext and
 * releaseDeviceContext, so a load does not change what they refer to.
 */
#include "search_device.h"

#include <cstdlib>
#include <vector>

#include "built_in_kernel.h"
#include "cl_status_name.h"
#include "clUtil.h"

namespace qel {

namespace {

constexpr const char* kLog = "qel.log";

std::string failed(const char* call, cl_int status) { return std::string(call) + ": " + clStatusName(status); }

// The first line of the build log that reports an error, else its first
// non-empty line, with the compiler's temporary file named as origin; the
// whole log goes to "qel-cl.log".
std::string buildLogSummary(cl_program program, cl_device_id device, const std::string& origin) {
  size_t size = 0;
  if (clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size) != CL_SUCCESS || size == 0)
    return "";
  std::string text(size, '\0');
  if (clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, size, &text[0], nullptr) != CL_SUCCESS) return "";
  // The length reported counts the terminating zero, which is cut off here so that it does not end
  // up in the last line.
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  log_message(kClLog, text.c_str());
  std::string first, withError;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    if (first.empty() && line.find_first_not_of(" \t\r") != std::string::npos) first = line;
    if (withError.empty() && line.find("error") != std::string::npos) withError = line;
    at = end + 1;
  }
  std::string summary = withError.empty() ? first : withError;
  // A path without spaces that ends in ".cl:" gives way to origin: "/tmp/a.cl:12:3: error" becomes
  // "built in:12:3: error" for the built-in source. The colon stays, as the replaced part stops
  // just before it.
  const size_t path = summary.find('/'), end = summary.find(".cl:");
  if (path != std::string::npos && end != std::string::npos && path < end &&
      summary.find(' ', path) > end)
    summary.replace(path, end + 3 - path, origin);
  if (summary.size() > 240) summary.resize(240);
  return summary;
}

// Makes a buffer that kernels only read, either over the host array itself or as a copy of it.
// Missing or empty data is refused here with the status OpenCL gives for a zero size, so callers
// need to test only the status.
cl_mem copyToDevice(cl_context context, const void* data, uint64_t bytes, HostMemory memory, cl_int* status) {
  if (data == nullptr || bytes == 0) {
    *status = CL_INVALID_BUFFER_SIZE;
    return nullptr;
  }
  const cl_mem_flags from = memory == HostMemory::Shared ? CL_MEM_USE_HOST_PTR : CL_MEM_COPY_HOST_PTR;
  cl_mem buffer = clCreateBuffer(context, CL_MEM_READ_ONLY | from, bytes, const_cast<void*>(data), status);
  return *status == CL_SUCCESS ? buffer : nullptr;
}

// Common exit for the three buffer steps: it also releases the program, the kernel and the buffers
// made before the failing one.
bool bufferFailed(const char* line, cl_int status, DeviceDatabase* database, std::string* why) {
  log_message(kLog, line);
  *why = "cannot place the database on the device (" + failed("clCreateBuffer", status) + ")";
  releaseDeviceDatabase(database);
  return false;
}

}  // namespace

bool openDeviceContext(DeviceContext* device, std::string* why) {
  *device = {};
  log_message(kClLog, "Starting...\n");
  cl_uint platformCount = 0;
  cl_int status = clGetPlatformIDs(0, nullptr, &platformCount);
  // A call that succeeds but counts no platform has no error of its own, so -1001 takes the place
  // of CL_SUCCESS in the message.
  if (status != CL_SUCCESS || platformCount == 0) {
    log_message(kClLog, "error clGetDeviceIDs\n");
    *why = "no OpenCL platform (" + failed("clGetPlatformIDs", status == CL_SUCCESS ? -1001 : status) + ")";
    return false;
  }
  std::vector<cl_platform_id> platforms(platformCount);
  status = clGetPlatformIDs(platformCount, platforms.data(), nullptr);
  // Only the first platform is asked, and for one device of whatever type; devices on later
  // platforms are not tried.
  if (status == CL_SUCCESS) status = clGetDeviceIDs(platforms[0], CL_DEVICE_TYPE_ALL, 1, &device->device, nullptr);
  if (status != CL_SUCCESS) {
    device->device = nullptr;
    log_message(kClLog, "error clGetDeviceIDs\n");
    *why = "no OpenCL device on the first platform (" + failed("clGetDeviceIDs", status) + ")";
    return false;
  }
  device->context = clCreateContext(nullptr, 1, &device->device, nullptr, nullptr, &status);
  if (status != CL_SUCCESS) {
    device->context = nullptr;
    log_message(kClLog, "error clCreateContext\n");
    *why = "cannot open the OpenCL device (" + failed("clCreateContext", status) + ")";
    return false;
  }
  device->queue = clCreateCommandQueue(device->context, device->device, 0, &status);
  if (status != CL_SUCCESS) {
    device->queue = nullptr;
    log_message(kClLog, "error clCreateCommandQueue\n");
    *why = "cannot open the OpenCL device (" + failed("clCreateCommandQueue", status) + ")";
    releaseDeviceContext(device);
    return false;
  }
  return true;
}

// Copies the handles without retaining them, so device must stay open for as long as the globals
// are used.
void useDeviceContext(const DeviceContext& device) {
  cxGPUContext = device.context;
  cqCommandQue = device.queue;
}

void releaseDeviceContext(DeviceContext* device) {
  // The globals are cleared only where they refer to this device, so after a switch to another
  // context the old one can be released without disturbing the new.
  if (cqCommandQue == device->queue) cqCommandQue = nullptr;
  if (cxGPUContext == device->context) cxGPUContext = nullptr;
  if (device->queue != nullptr) clReleaseCommandQueue(device->queue);
  if (device->context != nullptr) clReleaseContext(device->context);
  *device = {};
}

bool findKernelSource(KernelSource* source, std::string* why) {
  char* path = findFilePath("QEL.cl", ".");
  if (path == nullptr) {
    const std::string_view builtIn = builtInKernel();
    source->text.assign(builtIn.data(), builtIn.size());
    source->origin = "built in";
  } else {
    source->origin = path;
    unsigned long length = 0;
    char* text = loadProgSource(path, "", &length);
    // origin holds its own copy of the path, so the path can be freed before the result is tested,
    // whatever the outcome.
    std::free(path);
    if (text == nullptr) {
      log_message(kClLog, "error clCreateProgramWithSource\n");
      *why = "kernel source " + source->origin + " cannot be read or is empty";
      return false;
    }
    source->text.assign(text, length);
    std::free(text);
  }
  log_message(kClLog, ("Kernel source: " + source->origin).c_str());
  return true;
}

// The record is reset without releasing what it holds, so a database still loaded in it must be
// released first.
bool loadDeviceDatabase(const DeviceContext& device, const KernelSource& source, const _sequences_buffers& host,
                        DeviceDatabase* database, std::string* why, HostMemory memory) {
  *database = {};
  cl_int status = CL_SUCCESS;
  const char* texts[1] = {source.text.c_str()};
  const size_t lengths[1] = {source.text.size()};
  database->program = clCreateProgramWithSource(device.context, 1, texts, lengths, &status);
  if (status != CL_SUCCESS) {
    database->program = nullptr;
    log_message(kClLog, "error clCreateProgramWithSource\n");
    log_message(kLog, "Error Loading CL program ...");
    *why = "kernel from " + source.origin + " cannot be loaded (" + failed("clCreateProgramWithSource", status) + ")";
    return false;
  }
  // With no callback given, the call returns only when the build is over, so the status and the
  // build log are final.
  status = clBuildProgram(database->program, 1, &device.device, nullptr, nullptr, nullptr);
  if (status != CL_SUCCESS) {
    log_message(kClLog, "error clBuildProgram\n");
    const std::string summary = buildLogSummary(database->program, device.device, source.origin);
    log_message(kLog, "Error Loading CL program ...");
    *why = "kernel from " + source.origin + " does not build (" + failed("clBuildProgram", status) + ")" +
           (summary.empty() ? "" : ": " + summary);
    releaseDeviceDatabase(database);
    return false;
  }
  database->db.kernel = clCreateKernel(database->program, "qel", &status);
  if (status != CL_SUCCESS) {
    database->db.kernel = nullptr;
    log_message(kLog, "Error Loading CL program ...");
    *why = "kernel from " + source.origin + " has no kernel \"qel\" (" + failed("clCreateKernel", status) + ")";
    releaseDeviceDatabase(database);
    return false;
  }
  _sequences_descs& db = database->db;
  db.sequenceCount = host.sequenceCount;
  // The count is widened before multiplying: 600,000,000 records of 8 bytes are 4,800,000,000
  // bytes, more than 32 bits hold.
  db.values = copyToDevice(device.context, host.values, 8u * static_cast<uint64_t>(host.valueCount), memory, &status);
  if (status != CL_SUCCESS) return bufferFailed("Error creating DB value buffer ...", status, database, why);
  db.indices = copyToDevice(device.context, host.indices, 8u * static_cast<uint64_t>(host.sequenceCount), memory,
                            &status);
  if (status != CL_SUCCESS) return bufferFailed("Error creating DB indices buffer ...", status, database, why);
  // status still holds the success of the indices buffer, so it is preset to a failure in case no
  // results buffer is requested.
  status = CL_INVALID_BUFFER_SIZE;
  if (host.sequenceCount > 0)
    db.results = clCreateBuffer(device.context, CL_MEM_WRITE_ONLY, 4u * static_cast<uint64_t>(host.sequenceCount),
                                nullptr, &status);
  if (status != CL_SUCCESS) {
    db.results = nullptr;
    return bufferFailed("Error creating DB results buffer ...", status, database, why);
  }
  return true;
}

void releaseDeviceDatabase(DeviceDatabase* database) {
  _sequences_descs& db = database->db;
  // Each handle is nulled once released, so a second call on the same record releases nothing
  // twice.
  for (cl_mem* buffer : {&db.values, &db.indices, &db.results}) {
    if (*buffer != nullptr) clReleaseMemObject(*buffer);
    *buffer = nullptr;
  }
  if (db.kernel != nullptr) clReleaseKernel(db.kernel);
  db.kernel = nullptr;
  if (database->program != nullptr) clReleaseProgram(database->program);
  database->program = nullptr;
}

}  // namespace qel
