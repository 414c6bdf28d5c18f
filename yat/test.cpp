// The test command.
#include "yat/messages.h"
#include "yat/yat.h"

int TestCommand(int, char**) {
  Say("test: not built yet");
  return kYatFailed;
}
