// qel.Client: searches on a running qelSrv, hits named by the database's
// names file.
#pragma once

#include <pybind11/pybind11.h>

void bindClient(pybind11::module_& m);
