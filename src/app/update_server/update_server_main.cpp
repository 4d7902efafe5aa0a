// tallvane-update-server: the update server bundled in the program's folder.
#include <string>
#include <vector>

#include "update_server.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return tv::desktop::updateServerMain(arguments);
}
