// The host's two records that GetArcItem fills. The host defines them; the module
// knows only where its four fields sit and how much text each can take, and writes
// nothing else. The item record's size and name sit where WIN32_FIND_DATAA has
// nFileSizeLow and cFileName.
#ifndef YAT_FMTMODULE_HOST_RECORDS_H
#define YAT_FMTMODULE_HOST_RECORDS_H

struct HostItem;     // opaque: reached only through the offsets below
struct HostItemInfo; // likewise

enum {
  kHostItemSizeOffset = 32,    // u32, native byte order: the item's size in bytes
  kHostItemNameOffset = 44,    // zero-terminated text: the base name
  kHostItemNameCapacity = 260, // bytes, the terminating zero included

  kHostInfoSystemOffset = 0, // zero-terminated text: the host system, "EPOC"
  kHostInfoSystemCapacity = 32,
  kHostInfoPathOffset = 32, // zero-terminated text: the whole destination path
  kHostInfoPathCapacity = 256
};

// The least a host record must span to hold the module's fields.
enum {
  kHostItemMinSize = kHostItemNameOffset + kHostItemNameCapacity,
  kHostItemInfoMinSize = kHostInfoPathOffset + kHostInfoPathCapacity
};

#endif
