#include <cstdio>

int main() {
    std::fputs("zorvane: the windows are not built yet\n", stderr);
    return 1;
}
