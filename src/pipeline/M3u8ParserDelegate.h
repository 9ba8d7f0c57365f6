#pragma once
// The receiver of a page resolver's news. Both operations are optional.

#include <optional>
#include <string>

class M3u8Parser;

class M3u8ParserDelegate {
public:
    virtual ~M3u8ParserDelegate() = default;

    // Sent at every start, before anything is loaded.
    virtual void m3u8ParseWillStartParse(M3u8Parser& parser) {}
    // Sent once when a parse ends by itself: no error means parser.resultUrl() holds the address;
    // otherwise the error is "fetch error!". A parse stopped from outside sends nothing.
    virtual void m3u8ParseDidCompleted(M3u8Parser& parser, const std::optional<std::string>& errorInfo) {}
};
