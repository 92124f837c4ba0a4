# Writes OUTPUT, a C++ source whose builtInModelBytes() returns the text of
# INPUT (stats/models.tsv), so the programs need no file beside them.
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}
"// Generated from models.tsv at build time; do not edit.
#include \"built_in_models.h\"

namespace {
const char kBytes[] = {
${bytes}
0x00};
}  // namespace

const char* builtInModelBytes() { return kBytes; }
")
