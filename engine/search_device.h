// The search engine's OpenCL objects held in records, so that a second
// database and kernel can be made beside the ones in use and swapped in.
#pragma once

#include <string>

#include "qel.h"

namespace qel {

// The device the search runs on, its context and its in-order queue.
struct DeviceContext {
  cl_device_id device = nullptr;
  cl_context context = nullptr;
  cl_command_queue queue = nullptr;
};

// Opens the first device of the first platform, as buildCLprogram does,
// logging "Starting...\n" and the line of a failing step to "qel-cl.log".
// False, with *why naming the step and the OpenCL status, on failure;
// whatever was made is then released.
bool openDeviceContext(DeviceContext* device, std::string* why);

// Points qel::cxGPUContext and qel::cqCommandQue at device, which queryDB
// launches on.
void useDeviceContext(const DeviceContext& device);

// Releases the queue and the context (each only when held) and clears the
// globals that refer to them.
void releaseDeviceContext(DeviceContext* device);

// A kernel source and where it came from: the path found, or "built in".
struct KernelSource {
  std::string text;
  std::string origin;
};

// "QEL.cl" from the search paths of findFilePath (the working directory
// first), or the copy built into the program when none is found; logs
// "Kernel source: ORIGIN" to "qel-cl.log". False, with *why, when a file is
// found but is unreadable or empty.
bool findKernelSource(KernelSource* source, std::string* why);

// A database on the device and the program its kernel comes from.
struct DeviceDatabase {
  cl_program program = nullptr;
  _sequences_descs db = {0, nullptr, nullptr, nullptr, nullptr};
};

// How the database buffers use the host arrays: Copied (the arrays may be
// freed once the load returns) or Shared (the device uses them in place
// where it can, so the database is held once; the arrays must then outlive
// the device database).
enum class HostMemory { Copied, Shared };

// Builds source for the device, creates the kernel "qel" and the three
// buffers of host in device's context. Failures log the engine's lines
// ("error clBuildProgram\n" and the build log to "qel-cl.log", "Error Loading
// CL program ..." and "Error creating DB ... buffer ..." to "qel.log") and
// give false with *why; nothing is then left held. Uses none of the engine's
// globals, so it may run while queries run on the same device.
bool loadDeviceDatabase(const DeviceContext& device, const KernelSource& source, const _sequences_buffers& host,
                        DeviceDatabase* database, std::string* why, HostMemory memory = HostMemory::Copied);

// Releases the buffers, the kernel and the program, each only when held.
void releaseDeviceDatabase(DeviceDatabase* database);

}  // namespace qel
