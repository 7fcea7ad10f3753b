// The program the player start benchmark starts: it ends at once. Linked statically, so that what
// runs after each start (it does not count in the time) is as short as a program can be.

int main(void) { return 0; }
