// iconmaker: builds blank, transparent icons from typed sizes and palettes
// and saves them together as one ICO file. Command-line arguments are ignored.
#include <cstdio>

#include "dialogue.h"

int main() {
    return iconmaker_dialogue(stdin, stdout, iconmaker_system_files());
}
