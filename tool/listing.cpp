// The l command: the table of a package's file entries, or with s their base names.
#include <stdio.h>

#include "package/layout.h"
#include "system/terminal.h"
#include "tool/velkat.h"

int ListFiles() { return ListPackage(g_tool.package, SwitchOn('s')); }

int ListPackage(const Package* package, bool short_form) {
  if (short_form) {
    for (uint16_t i = 0; i < package->file_count; ++i) {
      PrintName(BaseName(package->files[i].dest_name), 0);
      Print("\n");
    }
    return 0;
  }
  Print("%-50s %9s %5s %-5s\n", "destination file name", "length", "multi", "type");
  for (int i = 0; i < 71; ++i) Print("-");
  Print("-\n");
  for (uint16_t i = 0; i < package->file_count; ++i) {
    const FileEntry* entry = &package->files[i];
    char tag[6];
    FileTypeTag(entry->file_type, entry->detail, tag);
    // A length is an unsigned 32-bit number; the multi word is shown signed.
    PrintName(entry->dest_name, 50);
    Print(" %9u %5d %-5s\n", (unsigned)entry->data_lengths[0], (int)(int32_t)entry->multi, tag);
  }
  return 0;
}
