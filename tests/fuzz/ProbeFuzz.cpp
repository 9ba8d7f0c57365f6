// The probe's check on a candidate's body.

#include <cstddef>
#include <cstdint>
#include <string>

#include "pipeline/M3u8Parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    M3u8Parser::validateM3u8File(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
