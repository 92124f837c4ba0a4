// The text of stats/models.tsv, built in (cmake/embed_bytes.cmake).
#pragma once

#include <string_view>

std::string_view builtInModelBytes();
