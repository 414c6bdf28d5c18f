/*
 * Passes the arguments to YatMain, whose result becomes the process's exit status.
 */
#include "yat/yat.h"

int main(int argc, char** argv) { return YatMain(argc, argv); }
