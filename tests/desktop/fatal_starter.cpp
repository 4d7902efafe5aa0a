// A program that starts the bundled server given as its argument, prints the host it
// got and ends at once, as a fatal error ends the program: no destructor runs.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bundled_server.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    tv::desktop::BundledServer server(argv[1], std::chrono::seconds(10));
    const std::optional<tv::Text> host = server.host();
    std::printf("%s\n", host ? host->bytes().c_str() : "not ready");
    std::fflush(stdout);
    std::_Exit(3);
}
