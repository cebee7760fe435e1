/* The caller's side of the key-to-echo figures: types keys on a line (a pty
   master or a socket), a letter and Backspace by turns, and times each key
   to the first byte of its echo (a door rubs the letter out with "\b \b").
   The sysop's terminal, when given, is read all along, so a door paints its
   local screen as it would for a sysop. Prints each time in microseconds.
   usage: echo_client LINE_FD SYSOP_FD(-1: none) KEYS DOOR(1: a door) */
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static int lineFd, sysopFd;

static double Now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

/* Waits up to ms for the line; reads what came there and on the sysop's
   terminal. Returns the line's bytes read, -1 when it closed. */
static int Pump(int ms)
{
    struct pollfd p[2] = {{lineFd, POLLIN, 0}, {sysopFd, POLLIN, 0}};
    int n = poll(p, sysopFd >= 0 ? 2 : 1, ms);
    if (n <= 0) return 0;
    char buf[65536];
    if (sysopFd >= 0 && (p[1].revents & POLLIN)) (void)!read(sysopFd, buf, sizeof buf);
    if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) return 0;
    ssize_t got = read(lineFd, buf, sizeof buf);
    return got > 0 ? (int)got : -1;
}

int main(int argc, char** argv)
{
    if (argc != 5) return 2;
    lineFd = atoi(argv[1]);
    sysopFd = atoi(argv[2]);
    int keys = atoi(argv[3]);
    int door = atoi(argv[4]);
    for (int i = 0; i < keys; i++) {
        const char key = i % 2 == 0 ? 'a' : '\b';
        const int want = door && key == '\b' ? 3 : 1;
        const double t = Now();
        if (write(lineFd, &key, 1) != 1) return 1;
        int got = 0;
        while (got == 0) {
            got = Pump(5000);
            if (got < 0 || Now() - t > 5e6) return 1;
        }
        printf("%.1f\n", Now() - t);
        while (got < want) {
            int more = Pump(5000);
            if (more <= 0) return 1;
            got += more;
        }
        /* a person's pause; what the sysop's screen gets meanwhile is read */
        const double until = Now() + 2000;
        while (Now() < until) Pump(1);
    }
    return 0;
}
