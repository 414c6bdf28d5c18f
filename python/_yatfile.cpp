// yatfile's extension: libyat's interface for the Python side of the module (yatfile/),
// which gives it zipfile's shape. Reads, the test and extraction run with the GIL
// released; a callback takes it back only for the Python it calls.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "library/libyat.h"

namespace py = pybind11;

namespace {

// The Python side turns it into BadYatFile, OSError or ValueError by its status.
struct LibraryError {
  // Callers read the yat_error behind these fields only after a call has returned something other
  // than YAT_OK. The struct holds no Python object, so throwing it needs no GIL.
  int status;
  int system_error;
  std::string reason;
};

// Copies the reason into a std::string, because error is a local of the caller and is gone once
// the stack unwinds. The exception reaches Python through the translator registered in the module
// below.
[[noreturn]] void Raise(const yat_error& error) {
  throw LibraryError{(int)error.status, error.system_error, error.reason};
}

// A text of the package decoded by the library from the code page of names, as yat list
// --charset shows it.
py::str DecodeIn(const yat_package* package, const yat_name_options& names, const yat_text& text) {
  // Room for three bytes of UTF-8 per byte of text and a terminator. A text of 512 bytes needs
  // 1537 and fits on the stack; one of 513 needs 1540 and goes to the heap. Entries decodes two
  // texts per entry, so the short ones should cost no allocation.
  char small[3 * 512 + 1];
  std::string large;
  char* out = small;
  if (text.length * 3 + 1 > sizeof small) {
    large.resize((size_t)text.length * 3 + 1);
    out = &large[0];
  }
  uint64_t written = 0;
  yat_error error;
  if (yat_decode_text(package, &names, text.bytes, text.length, out, text.length * 3 + 1, &written,
                      &error) != YAT_OK)
    Raise(error);
  // The buffer is sized for the worst case; written says how much of it is text.
  return py::str(out, (size_t)written);
}

// The undecoded form of a text. The length is passed along, so zero bytes inside it are kept and
// no terminator is needed.
py::bytes Bytes(const yat_text& text) { return py::bytes(text.bytes, (size_t)text.length); }

// A file object of Python's read at positions: its seek and read under a lock, with the
// GIL taken for them.
struct PythonReader {
  // One object with one file position, shared by whichever threads read the package. A seek and
  // the read after it must therefore not be split by another thread's seek, which is what the lock
  // is for.
  py::object file;
  std::mutex lock;
};

// The library's read callback: returns the count delivered, which may be smaller than size, or -1
// on failure.
int64_t ReadPython(void* context, uint64_t offset, void* buffer, uint64_t size) {
  PythonReader* reader = static_cast<PythonReader*>(context);
  // The lock comes before the GIL. Python may hand the GIL to another thread in the middle of seek
  // or read; if that thread then waited for the lock while holding the GIL, neither could go on.
  std::lock_guard<std::mutex> one(reader->lock);
  // Taken outside the try, so that the handler below, which drops the Python exception, still
  // holds the GIL.
  py::gil_scoped_acquire gil;
  try {
    reader->file.attr("seek")(offset);
    py::bytes got = reader->file.attr("read")(size);
    char* data = nullptr;
    ssize_t length = 0;
    PyBytes_AsStringAndSize(got.ptr(), &data, &length);
    // A file object may return more than it was asked for, and copying that would overrun the
    // library's buffer. A shorter result is passed on as a short count.
    if (length < 0 || (uint64_t)length > size) return -1;
    memcpy(buffer, data, (size_t)length);
    return (int64_t)length;
  } catch (py::error_already_set&) {
    // The Python exception ends here: the library is C and learns only that the read failed.
    return -1;
  }
}

void ClosePython(void* context) {
  PythonReader* reader = static_cast<PythonReader*>(context);
  // The package is closed with the GIL released, but deleting the reader drops a reference to the
  // file object, which needs it.
  py::gil_scoped_acquire gil;
  delete reader;
}

// Owns one yat_package from a From... function until Close. The methods that use the package get
// it through Open() first, which refuses a closed one, and those that may run long release the GIL
// around the library call. Results are turned into Python objects only once the GIL is back.
class Package {
public:
  explicit Package(yat_package* package, py::object keep = py::none())
      : package_(package), keep_(std::move(keep)) {}
  // The body runs before the members are destroyed, so the package is closed while keep_ still
  // holds the buffer it reads from.
  ~Package() { Close(); }
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;

  // The pattern of the four openers: status and error live outside the inner block, so that by the
  // time Raise or new runs, the block has ended and the GIL is held again. The returned pointer is
  // deleted by Python, as the bindings below ask.
  static Package* FromPath(const std::string& path) {
    yat_package* p = nullptr;
    yat_error error;
    yat_status status;
    {
      py::gil_scoped_release free;
      status = yat_open_path(path.c_str(), &p, &error);
    }
    if (status != YAT_OK) Raise(error);
    return new Package(p);
  }
  static Package* FromDescriptor(int descriptor) {
    yat_package* p = nullptr;
    yat_error error;
    yat_status status;
    {
      py::gil_scoped_release free;
      status = yat_open_descriptor(descriptor, &p, &error);
    }
    if (status != YAT_OK) Raise(error);
    return new Package(p);
  }
  // Bytes (or any buffer) that the package keeps alive while it is open.
  static Package* FromBuffer(py::buffer buffer) {
    py::buffer_info info = buffer.request();
    yat_package* p = nullptr;
    yat_error error;
    // info.size counts elements, not bytes: an array of 10 four-byte integers gives 10 * 4 = 40.
    const uint64_t size = (uint64_t)info.size * (uint64_t)info.itemsize;
    yat_status status;
    {
      py::gil_scoped_release free;
      status = yat_open_memory(info.ptr, size, &p, &error);
    }
    if (status != YAT_OK) Raise(error);
    return new Package(p, buffer);
  }
  static Package* FromFile(py::object file, uint64_t size) {
    // Handed over to the library together with ClosePython, which is the only place that deletes
    // it.
    PythonReader* reader = new PythonReader{file, {}};
    yat_package* p = nullptr;
    yat_error error;
    yat_status status;
    {
      py::gil_scoped_release free;
      status = yat_open_reader(ReadPython, ClosePython, reader, size, &p, &error);
    }
    if (status != YAT_OK) Raise(error);
    return new Package(p);
  }

  // May be called again: a second call, or the destructor after an explicit close, finds null and
  // returns.
  void Close() {
    if (package_ == nullptr) return;
    yat_package* p = package_;
    // Cleared before the GIL is released. Another thread that calls Close meanwhile then finds
    // null and does not close the same package twice.
    package_ = nullptr;
    py::gil_scoped_release free;
    yat_close(p);
  }

  py::dict Header() const {
    yat_header h;
    h.size = sizeof h;
    yat_get_header(Open(), &h);
    py::dict d;
    d["first_uid"] = h.first_uid;
    d["second_uid"] = h.second_uid;
    d["language_count"] = h.language_count;
    d["file_count"] = h.file_count;
    d["requisite_count"] = h.requisite_count;
    d["languages_offset"] = h.languages_offset;
    d["files_offset"] = h.files_offset;
    d["requisites_offset"] = h.requisites_offset;
    d["component_name_offset"] = h.component_name_offset;
    d["package_size"] = h.package_size;
    d["bytes"] = py::bytes(reinterpret_cast<const char*>(h.bytes), sizeof h.bytes);
    return d;
  }

  py::list Languages() const {
    py::list out;
    for (uint32_t i = 0; i < yat_language_count(Open()); ++i) {
      const uint16_t code = yat_language_code(package_, i);
      const char* name = yat_language_name(code);
      // A code without a known name is still listed, with None as its name. The cast to py::object
      // gives both arms of the conditional one type.
      out.append(py::make_tuple(code, name != nullptr ? py::object(py::str(name)) : py::none()));
    }
    return out;
  }

  // One name per language, in the order of Languages, as raw bytes: the caller decodes them with
  // the code page it chooses.
  py::list ComponentNames() const {
    py::list out;
    for (uint32_t i = 0; i < yat_language_count(Open()); ++i)
      out.append(Bytes(yat_component_name(package_, i)));
    return out;
  }

  // One tuple per requisite: its 12 fixed bytes untouched, then a list with its name in each
  // language, in the order of Languages.
  py::list Requisites() const {
    py::list out;
    for (uint32_t r = 0; r < yat_requisite_count(Open()); ++r) {
      unsigned char fixed[12];
      yat_requisite_fixed(package_, r, fixed);
      py::list names;
      for (uint32_t i = 0; i < yat_language_count(package_); ++i)
        names.append(Bytes(yat_requisite_name(package_, r, i)));
      out.append(py::make_tuple(py::bytes(reinterpret_cast<const char*>(fixed), 12), names));
    }
    return out;
  }

  // A text decoded from the code page of names.
  py::str Decode(py::bytes raw, const yat_name_options& names) const {
    // A C++ copy, so the yat_text below points into memory that lasts for the whole call. Zero
    // bytes survive the copy.
    const std::string s = raw;
    return DecodeIn(Open(), names, yat_text{s.data(), s.size()});
  }

  // Every entry as a tuple: index, type, detail, multi, tag, source and destination (bytes,
  // then decoded from the code page of names), reachable, hidden_by, ((offset, length) per
  // variant), the safe path or None, the refusal or None.
  py::list Entries(const yat_name_options& names) const {
    py::list out;
    // An unknown code page is refused before the first entry.
    Decode(py::bytes(), names);
    yat_entry e;
    e.size = sizeof e;
    // One buffer for the safe paths of all entries; each is copied into a Python string before the
    // next overwrites it.
    std::vector<char> path(4097);
    const uint32_t count = yat_entry_count(Open());
    for (uint32_t i = 0; i < count; ++i) {
      yat_get_entry(package_, i, &e);
      // Stays -1 in the tuple unless the library names a hiding entry.
      int64_t hidden_by = -1;
      const bool reachable = yat_entry_reachable(package_, i, &hidden_by) == 1;
      py::tuple variants(e.variant_count);
      for (uint32_t v = 0; v < e.variant_count; ++v) {
        uint64_t offset = 0, length = 0;
        yat_entry_variant(package_, i, v, &offset, &length);
        variants[v] = py::make_tuple(offset, length);
      }
      yat_error error;
      py::object safe = py::none(), refusal = py::none();
      // A refused path does not end the listing: the entry is kept with the reason in place of the
      // path, so exactly one of safe and refusal is None.
      if (yat_entry_safe_path(package_, i, &names, path.data(), path.size(), &error) == YAT_OK)
        safe = py::str(path.data());
      else
        refusal = py::str(error.reason);
      out.append(py::make_tuple(i, e.type, e.detail, e.multi, py::str(e.type_tag), Bytes(e.source),
                                Bytes(e.destination), DecodeIn(package_, names, e.source),
                                DecodeIn(package_, names, e.destination), reachable, hidden_by,
                                variants, safe, refusal));
    }
    return out;
  }

  py::bytes Read(uint32_t index, uint32_t variant, uint64_t offset, int64_t size) const {
    uint64_t length = 0;
    // Only the length is wanted here, so null is passed for the offset.
    if (yat_entry_variant(Open(), index, variant, nullptr, &length) != YAT_OK)
      throw py::index_error("no such entry or variant");
    // Clips the request to what the variant holds. With length 100 and offset 90, left is 10: a
    // size of 20 or of -1 gives 10, a size of 4 gives 4. An offset of 150 gives 0 and empty bytes,
    // where a plain subtraction would wrap around.
    const uint64_t left = offset < length ? length - offset : 0;
    const uint64_t want = size < 0 || (uint64_t)size > left ? left : (uint64_t)size;
    // Allocated without contents, so that the library writes straight into the result with no
    // copy. This can be done without the GIL because no other code has seen the object yet.
    PyObject* bytes = PyBytes_FromStringAndSize(nullptr, (Py_ssize_t)want);
    if (bytes == nullptr) throw py::error_already_set();
    // Takes over the new reference, so the object is released if Raise throws below.
    py::bytes result = py::reinterpret_steal<py::bytes>(bytes);
    uint64_t got = 0;
    yat_error error;
    yat_status status;
    {
      py::gil_scoped_release free;
      status =
          yat_read(package_, index, variant, offset, PyBytes_AS_STRING(bytes), want, &got, &error);
    }
    if (status != YAT_OK) Raise(error);
    if (got != want) _PyBytes_Resize(&bytes, (Py_ssize_t)got);
    return result;
  }

  uint64_t ReadInto(uint32_t index, uint32_t variant, uint64_t offset, py::buffer buffer) const {
    // Asks for a writable buffer, so a read-only object such as bytes is refused. info holds the
    // view until the method returns, which keeps a bytearray from being resized while the library
    // writes without the GIL.
    py::buffer_info info = buffer.request(true);
    uint64_t got = 0;
    yat_error error;
    yat_status status;
    {
      py::gil_scoped_release free;
      status = yat_read(Open(), index, variant, offset, info.ptr,
                        (uint64_t)info.size * (uint64_t)info.itemsize, &got, &error);
    }
    if (status != YAT_OK) Raise(error);
    return got;
  }

  // (status, reason, findings as (kind, entry, other, text), counts).
  py::tuple Test() const {
    // Findings arrive while the GIL is released, so they are gathered in C++ types, with the text
    // copied, and become Python objects only after the run.
    struct Found {
      std::vector<std::tuple<int, uint32_t, int64_t, std::string>> items;
    } found;
    yat_test_result result;
    result.size = sizeof result;
    yat_error error;
    yat_status status;
    {
      py::gil_scoped_release free;
      status = yat_test(
          Open(),
          [](void* context, yat_test_finding kind, uint32_t entry, int64_t other,
             const char* text) {
            static_cast<Found*>(context)->items.emplace_back((int)kind, entry, other, text);
          },
          &found, &result, &error);
    }
    // A package found not whole is an answer of the test and not a failure of it: it is returned
    // with its findings, while other errors are raised.
    if (status != YAT_OK && status != YAT_ERROR_NOT_WHOLE) Raise(error);
    py::list findings;
    for (const auto& f : found.items)
      findings.append(
          py::make_tuple(std::get<0>(f), std::get<1>(f), std::get<2>(f), py::str(std::get<3>(f))));
    return py::make_tuple((int)status, py::str(status == YAT_OK ? "" : error.reason), findings,
                          result.bytes_read);
  }

  // (status, reason, the paths written, joined to folder as os.path.join joins them, and
  // (entry, reason) for each entry refused or naming no file). The paths are gathered in
  // one buffer and made into strings once, at the end: a run of many small files feels
  // every allocation and every turn of the GIL for each file.
  py::tuple Extract(const std::string& folder, uint32_t language, int existing, py::object entries,
                    uint64_t max_output, const yat_name_options& names, py::object progress) const {
    struct Run {
      // With "a.txt" and "b/c.txt" written, paths is "a.txtb/c.txt" and path_ends is 5, 12.
      std::string paths;             // each written path after folder, one after the other
      std::vector<size_t> path_ends; // where each ends in paths
      std::vector<std::pair<uint32_t, std::string>> failures;
      py::object progress;
      bool interrupted = false;
      std::chrono::steady_clock::time_point next_look; // at signals
    } run;
    run.progress = progress;
    std::string prefix = folder;
    // A folder that is empty or already ends in a slash gets none added.
    if (!prefix.empty() && prefix.back() != '/') prefix.push_back('/');
    std::vector<uint32_t> chosen;
    yat_extract_options options;
    // Defaults first, then the caller's choices over them; entries stays at its default when the
    // caller passes None.
    yat_extract_defaults(&options);
    options.language = language;
    options.existing = (yat_existing)existing;
    options.max_output = max_output;
    options.names = names;
    if (!entries.is_none()) {
      // The vector is filled before its data pointer is taken, since growing may move it, and it
      // must live until yat_extract returns.
      for (py::handle h : entries) chosen.push_back(h.cast<uint32_t>());
      options.entries = chosen.data();
      options.entry_count = (uint32_t)chosen.size();
      // An empty vector may give a null pointer, which could pass for no choice at all. This array
      // gives a non-null pointer with a count of 0; it is static because it is used after this
      // block ends.
      static const uint32_t kNone[1] = {0};
      if (chosen.empty()) options.entries = kNone;
    }
    options.context = &run;
    options.result = [](void* context, const yat_entry_result* r) {
      // Runs without the GIL and so touches only the C++ members of Run. Entries with any other
      // outcome appear in neither list.
      Run* run = static_cast<Run*>(context);
      if (r->outcome == YAT_OUTCOME_WRITTEN && r->path != nullptr) {
        run->paths.append(r->path);
        run->path_ends.push_back(run->paths.size());
      } else if (r->outcome == YAT_OUTCOME_REFUSED || r->outcome == YAT_OUTCOME_NO_NAME) {
        run->failures.emplace_back(r->entry, r->reason != nullptr ? r->reason : "");
      }
    };
    if (!progress.is_none())
      options.progress = [](void* context, uint64_t done, uint64_t total, uint64_t bytes) {
        Run* run = static_cast<Run*>(context);
        py::gil_scoped_acquire gil;
        try {
          run->progress(done, total, bytes);
        } catch (py::error_already_set& e) {
          // An exception must not travel through the library. It is put back as the thread's
          // pending Python error, the flag makes cancel stop the run, and Extract throws it again
          // after the library has returned. The pending error belongs to a thread, so this relies
          // on the callback running on the thread that called Extract.
          e.restore();
          run->interrupted = true;
        }
      };
    // A signal (Ctrl-C) stops the run before a next file: Python's handler only notes it,
    // and the note is looked at every few milliseconds, not with the GIL before each file.
    options.cancel = [](void* context) -> int {
      Run* run = static_cast<Run*>(context);
      // Tested before the clock, so a failed progress call stops the run at the next question and
      // not up to 5 ms later.
      if (run->interrupted) return 1;
      const auto now = std::chrono::steady_clock::now();
      // next_look starts at the clock's epoch, so the first call looks at once. After a look at 0
      // ms, calls at 2 and 4 ms return here without the GIL; one at 6 ms looks again and sets the
      // next look to 11 ms.
      if (now < run->next_look) return 0;
      run->next_look = now + std::chrono::milliseconds(5);
      py::gil_scoped_acquire gil;
      // Runs the pending signal handlers. When one raises, as Ctrl-C does by default, its
      // exception stays pending for the throw after the run.
      if (PyErr_CheckSignals() != 0) run->interrupted = true;
      return run->interrupted ? 1 : 0;
    };
    yat_error error;
    yat_status status;
    {
      py::gil_scoped_release free;
      status = yat_extract(Open(), folder.c_str(), &options, &error);
    }
    // Comes before the status check: whatever status a stopped run returns, the caller should get
    // the Python exception that stopped it. The exception object picks up the pending error, for
    // which the GIL is held again here.
    if (run.interrupted) throw py::error_already_set();
    // YAT_ERROR_EXTRACT is returned, not raised, so that the caller still gets the lists of what
    // was written and what was refused.
    if (status != YAT_OK && status != YAT_ERROR_EXTRACT) Raise(error);
    py::list written(run.path_ends.size());
    std::string path = prefix;
    size_t start = 0;
    for (size_t i = 0; i < run.path_ends.size(); ++i) {
      // Keeps the prefix and replaces only what follows it, reusing one string. For folder "out"
      // and the ends 5 and 12, the pieces 0 to 5 and 5 to 12 give "out/a.txt" and "out/b/c.txt".
      path.replace(prefix.size(), std::string::npos, run.paths, start, run.path_ends[i] - start);
      start = run.path_ends[i];
      written[i] = py::str(path);
    }
    py::list failures;
    for (const auto& f : run.failures) failures.append(py::make_tuple(f.first, py::str(f.second)));
    return py::make_tuple((int)status, py::str(status == YAT_OK ? "" : error.reason), written,
                          failures);
  }

private:
  // The check for a closed package, which Python sees as a ValueError. Throwing it needs no GIL,
  // so ReadInto, Test and Extract can call it with the GIL released.
  yat_package* Open() const {
    if (package_ == nullptr) throw py::value_error("I/O operation on a closed package");
    return package_;
  }
  yat_package* package_;
  py::object keep_;
};

// charset: as yat's --charset takes it; empty for windows-1252. It lives as long as the
// call that uses the options.
yat_name_options Names(bool keep_drive, const std::string& install_drive, bool flat, bool raw,
                       const std::string& charset = std::string()) {
  // Filled by position, so the order must match the struct's declaration. charset is borrowed, not
  // copied; an empty one becomes null.
  yat_name_options names = {sizeof(yat_name_options),
                            keep_drive,
                            0,
                            flat,
                            raw,
                            charset.empty() ? nullptr : charset.c_str()};
  // Only the first character counts: "D:" gives 'D'. An empty string leaves the 0 set above.
  if (!install_drive.empty()) names.install_drive = install_drive[0];
  return names;
}

} // namespace

PYBIND11_MODULE(_yatfile, m) {
  m.doc() = "libyat for yatfile: use the yatfile module.";
  // Static, so that the translator, a lambda without captures, can still reach the type when an
  // exception arrives later.
  static py::exception<LibraryError> error_type(m, "LibraryError");
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const LibraryError& e) {
      // A tuple as the value becomes the arguments of the exception, so Python reads status,
      // system_error and reason from its args. An exception of another type leaves this translator
      // and is offered to the others.
      py::object args = py::make_tuple(e.status, e.system_error, e.reason);
      PyErr_SetObject(error_type.ptr(), args.ptr());
    }
  });
  m.def("detect", [](py::bytes head) {
    const std::string s = head;
    return yat_detect(s.data(), s.size()) == 1;
  });
  m.def("detect_path", [](const std::string& path) {
    // path is already a C++ string, so no Python object is touched while the GIL is away. The
    // library's number is passed on as it is, not reduced to a bool as in detect.
    py::gil_scoped_release free;
    return yat_detect_path(path.c_str());
  });
  m.def("language_name", [](uint16_t code) -> py::object {
    const char* name = yat_language_name(code);
    return name != nullptr ? py::object(py::str(name)) : py::none();
  });
  m.def("library_version", [] { return std::string(yat_version()); });
  // No constructor is bound, so Python gets a Package only from the four static functions. They
  // return a pointer made with new, and take_ownership has Python delete it, which closes the
  // package if close was not called.
  py::class_<Package>(m, "Package")
      .def_static("from_path", &Package::FromPath, py::return_value_policy::take_ownership)
      .def_static("from_descriptor", &Package::FromDescriptor,
                  py::return_value_policy::take_ownership)
      .def_static("from_buffer", &Package::FromBuffer, py::return_value_policy::take_ownership)
      .def_static("from_file", &Package::FromFile, py::return_value_policy::take_ownership)
      .def("close", &Package::Close)
      .def("header", &Package::Header)
      .def("languages", &Package::Languages)
      .def("component_names", &Package::ComponentNames)
      .def("requisites", &Package::Requisites)
      .def(
          "entries",
          [](const Package& p, bool keep_drive, const std::string& install_drive, bool flat,
             bool raw, const std::string& charset) {
            return p.Entries(Names(keep_drive, install_drive, flat, raw, charset));
          },
          py::arg("keep_drive") = false, py::arg("install_drive") = "", py::arg("flat") = false,
          py::arg("raw_names") = false, py::arg("charset") = "")
      .def(
          "decode",
          [](const Package& p, py::bytes raw, const std::string& charset) {
            // Only the charset is the caller's here; the options that shape paths stay off.
            return p.Decode(raw, Names(false, "", false, false, charset));
          },
          py::arg("raw"), py::arg("charset") = "")
      .def("read", &Package::Read)
      .def("readinto", &Package::ReadInto)
      .def("test", &Package::Test)
      .def(
          "extract",
          [](const Package& p, const std::string& folder, uint32_t language, int existing,
             py::object entries, uint64_t max_output, bool keep_drive,
             const std::string& install_drive, bool flat, py::object progress,
             const std::string& charset) {
            // Raw names are a choice for listing only: extraction passes false and offers no
            // argument for it.
            return p.Extract(folder, language, existing, entries, max_output,
                             Names(keep_drive, install_drive, flat, false, charset), progress);
          },
          py::arg("folder"), py::arg("language") = 0, py::arg("existing") = 0,
          py::arg("entries") = py::none(), py::arg("max_output") = 0, py::arg("keep_drive") = false,
          py::arg("install_drive") = "", py::arg("flat") = false, py::arg("progress") = py::none(),
          py::arg("charset") = "");
}
