/* libyat: EPOC install packages (.yat) read by a program, with the loader, the name
 * policy and the writer of yat extract.
 *
 * Every object is behind an opaque handle; the library keeps no state of the process
 * and installs no signal handler. Every call that can fail returns a yat_status and,
 * when given a yat_error, fills it with the code, the system's error number and the
 * reason in words (the loader's, for a package it refuses). Sizes and positions are
 * 64-bit. A package open once may be read by many threads at once: every read names
 * its own position. Extractions are made one at a time (a second waits for the first).
 * Opening loads the header, the tables and every check of the structure; the entries'
 * records are loaded whole by the first call that needs them (a walk needs none).
 *
 * Structures that a call fills begin with a size member, which the caller sets to
 * sizeof the structure it has; later versions only add members at the end.
 */
#ifndef LIBYAT_H
#define LIBYAT_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define YAT_API __attribute__((visibility("default")))
#else
#define YAT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define YAT_LIBRARY_VERSION_MAJOR 0
#define YAT_LIBRARY_VERSION_MINOR 8

typedef enum yat_status {
  YAT_OK = 0,
  YAT_ERROR_OPEN = 1,        /* the file could not be opened (system_error says why) */
  YAT_ERROR_BAD_PACKAGE = 2, /* the loader refused it: reason says where and why */
  YAT_ERROR_NO_MEMORY = 3,
  YAT_ERROR_ARGUMENT = 4,     /* a null handle, an index out of range, a bad option */
  YAT_ERROR_READ = 5,         /* the data lies past the end, or a read of it failed */
  YAT_ERROR_NAME_REFUSED = 6, /* the name policy refuses the entry's destination */
  YAT_ERROR_CANCELLED = 7,    /* the cancel callback stopped the extraction */
  YAT_ERROR_NOT_WHOLE = 8,    /* yat_test: data past the end or unreadable */
  YAT_ERROR_EXTRACT = 9,      /* some entries were not written (their results say why) */
  YAT_ERROR_FOLDER = 10       /* the folder to extract into cannot be opened or made */
} yat_status;

typedef struct yat_error {
  yat_status status;
  int system_error; /* errno, or 0 */
  char reason[512]; /* words, ending in a zero byte */
} yat_error;

typedef struct yat_package yat_package;

/* The library's version, "0.8". */
YAT_API const char* yat_version(void);
/* The words for a status alone. */
YAT_API const char* yat_status_text(yat_status status);

/* Opening. Each loads the whole structure of the package (not the data) or fails. */
YAT_API yat_status yat_open_path(const char* path, yat_package** package, yat_error* error);
/* A descriptor open for reading a regular file; the package holds its own duplicate, so
 * the caller may close the one it gave. Its file position is never used. */
YAT_API yat_status yat_open_descriptor(int descriptor, yat_package** package, yat_error* error);
/* Bytes that the caller keeps unchanged while the package is open. */
YAT_API yat_status yat_open_memory(const void* bytes, uint64_t size, yat_package** package,
                                   yat_error* error);
/* Reads through a callback: read_at delivers up to size bytes at offset into buffer and
 * returns how many (fewer only at the end), or -1 on failure. It is called from any
 * thread that reads, so it must not keep a position of its own. close, when not null,
 * is called once by yat_close. size is the source's size in bytes. */
typedef int64_t (*yat_read_at_fn)(void* context, uint64_t offset, void* buffer, uint64_t size);
YAT_API yat_status yat_open_reader(yat_read_at_fn read_at, void (*close)(void* context),
                                   void* context, uint64_t size, yat_package** package,
                                   yat_error* error);
/* Releases the package; null does nothing. */
YAT_API void yat_close(yat_package* package);

/* Detection by the first bytes, as the format module recognises a package: at least 68
 * bytes, the two identifiers and the three fields that are zero in every package.
 * Loads nothing. */
YAT_API int yat_detect(const void* bytes, uint64_t size);
/* The same for the start of a file: 1 a package, 0 not, -1 when it cannot be read. */
YAT_API int yat_detect_path(const char* path);

typedef struct yat_header {
  uint32_t size; /* sizeof (yat_header), set by the caller */
  uint32_t first_uid;
  uint32_t second_uid;
  uint16_t language_count;
  uint16_t file_count;
  uint16_t requisite_count;
  uint16_t zero_a; /* at 24 */
  uint16_t zero_b; /* at 26 */
  uint32_t zero_c; /* at 28 */
  uint32_t languages_offset;
  uint32_t files_offset;
  uint32_t requisites_offset;
  uint32_t component_name_offset;
  uint64_t package_size;   /* bytes in the source */
  unsigned char bytes[68]; /* the header as stored */
} yat_header;
YAT_API yat_status yat_get_header(const yat_package* package, yat_header* header);

/* Languages, in the package's order, from 0. */
YAT_API uint32_t yat_language_count(const yat_package* package);
YAT_API uint16_t yat_language_code(const yat_package* package, uint32_t language);
/* The EPOC name of a code ("French" for 2), or null for a code without one. */
YAT_API const char* yat_language_name(uint16_t code);

/* A counted string of the package, as the model holds it: up to its first zero byte,
 * valid while the package is open. */
typedef struct yat_text {
  const char* bytes; /* also ends in a zero byte */
  uint64_t length;
} yat_text;

/* The component name in a language (from 0); an empty text for a language past the end. */
YAT_API yat_text yat_component_name(const yat_package* package, uint32_t language);

YAT_API uint32_t yat_requisite_count(const yat_package* package);
/* The requisite's 12 fixed bytes into fixed; its name in a language. */
YAT_API yat_status yat_requisite_fixed(const yat_package* package, uint32_t requisite,
                                       unsigned char fixed[12]);
YAT_API yat_text yat_requisite_name(const yat_package* package, uint32_t requisite,
                                    uint32_t language);

typedef enum yat_file_type {
  YAT_TYPE_FILE = 0,
  YAT_TYPE_TEXT = 1,
  YAT_TYPE_COMPONENT = 2,
  YAT_TYPE_RUN = 3,
  YAT_TYPE_NULL = 4
} yat_file_type;

typedef struct yat_entry {
  uint32_t size;  /* sizeof (yat_entry), set by the caller */
  uint32_t index; /* from 0, in the package's order */
  uint32_t type;  /* a yat_file_type, or another value as stored */
  uint32_t detail;
  uint32_t multi;       /* the multi word as stored; bit 0 gives a variant per language */
  char type_tag[6];     /* FF, FT:TC, FR:RI, ... as yat list -l shows it */
  yat_text source;      /* the source name as stored */
  yat_text destination; /* the destination name as stored (windows-1252 bytes) */
  uint32_t variant_count;
} yat_entry;
YAT_API uint32_t yat_entry_count(const yat_package* package);
YAT_API yat_status yat_get_entry(const yat_package* package, uint32_t index, yat_entry* entry);
/* Whether velkat reaches the entry by its base name (velkat finds the last entry of a
 * base name, A to Z folded): 1 or 0, with the entry it finds instead in *hidden_by (-1
 * for none, and for an entry without a name); -1 without memory. */
YAT_API int yat_entry_reachable(const yat_package* package, uint32_t index, int64_t* hidden_by);
/* A variant's data: its offset in the package and its length. */
YAT_API yat_status yat_entry_variant(const yat_package* package, uint32_t index, uint32_t variant,
                                     uint64_t* offset, uint64_t* length);
/* The variant that a language (from 0) gives: that one with the multi bit, else 0. */
YAT_API uint32_t yat_variant_for_language(const yat_package* package, uint32_t index,
                                          uint32_t language);

/* The entries one after the other, read again from the package as yat list reads them:
 * no memory for them all, no copy of the names. yat_walk_next fills *entry and returns 1,
 * 0 after the last, -1 when a read fails; the destination (not ended by a zero byte) is
 * valid until the next call. Each walk is its own: threads may walk one package at once. */
typedef struct yat_walk yat_walk;
typedef struct yat_walked {
  uint32_t size; /* sizeof (yat_walked), set by the caller */
  uint32_t index;
  uint32_t type;
  uint32_t detail;
  uint32_t multi;
  char type_tag[6];
  uint64_t length;      /* the data's length in the walk's language */
  yat_text destination; /* as stored, up to its first zero byte */
} yat_walked;
YAT_API yat_status yat_walk_start(const yat_package* package, uint32_t language, yat_walk** walk,
                                  yat_error* error);
YAT_API int yat_walk_next(yat_walk* walk, yat_walked* entry);
YAT_API void yat_walk_end(yat_walk* walk);

/* The name policy of yat extract. */
typedef struct yat_name_options {
  uint32_t size;      /* sizeof (yat_name_options) */
  int keep_drive;     /* the drive as the first folder */
  char install_drive; /* what "!:" stands for with keep_drive; 0 for c */
  int flat;           /* the last component alone */
  int raw_names;      /* the stored bytes, not decoded to UTF-8 */
  /* The code page of the names, as yat's --charset takes it ("windows-1251", "cp932",
   * "auto" for the one of the package's first language); null for windows-1252. */
  const char* charset;
} yat_name_options;
/* The safe relative path (components joined by '/', UTF-8) that the name policy gives
 * the entry, into path of capacity bytes with a zero byte; options may be null for
 * yat extract's defaults. YAT_ERROR_NAME_REFUSED, with the reason in error, when the
 * policy refuses it or the entry names no file; YAT_ERROR_ARGUMENT when capacity is too
 * small (4097 is always enough). */
YAT_API yat_status yat_entry_safe_path(const yat_package* package, uint32_t index,
                                       const yat_name_options* options, char* path, size_t capacity,
                                       yat_error* error);

/* A text of the package (a destination, a source, the component name) decoded to UTF-8 into
 * out with a zero byte, from the code page of options' charset as yat_entry_safe_path
 * takes it (null options or charset: windows-1252; "auto": the page of the package's first
 * language): the names yat list --charset shows. Every byte is kept as a character; one the
 * page leaves undefined as the decoder's stand-in (a C1 control, U+FFFD). *written, when not
 * null, is the bytes before the zero. YAT_ERROR_ARGUMENT for a code page that yat does not
 * know or capacity below 3 * length + 1. */
YAT_API yat_status yat_decode_text(const yat_package* package, const yat_name_options* options,
                                   const char* bytes, uint64_t length, char* out,
                                   uint64_t capacity, uint64_t* written, yat_error* error);

/* Reads up to size bytes of a variant's data from offset (within the data) into buffer:
 * *got says how many (fewer only at the data's end). Threads may read at once. */
YAT_API yat_status yat_read(const yat_package* package, uint32_t index, uint32_t variant,
                            uint64_t offset, void* buffer, uint64_t size, uint64_t* got,
                            yat_error* error);

/* yat test: every variant's data within the file, and readable; overlaps and names that
 * yat extract would not write are notes, not faults. */
typedef enum yat_test_finding {
  YAT_FINDING_PAST_END = 1,   /* a variant's data lies past the end of the file */
  YAT_FINDING_UNREADABLE = 2, /* reading the data failed */
  YAT_FINDING_OVERLAP = 3,    /* note: the data of entry and other overlap */
  YAT_FINDING_NAME = 4        /* note: yat extract would not write the entry */
} yat_test_finding;
typedef struct yat_test_result {
  uint32_t size; /* sizeof (yat_test_result) */
  uint32_t past_end;
  uint32_t unreadable;
  uint32_t overlaps;
  uint32_t names_refused;
  uint64_t bytes_read;
} yat_test_result;
/* finding, when not null, is called for each, with the entry, the other entry (an
 * overlap) or -1, and the words. YAT_ERROR_NOT_WHOLE when any data is past the end or
 * unreadable. */
typedef void (*yat_finding_fn)(void* context, yat_test_finding finding, uint32_t entry,
                               int64_t other, const char* text);
YAT_API yat_status yat_test(const yat_package* package, yat_finding_fn finding, void* context,
                            yat_test_result* result, yat_error* error);

typedef enum yat_existing {
  YAT_EXISTING_REFUSE = 0,    /* a file at a name is refused (yat extract's default) */
  YAT_EXISTING_OVERWRITE = 1, /* -o: replaced, only once the new one is whole */
  YAT_EXISTING_SKIP = 2       /* -n: left as it is */
} yat_existing;

typedef enum yat_outcome {
  YAT_OUTCOME_WRITTEN = 0,
  YAT_OUTCOME_SKIPPED = 1,    /* a file stood at its name (YAT_EXISTING_SKIP) */
  YAT_OUTCOME_REFUSED = 2,    /* not written: reason says why */
  YAT_OUTCOME_SUPERSEDED = 3, /* a later entry writes its file */
  YAT_OUTCOME_NO_NAME = 4     /* names no file */
} yat_outcome;

typedef struct yat_entry_result {
  uint32_t entry;
  yat_outcome outcome;
  const char* path;   /* the path written below the folder, or null */
  const char* reason; /* for a refusal, else null */
} yat_entry_result;

/* yat_extract_options.language for every language of the package, each written below the
 * folder in one of its own named as yat extract --language all names it ("english/",
 * "french/"; "english-3/" for a code that the table lists again). */
#define YAT_LANGUAGE_ALL 0xFFFFFFFFu

typedef struct yat_extract_options {
  uint32_t size;     /* sizeof (yat_extract_options) */
  uint32_t language; /* from 0, or YAT_LANGUAGE_ALL; the variant each entry gives for it */
  yat_existing existing;
  uint64_t max_output; /* bytes written at most; 0: 16 times the package's size plus 1 GiB */
  yat_name_options names;
  const uint32_t* entries; /* the entries to extract, or null for all */
  uint32_t entry_count;
  /* Each called from the thread that called yat_extract. result after each entry's
   * outcome (the texts valid during the call); progress after each file with the files
   * and bytes done so far and the files in all; cancel before each file, non-zero to
   * stop (what is already written stays, nothing is left half-written). */
  void (*result)(void* context, const yat_entry_result* result);
  void (*progress)(void* context, uint64_t files_done, uint64_t files_total, uint64_t bytes_done);
  int (*cancel)(void* context);
  void* context;
} yat_extract_options;
/* Sets the options to yat extract's defaults. */
YAT_API void yat_extract_defaults(yat_extract_options* options);
/* Writes the entries below folder (made when missing) through yat extract's writer:
 * YAT_OK when every entry asked for was written (or skipped), YAT_ERROR_EXTRACT when any
 * was refused (the others are written), YAT_ERROR_CANCELLED, YAT_ERROR_FOLDER. With
 * YAT_LANGUAGE_ALL each entry's result comes once for each language, its path below the
 * language's folder (one that cannot be made refuses its files; the other languages are
 * written); the plan's refusals come once. */
YAT_API yat_status yat_extract(const yat_package* package, const char* folder,
                               const yat_extract_options* options, yat_error* error);

#ifdef __cplusplus
}
#endif

#endif
