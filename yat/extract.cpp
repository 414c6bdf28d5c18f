// The extract command.
#include "yat/messages.h"
#include "yat/yat.h"

int ExtractCommand(int, char**) {
  Say("extract: not built yet");
  return kYatFailed;
}
