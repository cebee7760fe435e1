// One node's save of its own listing through the door's own code (lock,
// read, merge, write, sync, rename). Started by bench/run.py like
// lock_baseline.c: it writes one byte to
// the descriptor named second on its command line, then waits for one on the first.
#include "lister/listfile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    std::FILE* f = std::fopen("MARQLIN.DAT", "rb");
    if (!f || std::fread(&ListerState.table, sizeof ListerState.table, 1, f) != 1) return 4;
    std::fclose(f);
    ListerState.table[1].description.set(("saved by node " + std::to_string(getpid())).c_str());
    char go;
    if (argc < 3 || write(atoi(argv[2]), "r", 1) != 1 || read(atoi(argv[1]), &go, 1) != 1) return 2;
    SaveOwnListing(1, ListingChange::Edit);
    return 0;
}
