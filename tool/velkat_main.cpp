/*
 * Passes the command line to VelkatMain, whose result becomes the exit status.
 */
#include "tool/velkat.h"

int main(int argc, char** argv) { return VelkatMain(argc, argv); }
