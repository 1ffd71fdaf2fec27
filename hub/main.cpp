/*
 * Hands the command line to hubMain and returns its result as exit code.
 */
#include "ui/HubMain.h"

int main(int argc, char** argv)
{
    return hubMain(argc, argv);
}
