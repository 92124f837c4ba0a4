// The Python module qel._qel; the package qel (qel/__init__.py) is its face.
#include <pybind11/pybind11.h>

#include "all_pairs_binding.h"
#include "chain_binding.h"
#include "client_binding.h"
#include "compare_binding.h"
#include "qel_version.h"
#include "refine_binding.h"
#include "search_binding.h"

PYBIND11_MODULE(_qel, m) {
  m.doc() = "The toolkit's own code in process; use the package qel.";
  m.attr("__version__") = QEL_VERSION;
  bindChain(m);
  bindCompare(m);
  bindRefine(m);
  bindAllPairs(m);
  bindClient(m);
  bindSearch(m);
}
