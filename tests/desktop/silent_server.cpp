// A bundled server that never says it listens: it reads its input until it ends.
#include <cstdio>

int main() {
    while (std::getchar() != EOF) {
    }
    return 0;
}
