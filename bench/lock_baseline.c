/* One node's save of MARQLIN.DAT done plainly: a blocking lock on
   MARQLIN.LCK, read the table, change a byte, write a temporary file, sync,
   rename it over, unlock. Started by bench/run.py, which releases all nodes
   at once: it writes one byte to the descriptor named second on its command
   line, then waits for one on the first. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

enum { TableSize = 46200 };

int main(int argc, char** argv)
{
    static char table[TableSize];
    char go;
    if (argc < 3 || write(atoi(argv[2]), "r", 1) != 1 || read(atoi(argv[1]), &go, 1) != 1) return 2;
    int lock = open("MARQLIN.LCK", O_RDWR | O_CREAT | O_CLOEXEC, 0660);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) return 3;
    int in = open("MARQLIN.DAT", O_RDONLY | O_CLOEXEC);
    if (in < 0 || read(in, table, sizeof table) != (ssize_t)sizeof table) return 4;
    close(in);
    table[200] = (char)('0' + getpid() % 10);
    char temp[] = "MARQLIN.DAT.XXXXXX";
    int out = mkstemp(temp);
    if (out < 0 || write(out, table, sizeof table) != (ssize_t)sizeof table || fsync(out) != 0) return 5;
    close(out);
    if (rename(temp, "MARQLIN.DAT") != 0) return 6;
    close(lock);
    return 0;
}
