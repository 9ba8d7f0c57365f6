// sample_backend [--port N] [--report-port M] [--catalogue DIR] [--key KEY] [--exit-on-stdin-eof]
//
// A loopback stand-in for the app's backend. Prints one line once both servers listen:
//   sample-backend front=http://127.0.0.1:P/ back=http://127.0.0.1:Q/
// and runs until SIGTERM or SIGINT (or the end of standard input, when asked).

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <thread>

#include "Catalogue.h"
#include "Envelope.h"
#include "Server.h"
#include "net/NSString_DES.h"

namespace {

int usage(const std::string& problem) {
    std::fprintf(stderr,
                 "sample-backend: %s\n"
                 "usage: sample_backend [--port N] [--report-port M] [--catalogue DIR] [--key KEY] "
                 "[--exit-on-stdin-eof]\n",
                 problem.c_str());
    return 2;
}

bool parsePort(const std::string& text, int& port) {
    try {
        size_t used = 0;
        port = std::stoi(text, &used);
        return used == text.size() && port >= 0 && port <= 65535;
    } catch (...) {
        return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    int port = 18080, reportPort = 18888;
    std::string catalogueDir = std::string(SAMPLE_BACKEND_DIR) + "/catalogue";
    std::string key = appDESKey();
    bool exitOnStdinEof = false;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string text;
        if (arg == "--exit-on-stdin-eof") {
            exitOnStdinEof = true;
        } else if (arg == "--port" || arg == "--report-port") {
            int& target = arg == "--port" ? port : reportPort;
            if (!value(text) || !parsePort(text, target)) return usage(arg + " needs a port number");
        } else if (arg == "--catalogue") {
            if (!value(catalogueDir)) return usage("--catalogue needs a folder");
        } else if (arg == "--key") {
            if (!value(key)) return usage("--key needs a key");
        } else {
            return usage("unknown argument " + arg);
        }
    }

    // Signals are taken by sigwait below, so every thread made from here on keeps them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A dropped connection must not end the process when a late write hits it.
    signal(SIGPIPE, SIG_IGN);

    try {
        Server server{Catalogue(catalogueDir), Envelope(key)};
        std::string error;
        if (!server.bind(port, reportPort, error)) {
            std::fprintf(stderr, "sample-backend: %s\n", error.c_str());
            return 1;
        }
        server.start();
        std::cout << "sample-backend front=" << server.frontBase() << " back=" << server.backBase()
                  << std::endl;

        if (exitOnStdinEof) {
            std::thread([] {
                char buffer[256];
                ssize_t n;
                while ((n = read(STDIN_FILENO, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
                }
                kill(getpid(), SIGTERM);
            }).detach();
        }
        int received = 0;
        sigwait(&stopSignals, &received);
        server.stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sample-backend: %s\n", e.what());
        return 1;
    }
    return 0;
}
