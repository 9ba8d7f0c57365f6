// Whole requests, byte for byte, to the local file server on a loopback port: request line,
// headers (Range among them) and all. Whatever comes in, nothing outside its root is served.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/http/HttpFileServer.h"

namespace {

// The files served, made once.
struct Root {
    Root() {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "fuzz-files-XXXXXX").string();
        top = ::mkdtemp(pattern.data());
        fs::create_directories(top + "/root/v/1");
        std::ofstream(top + "/root/v/1/playlist.m3u8") << "#EXTM3U\n#EXTINF:2,\n0.ts\n#EXT-X-ENDLIST\n";
        std::ofstream(top + "/root/v/1/0.ts") << std::string(1000, 'G');
        std::ofstream(top + "/secret.txt") << "OUTSIDE-THE-ROOT";
        fs::create_symlink(top + "/secret.txt", top + "/root/link.txt");
    }
    ~Root() { std::filesystem::remove_all(top); }
    std::string top;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Root files;
    // A server for each input: its stop waits for the connection's thread, so nothing the input
    // started is still running (and holding memory) when the leak check after it looks.
    http::HttpFileServer server;
    server.setPort(0);
    server.setDocumentRoot(files.top + "/root");
    if (server.start()) std::abort();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(server.port()));
    ::inet_pton(AF_INET, "127.0.0.1", &peer.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) std::abort();
    timeval wait{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    for (size_t sent = 0; sent < size;) {
        const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    // The end of the input is the end of the request: the server sees the connection close.
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    char buffer[16384];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    server.stop();
    if (answer.find("OUTSIDE-THE-ROOT") != std::string::npos) std::abort();
    return 0;
}
