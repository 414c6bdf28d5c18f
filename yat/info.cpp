// The info command.
#include "yat/messages.h"
#include "yat/yat.h"

int InfoCommand(int, char**) {
  Say("info: not built yet");
  return kYatFailed;
}
