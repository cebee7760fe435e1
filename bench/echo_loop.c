/* The simplest echo: every byte read from standard input goes straight back
   to standard output (the baseline of the door's key-to-echo figure). */
#include <unistd.h>

int main(void)
{
    char buf[4096];
    for (;;) {
        ssize_t n = read(0, buf, sizeof buf);
        if (n <= 0) return 0;
        if (write(1, buf, (size_t)n) != n) return 1;
    }
}
