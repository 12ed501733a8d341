/* A console program for the run under Wine: it prints a line and ends with
 * status 3, so a program that still runs after its icon was replaced shows it
 * in both. */
#include <stdio.h>

int main(void) {
    puts("console test program");
    return 3;
}
