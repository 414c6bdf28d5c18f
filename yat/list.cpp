// The list command.
#include "yat/messages.h"
#include "yat/yat.h"

int ListCommand(int, char**) {
  Say("list: not built yet");
  return kYatFailed;
}
