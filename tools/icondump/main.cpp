#include <cstdio>

int main() {
    std::fputs("iconlib icon tools\n", stdout);
    return 0;
}
