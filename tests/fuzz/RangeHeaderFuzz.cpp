// The local server's reading of a Range header: the first byte of the input picks the file's
// size, the rest is the header.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/http/HttpFileServer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const uint64_t sizes[] = {0, 1, 10, 1 << 20, UINT64_MAX / 2};
    const uint64_t fileSize = sizes[data[0] % 5];
    const std::string_view header(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto range = http::HttpFileServer::chooseRange(header, fileSize);
    // A part lies inside the file, in order.
    if (range.kind == http::HttpFileServer::ByteRange::Part &&
        (range.first > range.last || range.last >= fileSize)) {
        std::abort();
    }
    return 0;
}
