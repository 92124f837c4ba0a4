/*
 * Looks alignment methods up in a fixed table by exact option text.
 */
#include "methods.h"

namespace {

const ProfileMethod kMethods[] = {
    {"-nw1", 1, {6.1f, 0.0f}, false},
    {"-nw2", 2, {5.4f, 14.3f}, false},
    {"-sw1", 1, {5.7f, 0.0f}, true},
    {"-sw2", 2, {5.0f, 14.5f}, true},
};

}  // namespace

const ProfileMethod* findProfileMethod(const std::string& option) {
  for (const auto& method : kMethods)
    if (option == method.option) return &method;
  return nullptr;
}

const ProfileMethod* findProfileMethodNamed(const std::string& name) {
  // "sw2" is looked up as "-sw2"; an empty name stays empty and matches no entry.
  return findProfileMethod(!name.empty() && name[0] != '-' ? "-" + name : name);
}
