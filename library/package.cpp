// The library's package: opened from a path, a descriptor, memory or a reader, loaded
// whole by the loader, and what its header, tables and records say.
#include <new>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "library/handle.h"
#include "package/alloc.h"
#include "package/layout.h"
#include "system/folders.h"
#include "yat/code_pages.h"
#include "yat/languages.h"
#include "yat/open.h"
#include "yat/paths.h"
#include "yat/survey.h"

namespace {

// The loader's refusal in its words.
yat_status FailLoad(yat_error* error, const LoadFailure& failure, bool read_failed) {
  char words[kTroubleTextSize];
  DescribeLoadFailure(&failure, read_failed, words, sizeof words);
  // A lack of memory keeps its own status; every other problem, a failed read included, comes out
  // as YAT_ERROR_BAD_PACKAGE and differs only in its words.
  const bool memory = failure.problem == kLoadProblemNoMemory;
  return Fail(error, memory ? YAT_ERROR_NO_MEMORY : YAT_ERROR_BAD_PACKAGE, 0, "%s", words);
}

// Goes through ReadSourceAt, so that the loader's reads are clipped to the source's size and an
// answer longer than the request counts as a failure.
int64_t StreamReadAt(void* context, uint64_t position, void* buffer, size_t size) {
  return ReadSourceAt(static_cast<const LibrarySource*>(context), position, buffer, size);
}

int StreamDescriptor(void* context) {
  return static_cast<const LibrarySource*>(context)->descriptor;
}

// Clearing the pointer makes a second call do nothing, so the context is released once. A source
// without a close function, such as one over the caller's memory, needs no release.
void CloseSource(LibrarySource* source) {
  if (source->close != nullptr) source->close(source->context);
  source->close = nullptr;
}

// Loads the outline from a source that the handle takes over (and closes on failure).
yat_status OpenFromSource(const LibrarySource& source, yat_package** out, yat_error* error) {
  *out = nullptr;
  void* memory = YatAlloc(sizeof(yat_package));
  if (memory == nullptr) {
    // The source is already ours here, although no handle exists to hold it. CloseSource changes
    // what it closes, hence a copy of the const argument.
    LibrarySource copy = source;
    CloseSource(&copy);
    return Fail(error, YAT_ERROR_NO_MEMORY, 0, "out of memory");
  }
  // Every failure below runs yat_close on a handle that is only partly filled, so its pointers
  // must start out null and the lock must be initialised before the first of those calls.
  yat_package* p = new (memory) yat_package();
  InitLock(&p->first_use);
  p->source = source;
  // The stream keeps a pointer to the source, so it is opened over the handle's own copy, which
  // lasts as long as the handle, and not over the argument.
  PackageStream* stream = OpenStreamOver(&p->source);
  if (stream == nullptr) {
    yat_close(p);
    return Fail(error, YAT_ERROR_NO_MEMORY, 0, "out of memory");
  }
  LoadFailure failure;
  p->outline = LoadPackageOutline(stream, &failure);
  // Asked before CloseStream, after which the stream can no longer be consulted.
  const bool read_failed = StreamError(stream) != 0;
  CloseStream(stream);
  if (p->outline == nullptr) {
    // Frees the handle and closes the source. The failure is held in a local, so FailLoad can
    // still describe it afterwards.
    yat_close(p);
    return FailLoad(error, failure, read_failed);
  }
  *out = p;
  return Succeed(error);
}

// Points at the given bytes without copying them, so a text from the outline or the model must not
// be used after yat_close. For null it gives a valid empty string, so callers get a non-null
// pointer either way.
yat_text Text(const char* bytes) {
  if (bytes == nullptr) return yat_text{"", 0};
  return yat_text{bytes, strlen(bytes)};
}

} // namespace

PackageStream* OpenStreamOver(const LibrarySource* source) {
  // Non-null bytes are what marks a source as memory. The cast loses nothing, since
  // yat_open_memory refuses a size above SIZE_MAX.
  if (source->bytes != nullptr) return OpenMemoryStream(source->bytes, (size_t)source->size);
  StreamSource s;
  memset(&s, 0, sizeof s);
  s.context = const_cast<LibrarySource*>(source);
  s.read_at = StreamReadAt;
  s.size = (int64_t)source->size;
  // Sources over memory or a caller's reader carry -1, and for them the stream is told that there
  // is no descriptor to ask for.
  s.descriptor = source->descriptor >= 0 ? StreamDescriptor : nullptr;
  return OpenSourceStream(s);
}

// Loads the full model at the first call and keeps it in the handle; opening made only the
// outline. Threads may call this at once: one loads while the others wait on first_use. The result
// is null on failure, with the reason in error if one was given.
const Package* Model(const yat_package* package, yat_error* error) {
  // The acquire pairs with the release store below: a thread that sees true also sees the finished
  // model and model_failure, and can skip the lock.
  if (!package->model_made.load(std::memory_order_acquire)) {
    TakeLock(&package->first_use);
    // Another thread may have finished the load while this one waited for the lock. The lock
    // already orders the two, so a relaxed load is enough.
    if (!package->model_made.load(std::memory_order_relaxed)) {
      PackageStream* stream = OpenStreamOver(&package->source);
      if (stream != nullptr) {
        package->model = LoadPackageTellingWhy(stream, &package->model_failure);
        CloseStream(stream);
      } else {
        package->model_failure = {kLoadStepPackage, kLoadProblemNoMemory, 0};
      }
      package->model_made.store(true, std::memory_order_release);
    }
    GiveLock(&package->first_use);
  }
  // model_made is set after a failed load too, so the load is not tried again and later calls
  // report the same stored failure.
  if (package->model == nullptr) FailLoad(error, package->model_failure, false);
  return package->model;
}

const int32_t* HiddenEntries(const yat_package* package) {
  // Must come before the lock is taken below: Model takes the same first_use, and a thread holding
  // it would block on itself.
  const Package* model = Model(package, nullptr);
  if (model == nullptr) return nullptr;
  // Same scheme as in Model, with a flag of its own. A null result is kept as well, and the search
  // is not repeated.
  if (!package->hidden_made.load(std::memory_order_acquire)) {
    TakeLock(&package->first_use);
    if (!package->hidden_made.load(std::memory_order_relaxed)) {
      package->hidden = FindHiddenEntries(model);
      package->hidden_made.store(true, std::memory_order_release);
    }
    GiveLock(&package->first_use);
  }
  return package->hidden;
}

yat_status PolicyOf(const yat_package* package, const yat_name_options* options, NamePolicy* policy,
                    yat_error* error) {
  *policy = {false, 'c', false, false, nullptr};
  // Without options the defaults set above stand: install drive c and no code page chosen.
  if (options == nullptr) return YAT_OK;
  policy->keep_drive = options->keep_drive != 0;
  policy->flat = options->flat != 0;
  // The wish for raw names counts only on a system that takes them; elsewhere it is dropped
  // without an error.
  policy->raw_names = options->raw_names != 0 && SystemTakesRawNames();
  const char d = options->install_drive;
  if (d != 0) {
    if (!((d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z')))
      return Fail(error, YAT_ERROR_ARGUMENT, 0, "the install drive is no letter");
    // Setting bit 0x20 makes an ASCII capital small: 'C' is 0x43 and becomes 0x63, 'c'. This holds
    // only for letters, which the test above ensures.
    policy->install_drive = (char)(d | 0x20);
  }
  // Null and the empty string both leave the code page unchosen.
  if (options->charset != nullptr && options->charset[0] != '\0') {
    CharsetChoice choice;
    if (!ParseCharset(options->charset, &choice))
      return Fail(error, YAT_ERROR_ARGUMENT, 0, "no such code page as %.64s (yat takes %s)",
                  options->charset, CharsetNames());
    // The languages come from the outline, so choosing a code page does not need the model.
    policy->code_page =
        ChooseCodePage(&choice, package->outline->languages, package->outline->language_count);
  }
  return YAT_OK;
}

// Returns the status it was given, even when error is null, so that callers can report and return
// in one statement. A reason too long for the buffer is cut by vsnprintf and still ends in a zero
// byte.
yat_status Fail(yat_error* error, yat_status status, int system_error, const char* format, ...) {
  if (error == nullptr) return status;
  error->status = status;
  error->system_error = system_error;
  va_list args;
  va_start(args, format);
  vsnprintf(error->reason, sizeof error->reason, format, args);
  va_end(args);
  return status;
}

// Clears what an earlier failure may have left in a yat_error that the caller uses again.
yat_status Succeed(yat_error* error) {
  if (error != nullptr) {
    error->status = YAT_OK;
    error->system_error = 0;
    error->reason[0] = '\0';
  }
  return YAT_OK;
}

// Reads up to size bytes at position. The result is the number read, 0 at or past the end, or
// negative on failure; a request that crosses the end is shortened. With a source of 100 bytes,
// position 90 and size 32, at most 10 bytes are read.
int64_t ReadSourceAt(const LibrarySource* source, uint64_t position, void* buffer, uint64_t size) {
  if (source->bytes != nullptr) {
    // Tested before the subtraction, which is unsigned and would wrap to a huge count for a
    // position past the end.
    if (position >= source->size) return 0;
    const uint64_t left = source->size - position;
    const uint64_t n = size < left ? size : left;
    memcpy(buffer, source->bytes + position, (size_t)n);
    return (int64_t)n;
  }
  if (position >= source->size) return 0;
  const uint64_t left = source->size - position;
  const uint64_t want = size < left ? size : left;
  // The reader is asked only for bytes inside the declared size, so it need not handle the end
  // itself.
  const int64_t got = source->read_at(source->context, position, buffer, want);
  // A reader that claims more than it was asked for has failed, whatever it wrote.
  return got <= (int64_t)want ? got : -1;
}

extern "C" {

const char* yat_version(void) { return "0.8"; }

// A status outside the known ones, such as one from a caller's stray integer, falls out of the
// switch to the last line.
const char* yat_status_text(yat_status status) {
  switch (status) {
  case YAT_OK: return "done";
  case YAT_ERROR_OPEN: return "the package cannot be opened";
  case YAT_ERROR_BAD_PACKAGE: return "the package cannot be read";
  case YAT_ERROR_NO_MEMORY: return "out of memory";
  case YAT_ERROR_ARGUMENT: return "an argument is out of range";
  case YAT_ERROR_READ: return "the data cannot be read";
  case YAT_ERROR_NAME_REFUSED: return "the name is refused";
  case YAT_ERROR_CANCELLED: return "cancelled";
  case YAT_ERROR_NOT_WHOLE: return "the package is not whole";
  case YAT_ERROR_EXTRACT: return "some entries were not written";
  case YAT_ERROR_FOLDER: return "the folder cannot be opened";
  }
  return "unknown status";
}

yat_status yat_open_path(const char* path, yat_package** package, yat_error* error) {
  if (package == nullptr) return Fail(error, YAT_ERROR_ARGUMENT, 0, "no handle to fill");
  *package = nullptr;
  if (path == nullptr) return Fail(error, YAT_ERROR_ARGUMENT, 0, "no path");
  LibrarySource source;
  // On failure OpenPathSource has already filled error and left nothing open, so there is no
  // source to close here.
  const yat_status opened = OpenPathSource(path, &source, error);
  if (opened != YAT_OK) return opened;
  return OpenFromSource(source, package, error);
}

yat_status yat_open_descriptor(int descriptor, yat_package** package, yat_error* error) {
  if (package == nullptr) return Fail(error, YAT_ERROR_ARGUMENT, 0, "no handle to fill");
  *package = nullptr;
  LibrarySource source;
  // The source works on a duplicate, so the caller keeps its own descriptor and still has to close
  // it, whether or not the open succeeds.
  const yat_status opened = OpenDescriptorSource(descriptor, &source, error);
  if (opened != YAT_OK) return opened;
  return OpenFromSource(source, package, error);
}

yat_status yat_open_memory(const void* bytes, uint64_t size, yat_package** package,
                           yat_error* error) {
  if (package == nullptr) return Fail(error, YAT_ERROR_ARGUMENT, 0, "no handle to fill");
  *package = nullptr;
  // Null is accepted together with size 0, as an empty package that the loader then judges.
  if (bytes == nullptr && size != 0) return Fail(error, YAT_ERROR_ARGUMENT, 0, "no bytes");
  if (size > SIZE_MAX) return Fail(error, YAT_ERROR_ARGUMENT, 0, "more bytes than memory holds");
  // Stands in for null bytes: with a null pointer the source would be taken for a reader, and its
  // null read_at would be called.
  static const unsigned char kNothing[1] = {0};
  // The bytes are used where they lie and have no close function, so the caller must keep them
  // unchanged until yat_close.
  LibrarySource source = {
      nullptr, nullptr,
      nullptr, bytes != nullptr ? static_cast<const unsigned char*>(bytes) : kNothing,
      size,    -1};
  return OpenFromSource(source, package, error);
}

yat_status yat_open_reader(yat_read_at_fn read_at, void (*close)(void* context), void* context,
                           uint64_t size, yat_package** package, yat_error* error) {
  if (package == nullptr) return Fail(error, YAT_ERROR_ARGUMENT, 0, "no handle to fill");
  *package = nullptr;
  // A refusal up to here does not call close, so the context remains the caller's. From
  // OpenFromSource on the library owns it and calls close on failure as well as in yat_close.
  if (read_at == nullptr) return Fail(error, YAT_ERROR_ARGUMENT, 0, "no reader");
  LibrarySource source = {read_at, close, context, nullptr, size, -1};
  return OpenFromSource(source, package, error);
}

// Also the clean-up for a half-made handle in OpenFromSource. No other call may be using the
// handle, and walks begun on it must be ended first, since their streams read through its source.
void yat_close(yat_package* package) {
  if (package == nullptr) return;
  YatFree(package->hidden);
  FreePackage(package->model);
  FreePackage(package->outline);
  CloseSource(&package->source);
  // The lock lives inside the handle, so it is ended before the destructor runs and the memory
  // goes.
  EndLock(&package->first_use);
  package->~yat_package();
  YatFree(package);
}

int yat_detect(const void* bytes, uint64_t size) {
  // LooksLikePackage is given no length, so a full header must be present before it is called.
  // Anything shorter is simply no package.
  if (bytes == nullptr || size < (uint64_t)kHeaderSize) return 0;
  return LooksLikePackage(static_cast<const unsigned char*>(bytes)) ? 1 : 0;
}

int yat_detect_path(const char* path) {
  if (path == nullptr) return -1;
  unsigned char header[kHeaderSize];
  const int64_t got = ReadStartOfPath(path, header, sizeof header);
  if (got < 0) return -1;
  // A file shorter than a header gives a small count, which yat_detect answers with 0; -1 is left
  // for a path that cannot be read.
  return yat_detect(header, (uint64_t)got);
}

yat_status yat_get_header(const yat_package* package, yat_header* header) {
  // The caller sets size before the call. A structure smaller than the one known here is refused,
  // because the stores below would run past its end.
  if (package == nullptr || header == nullptr || header->size < sizeof(yat_header))
    return YAT_ERROR_ARGUMENT;
  // The fields are read out of the kept header bytes as little-endian numbers, so neither the
  // source nor the model is touched.
  const unsigned char* h = package->outline->header;
  header->first_uid = ReadU32Le(h + kHeaderFirstUid);
  header->second_uid = ReadU32Le(h + kHeaderSecondUid);
  header->language_count = ReadU16Le(h + kHeaderLanguageCount);
  header->file_count = ReadU16Le(h + kHeaderFileCount);
  header->requisite_count = ReadU16Le(h + kHeaderRequisiteCount);
  header->zero_a = ReadU16Le(h + kHeaderZeroTestedA);
  header->zero_b = ReadU16Le(h + kHeaderZeroTestedB);
  header->zero_c = ReadU32Le(h + kHeaderZeroTestedC);
  header->languages_offset = ReadU32Le(h + kHeaderLanguagesOffset);
  header->files_offset = ReadU32Le(h + kHeaderFilesOffset);
  header->requisites_offset = ReadU32Le(h + kHeaderRequisitesOffset);
  header->component_name_offset = ReadU32Le(h + kHeaderComponentNameOffset);
  header->package_size = package->source.size;
  memcpy(header->bytes, h, kHeaderSize);
  return YAT_OK;
}

uint32_t yat_language_count(const yat_package* package) {
  return package != nullptr ? package->outline->language_count : 0;
}

uint16_t yat_language_code(const yat_package* package, uint32_t language) {
  // A code of 0 also answers a null package or a language out of range.
  if (package == nullptr || language >= package->outline->language_count) return 0;
  return package->outline->languages[language];
}

const char* yat_language_name(uint16_t code) { return LanguageName(code); }

yat_text yat_component_name(const yat_package* package, uint32_t language) {
  if (package == nullptr || language >= package->outline->language_count) return Text(nullptr);
  return Text(package->outline->component_names[language]);
}

uint32_t yat_requisite_count(const yat_package* package) {
  return package != nullptr ? package->outline->requisite_count : 0;
}

yat_status yat_requisite_fixed(const yat_package* package, uint32_t requisite,
                               unsigned char fixed[12]) {
  if (package == nullptr || fixed == nullptr || requisite >= package->outline->requisite_count)
    return YAT_ERROR_ARGUMENT;
  memcpy(fixed, package->outline->requisites[requisite].fixed, kRequisiteFixedSize);
  return YAT_OK;
}

yat_text yat_requisite_name(const yat_package* package, uint32_t requisite, uint32_t language) {
  if (package == nullptr || requisite >= package->outline->requisite_count ||
      language >= package->outline->language_count)
    return Text(nullptr);
  return Text(package->outline->requisites[requisite].names[language]);
}

uint32_t yat_entry_count(const yat_package* package) {
  return package != nullptr ? package->outline->file_count : 0;
}

yat_status yat_get_entry(const yat_package* package, uint32_t index, yat_entry* entry) {
  // The index is checked against the outline first, so a bad one is refused without loading the
  // model.
  if (package == nullptr || entry == nullptr || entry->size < sizeof(yat_entry) ||
      index >= package->outline->file_count)
    return YAT_ERROR_ARGUMENT;
  const Package* model = Model(package, nullptr);
  if (model == nullptr) return YAT_ERROR_NO_MEMORY;
  const FileEntry& file = model->files[index];
  entry->index = index;
  entry->type = file.file_type;
  entry->detail = file.detail;
  entry->multi = file.multi;
  FileTypeTag(file.file_type, file.detail, entry->type_tag);
  entry->source = Text(file.source_name);
  entry->destination = Text(file.dest_name);
  entry->variant_count = file.variant_count;
  return YAT_OK;
}

// Answers 1 for reachable, 0 for hidden and -1 when it cannot tell. hidden_by receives the number
// of the hiding entry where the table holds one, and is -1 in every other case.
int yat_entry_reachable(const yat_package* package, uint32_t index, int64_t* hidden_by) {
  if (hidden_by != nullptr) *hidden_by = -1;
  if (package == nullptr || index >= package->outline->file_count) return -1;
  const int32_t* hidden = HiddenEntries(package);
  if (hidden == nullptr) return -1;
  if (hidden_by != nullptr && hidden[index] >= 0) *hidden_by = hidden[index];
  return hidden[index] == kReachable ? 1 : 0;
}

yat_status yat_entry_variant(const yat_package* package, uint32_t index, uint32_t variant,
                             uint64_t* offset, uint64_t* length) {
  if (package == nullptr || index >= package->outline->file_count) return YAT_ERROR_ARGUMENT;
  const Package* model = Model(package, nullptr);
  if (model == nullptr) return YAT_ERROR_NO_MEMORY;
  const FileEntry& file = model->files[index];
  if (variant >= file.variant_count) return YAT_ERROR_ARGUMENT;
  // Either result may be left out by passing null.
  if (offset != nullptr) *offset = file.data_offsets[variant];
  if (length != nullptr) *length = file.data_lengths[variant];
  return YAT_OK;
}

uint32_t yat_variant_for_language(const yat_package* package, uint32_t index, uint32_t language) {
  // Variant 0 is also the answer for arguments out of range and for a model that did not load.
  if (package == nullptr || index >= package->outline->file_count ||
      language >= package->outline->language_count)
    return 0;
  const Package* model = Model(package, nullptr);
  if (model == nullptr) return 0;
  return VariantForLanguage(&model->files[index], (uint16_t)language);
}

yat_status yat_entry_safe_path(const yat_package* package, uint32_t index,
                               const yat_name_options* options, char* path, size_t capacity,
                               yat_error* error) {
  if (package == nullptr || index >= package->outline->file_count)
    return Fail(error, YAT_ERROR_ARGUMENT, 0, "no entry %u", (unsigned)index);
  const Package* model = Model(package, error);
  // Model has put its failure into error, where the exact status can be picked up; without an
  // error only a general one is returned.
  if (model == nullptr) return error != nullptr ? error->status : YAT_ERROR_NO_MEMORY;
  // Checked before PolicyOf reads any option, since a shorter structure may lack some of them.
  if (options != nullptr && options->size < sizeof(yat_name_options))
    return Fail(error, YAT_ERROR_ARGUMENT, 0, "the name options are of an unknown size");
  NamePolicy policy;
  const yat_status chosen = PolicyOf(package, options, &policy, error);
  if (chosen != YAT_OK) return chosen;
  const FileEntry& file = model->files[index];
  SafePath* safe = static_cast<SafePath*>(YatAlloc(sizeof(SafePath)));
  if (safe == nullptr) return Fail(error, YAT_ERROR_NO_MEMORY, 0, "out of memory");
  const NameVerdict verdict = MakeSafePath(file.dest_name, file.dest_name_length, policy, safe);
  // From here on each outcome sets status instead of returning, so that all of them pass the
  // YatFree below.
  yat_status status;
  if (verdict == kNameEmpty)
    status = Fail(error, YAT_ERROR_NAME_REFUSED, 0, "it names no file");
  else if (verdict != kNameAccepted)
    status = Fail(error, YAT_ERROR_NAME_REFUSED, 0, "the name %s", NameVerdictText(verdict));
  else if (path == nullptr || capacity <= safe->length)
    status =
        Fail(error, YAT_ERROR_ARGUMENT, 0, "the path takes %u bytes", (unsigned)safe->length + 1);
  else {
    // The length leaves out the closing zero byte, which is copied too: a path of 10 bytes needs a
    // capacity of 11, and with 10 the branch above refuses it and names 11.
    memcpy(path, safe->text, (size_t)safe->length + 1);
    status = Succeed(error);
  }
  YatFree(safe);
  return status;
}

} // extern "C"
