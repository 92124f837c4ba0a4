/*
 * Looks up a profile method by name and turns a failed lookup into a ValueError.
 */
#include "methods_binding.h"

#include <pybind11/pybind11.h>

const ProfileMethod& methodNamed(const std::string& name) {
  const ProfileMethod* method = findProfileMethod(name);
  if (!method) throw pybind11::value_error("method must be -nw1, -nw2, -sw1 or -sw2, not '" + name + "'");
  return *method;
}
