// A resumed download's reading of an answer, and of the record beside its partial. The first
// byte picks the status, the offset asked and the total the partial began with; the rest is the
// answer's header values, one a line: Content-Range, Content-Length, ETag, Last-Modified. Read as
// a record's file, the same text must read back as it is written.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/base/Text.h"
#include "platform/http/PartialFile.h"

using http::PartialFile;
using Kind = PartialFile::Verdict::Kind;

namespace {

void checkAnswer(uint8_t pick, const std::string& text) {
    static const int statuses[] = {200, 206, 416, 404};
    static const int64_t offsets[] = {0, 1, 1000, 3000000, 8000000};
    static const int64_t totals[] = {-1, 1000, 8000000, INT64_MAX};
    const int status = statuses[pick & 3];
    const int64_t askedFrom = offsets[(pick >> 2) % 5];
    PartialFile::Record record{.total = totals[(pick >> 5) & 3], .etag = "\"v1\""};

    http::HeaderMap headers;
    const char* names[] = {"Content-Range", "Content-Length", "ETag", "Last-Modified"};
    const auto lines = base::Text::split(text, "\n");
    for (size_t i = 0; i < lines.size() && i < 4; ++i) headers[names[i]] = lines[i];

    const auto verdict = PartialFile::judge(status, headers, askedFrom, record);
    switch (verdict.kind) {
        case Kind::Begin:
            // A part from the first byte, within the total it names.
            if (status == 206 && (verdict.end < 1 || verdict.end > verdict.total)) std::abort();
            break;
        case Kind::Continue:
            // Bytes from the offset asked on, within the recorded total.
            if (askedFrom <= 0 || verdict.end <= askedFrom || verdict.end > verdict.total) std::abort();
            if (record.total >= 0 && verdict.total != record.total) std::abort();
            break;
        case Kind::Whole:
            if (askedFrom != record.total || verdict.total != record.total) std::abort();
            break;
        case Kind::StartOver:
        case Kind::NotTheFile:
            break;
    }
    if (const auto range = PartialFile::contentRange(headers); range && range->first >= 0 &&
                                                               (range->first > range->last || range->last >= range->total)) {
        std::abort();
    }
}

void checkRecord(const std::string& text) {
    const auto record = PartialFile::Record::fromText(text);
    if (!record) return;
    const auto again = PartialFile::Record::fromText(record->text());
    if (!again || !(*again == *record)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    checkAnswer(data[0], text);
    checkRecord(text);
    return 0;
}
