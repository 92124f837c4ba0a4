# Writes OUTPUT, a C++ source whose qel::builtInKernel() holds the bytes of
# INPUT (the kernel source), so the daemon runs without a QEL.cl beside it.
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}
"// Generated from QEL.cl at build time; do not edit.
#include \"built_in_kernel.h\"

namespace qel {
namespace {
const char kBytes[] = {
${bytes}
};
}  // namespace

std::string_view builtInKernel() { return std::string_view(kBytes, sizeof kBytes); }

}  // namespace qel
")
