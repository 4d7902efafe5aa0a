// tallvane-desktop-entry: writes the portable folder's freedesktop entry at install
// time, the same text the program keeps in step with its folder.
//   tallvane-desktop-entry FILE FOLDER
#include <cstdio>
#include <fstream>

#include "desktop/desktop_entry.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tallvane-desktop-entry FILE FOLDER\n");
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << tv::desktop::desktopEntryText(argv[2]);
    out.close();
    if (!out) {
        std::fprintf(stderr, "tallvane-desktop-entry: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
