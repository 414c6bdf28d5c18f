// Standard input as the overwrite question reads it, one call per system.
#ifndef YAT_TOOL_INPUT_H
#define YAT_TOOL_INPUT_H

// Whether answers come from a terminal that is read a byte at a time, past stdio, so
// that nothing typed waits in a buffer. False on Windows: a console delivers whole
// lines, so the rest of an answer's line is always there to be read.
bool InputIsTerminal();
// The next byte typed on the terminal, waiting for it; EOF at the end of input.
int ReadTypedByte();
// A byte already typed, without waiting: the byte, EOF at the end of input, or
// kNothingTyped.
const int kNothingTyped = -2;
int TakeTypedByte();

#endif
