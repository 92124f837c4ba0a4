// A fresh temporary working directory holding a copy of the kernel source,
// for tests of the engine's fixed relative file names.
#pragma once

#include <filesystem>

#include "scratch_dir.h"

struct EngineDir {
  ScratchDir scratch;
  std::filesystem::path path;

  explicit EngineDir(bool withKernel = true) : scratch("qel-engine-test"), path(scratch.path) {
    if (withKernel) std::filesystem::copy_file(QEL_KERNEL_SOURCE, path / "QEL.cl");
  }
};
