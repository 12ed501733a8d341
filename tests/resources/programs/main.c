/* A Windows program that does nothing: the test build links it with the
 * resources so a file made the usual way (C run time, imports) is read too. */
int main(void) {
    return 0;
}
