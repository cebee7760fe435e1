#include "door/startup.h"
#include "lister/mainmenu.h"
#include "platform/exitchain.h"

int main(int argc, char** argv)
{
    DoorInit(argc, argv);
    ListerMain();
    Halt(0);
}
