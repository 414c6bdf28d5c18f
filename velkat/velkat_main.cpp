/*
 * Runs the whole tool, then closes standard output, whose failure can still change the exit
 * status.
 */
#include "velkat/velkat.h"

int main(int argc, char** argv) { return CloseStandardOutput(VelkatMain(argc, argv)); }
