#include <stdio.h>

#include "package/layout.h"
#include "tool/velkat.h"

int ListFiles() {
  const Package* package = g_tool.package;
  if (SwitchOn('s')) {
    for (uint16_t i = 0; i < package->file_count; ++i)
      Print("%s\n", BaseName(package->files[i].dest_name));
    return 0;
  }
  Print("%-50s %9s %5s %-5s\n", "destination file name", "length", "multi", "type");
  for (int i = 0; i < 71; ++i) Print("-");
  Print("-\n");
  for (uint16_t i = 0; i < package->file_count; ++i) {
    const FileEntry* entry = &package->files[i];
    char tag[6];
    FileTypeTag(entry->file_type, entry->detail, tag);
    // Lengths and multi words are shown as signed 32-bit numbers.
    Print("%-50s %9d %5d %-5s\n", entry->dest_name, (int)(int32_t)entry->data_lengths[0],
          (int)(int32_t)entry->multi, tag);
  }
  return 0;
}
