/*
 * Leaves answers to stdio's buffered input and never takes bytes ahead.
 */
#include <stdio.h>

#include "tool/input.h"

bool InputIsTerminal() { return false; }

int ReadTypedByte() { return getchar(); }

int TakeTypedByte() { return kNothingTyped; }
