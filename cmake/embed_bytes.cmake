# Writes OUTPUT, a C++ source whose FUNCTION() (declared in HEADER, returning
# std::string_view) holds the bytes of INPUT, so the program needs no file
# beside it. Run by qel_embed_bytes (programs.cmake) at build time.
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
get_filename_component(name ${INPUT} NAME)
file(WRITE ${OUTPUT}
"// Generated from ${name} at build time; do not edit.
#include \"${HEADER}\"

namespace {
const char kBytes[] = {
${bytes}
};
}  // namespace

std::string_view ${FUNCTION}() { return std::string_view(kBytes, sizeof kBytes); }
")
