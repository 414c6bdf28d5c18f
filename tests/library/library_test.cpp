// libyat through its C interface alone: opening from every kind of source, what a
// package holds, reads at any position from many threads, the test, and extraction
// through yat extract's writer with its outcomes, progress and cancel.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "library/libyat.h"
#include "tests/builder/package_builder.h"
#include "tests/support/files.h"

namespace {

using builder::Build;
using builder::Description;
using builder::MakeFile;

// The package most tests share. Entry 0 has one variant for each language, entry 1 a single
// variant for both, and entry 2 a name that extraction refuses for its second colon. Counts,
// indexes and message texts in the tests below depend on this order, so a change here reaches many
// of them.
Description TwoLanguages() {
  Description d;
  d.languages = {1, 2};
  d.components = {"Demo", "Démo"};
  d.files.push_back(MakeFile("!:\\system\\apps\\demo\\demo.app", {"APP-EN", "APP-FR"}, 1));
  d.files.push_back(MakeFile("!:\\system\\apps\\demo\\readme.txt", {"hello"}, 0, 1, 0));
  d.files.push_back(MakeFile("c:\\docs\\a:b.txt", {"refused"}));
  builder::Requisite r;
  // A mark that is not zero, so that reading the fixed part back shows the builder's bytes and not
  // an empty buffer.
  r.fixed[0] = 0x7A;
  r.names = {"Runtime", "Exécution"};
  d.requisites.push_back(r);
  return d;
}

// Owns one handle and closes it at the end of the scope, also when an ASSERT leaves the test
// early. After an open that failed, the handle is still null and goes to yat_close as null.
struct Opened {
  yat_package* package = nullptr;
  ~Opened() { yat_close(package); }
};

// Opens the same bytes by path, descriptor, memory and callback, then asks all four handles the
// same questions, so a source that behaves differently shows in the loop at the end.
TEST(Library, OpensFromEverySourceAlike) {
  const std::vector<unsigned char> bytes = Build(TwoLanguages());
  support::TempDir dir;
  dir.Write("p.yat", bytes);
  yat_error error;
  Opened from_path, from_descriptor, from_memory, from_reader;
  ASSERT_EQ(yat_open_path(dir.Path("p.yat").c_str(), &from_path.package, &error), YAT_OK)
      << error.reason;
  const int fd = open(dir.Path("p.yat").c_str(), O_RDONLY);
  ASSERT_EQ(yat_open_descriptor(fd, &from_descriptor.package, &error), YAT_OK) << error.reason;
  close(fd); // the package holds its own
  ASSERT_EQ(yat_open_memory(bytes.data(), bytes.size(), &from_memory.package, &error), YAT_OK);
  // The lambda captures nothing, which lets it pass as a plain C function pointer; the bytes come
  // through the context instead. It follows the reader's contract: 0 at or past the end, otherwise
  // the number of bytes copied, which may be less than asked.
  auto read_at = [](void* context, uint64_t offset, void* buffer, uint64_t size) -> int64_t {
    const auto* b = static_cast<const std::vector<unsigned char>*>(context);
    // This must come before the subtraction below, which is unsigned and would wrap for an offset
    // past the end.
    if (offset >= b->size()) return 0;
    const uint64_t n = std::min<uint64_t>(size, b->size() - offset);
    memcpy(buffer, b->data() + offset, n);
    return (int64_t)n;
  };
  // The context is a pointer to non-const void, hence the const_cast; the callback casts it back
  // to const and only reads.
  ASSERT_EQ(yat_open_reader(read_at, nullptr, const_cast<std::vector<unsigned char>*>(&bytes),
                            bytes.size(), &from_reader.package, &error),
            YAT_OK);
  for (yat_package* p :
       {from_path.package, from_descriptor.package, from_memory.package, from_reader.package}) {
    ASSERT_EQ(yat_entry_count(p), 3u);
    char data[16] = {};
    uint64_t got = 0;
    // Entry 0, variant 1, from offset 0. The buffer takes 16 bytes and the data has 6, so a read
    // that runs into the end succeeds and reports 6 in got.
    ASSERT_EQ(yat_read(p, 0, 1, 0, data, sizeof data, &got, &error), YAT_OK);
    EXPECT_EQ(std::string(data, got), "APP-FR");
  }
}

TEST(Library, SaysWhatThePackageHolds) {
  const std::vector<unsigned char> bytes = Build(TwoLanguages());
  Opened o;
  ASSERT_EQ(yat_open_memory(bytes.data(), bytes.size(), &o.package, nullptr), YAT_OK);
  yat_header header;
  // The caller states the size of its struct before the call; a size the library does not know is
  // refused, as a later test checks with 4.
  header.size = sizeof header;
  ASSERT_EQ(yat_get_header(o.package, &header), YAT_OK);
  EXPECT_EQ(header.first_uid, 0x1000006Du);
  EXPECT_EQ(header.file_count, 3);
  EXPECT_EQ(header.package_size, bytes.size());
  ASSERT_EQ(yat_language_count(o.package), 2u);
  // The index 1 gives the code 2. The name on the next line is looked up by that code, not by the
  // index, and an unknown code gives null.
  EXPECT_EQ(yat_language_code(o.package, 1), 2);
  EXPECT_STREQ(yat_language_name(2), "French");
  EXPECT_EQ(yat_language_name(9999), nullptr);
  // The string is built from the pointer alone, so this relies on a zero byte after the name. The
  // destination further down is built with its length instead.
  EXPECT_EQ(std::string(yat_component_name(o.package, 1).bytes), "Démo");
  ASSERT_EQ(yat_requisite_count(o.package), 1u);
  unsigned char fixed[12];
  ASSERT_EQ(yat_requisite_fixed(o.package, 0, fixed), YAT_OK);
  EXPECT_EQ(fixed[0], 0x7A);
  EXPECT_EQ(std::string(yat_requisite_name(o.package, 0, 0).bytes), "Runtime");

  yat_entry e;
  e.size = sizeof e;
  ASSERT_EQ(yat_get_entry(o.package, 1, &e), YAT_OK);
  EXPECT_STREQ(e.type_tag, "FT:TC");
  EXPECT_EQ(std::string(e.destination.bytes, e.destination.length),
            "!:\\system\\apps\\demo\\readme.txt");
  EXPECT_EQ(e.variant_count, 1u);
  // Starts at a value that is not an answer, so the -1 below shows that the call wrote it: nothing
  // hides this entry.
  int64_t hidden_by = 7;
  EXPECT_EQ(yat_entry_reachable(o.package, 1, &hidden_by), 1);
  EXPECT_EQ(hidden_by, -1);
  uint64_t offset = 0, length = 0;
  // The offset counts from the start of the package, not of the entry, which is why it can index
  // the package bytes directly two lines down.
  ASSERT_EQ(yat_entry_variant(o.package, 1, 0, &offset, &length), YAT_OK);
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + offset, 5), "hello");
  // Language index 1 picks variant 1 of entry 0, which has two. Entry 1 has only one variant, so
  // the same language gets variant 0.
  EXPECT_EQ(yat_variant_for_language(o.package, 0, 1), 1u);
  EXPECT_EQ(yat_variant_for_language(o.package, 1, 1), 0u);
  // Three entries make 2 the last index, so 3 is the first one refused.
  EXPECT_EQ(yat_get_entry(o.package, 3, &e), YAT_ERROR_ARGUMENT);

  char path[4097];
  yat_error error;
  // Null options mean the defaults: the drive is dropped and the backslashes become slashes.
  ASSERT_EQ(yat_entry_safe_path(o.package, 0, nullptr, path, sizeof path, &error), YAT_OK);
  EXPECT_STREQ(path, "system/apps/demo/demo.app");
  // With these options the drive is kept as a leading folder, and the letter e stands in for the !
  // of the name.
  yat_name_options names = {sizeof names, 1, 'e', 0, 0, nullptr};
  ASSERT_EQ(yat_entry_safe_path(o.package, 0, &names, path, sizeof path, &error), YAT_OK);
  EXPECT_STREQ(path, "e/system/apps/demo/demo.app");
  // The colon after the drive letter in c:\docs\a:b.txt is accepted; the one inside a:b.txt is
  // what gets the name refused.
  EXPECT_EQ(yat_entry_safe_path(o.package, 2, nullptr, path, sizeof path, &error),
            YAT_ERROR_NAME_REFUSED);
  EXPECT_STREQ(error.reason, "the name has one of / : < > \" | ? * in a component");
}

TEST(Library, TheSafePathInTheCodePageAsked) {
  Description d;
  // Six bytes above 0x7F that are letters in both code pages, so neither reading fails and only
  // the result tells them apart. The first, 0xCF, is U+041F in windows-1251 and U+00CF in
  // windows-1252, which is D0 9F or C3 8F in UTF-8.
  d.files.push_back(MakeFile("c:\\\xcf\xf0\xe8\xe2\xe5\xf2.txt", {"hi"})); // windows-1251
  const std::vector<unsigned char> bytes = Build(d);
  Opened o;
  ASSERT_EQ(yat_open_memory(bytes.data(), bytes.size(), &o.package, nullptr), YAT_OK);
  char path[4097];
  yat_error error;
  yat_name_options names = {sizeof names, 0, 0, 0, 0, "windows-1251"};
  ASSERT_EQ(yat_entry_safe_path(o.package, 0, &names, path, sizeof path, &error), YAT_OK);
  EXPECT_STREQ(path, "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82.txt");
  // The same entry without options: windows-1252 is the code page taken when none is named.
  ASSERT_EQ(yat_entry_safe_path(o.package, 0, nullptr, path, sizeof path, &error), YAT_OK);
  EXPECT_STREQ(path, "\xc3\x8f\xc3\xb0\xc3\xa8\xc3\xa2\xc3\xa5\xc3\xb2.txt"); // windows-1252
  // The names themselves, as yat list --charset shows them.
  yat_entry entry;
  entry.size = sizeof entry;
  ASSERT_EQ(yat_get_entry(o.package, 0, &entry), YAT_OK);
  uint64_t written = 0;
  // Decoding changes the characters only. The drive and the backslash stay, where the path calls
  // above removed them.
  ASSERT_EQ(yat_decode_text(o.package, &names, entry.destination.bytes, entry.destination.length,
                            path, sizeof path, &written, &error),
            YAT_OK);
  EXPECT_STREQ(path, "c:\\\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82.txt");
  // The count leaves out the closing zero byte.
  EXPECT_EQ(written, strlen(path));
  // The name is 13 bytes, so the room offered is 39. The decoded text would need 19 and a zero,
  // yet the call refuses: it judges the room by the length of the input, not by what this text
  // comes to.
  EXPECT_EQ(yat_decode_text(o.package, &names, entry.destination.bytes, entry.destination.length,
                            path, 3 * entry.destination.length, &written, &error),
            YAT_ERROR_ARGUMENT);
  names.charset = "klingon";
  EXPECT_EQ(yat_entry_safe_path(o.package, 0, &names, path, sizeof path, &error),
            YAT_ERROR_ARGUMENT);
  EXPECT_NE(std::string(error.reason).find("klingon"), std::string::npos);
  // The options still ask for klingon, so even a plain letter a is refused: the code page is
  // checked whatever the text is.
  EXPECT_EQ(yat_decode_text(o.package, &names, "a", 1, path, sizeof path, nullptr, &error),
            YAT_ERROR_ARGUMENT);
}

// Each open here must fail and leave the handle null, which is why one Opened can serve them all:
// a handle that was set would be overwritten by the next call and never closed. The last check on
// the handle covers the whole row.
TEST(Library, RefusesABrokenPackageWithTheLoadersReason) {
  std::vector<unsigned char> bytes = Build(TwoLanguages());
  bytes.resize(100); // the file records are cut off
  Opened o;
  yat_error error;
  EXPECT_EQ(yat_open_memory(bytes.data(), bytes.size(), &o.package, &error), YAT_ERROR_BAD_PACKAGE);
  EXPECT_EQ(o.package, nullptr);
  EXPECT_NE(std::string(error.reason).find("past the end"), std::string::npos) << error.reason;
  EXPECT_EQ(yat_open_path("/nonexistent/p.yat", &o.package, &error), YAT_ERROR_OPEN);
  // The system's own error number comes with the status, so a caller can tell a file that does not
  // exist from one that cannot be used.
  EXPECT_EQ(error.system_error, ENOENT);
  EXPECT_EQ(yat_open_path("/dev/null", &o.package, &error), YAT_ERROR_OPEN);
  EXPECT_STREQ(error.reason, "the file cannot be read at positions: it is a character device");
  // What cannot be read at positions is said for what it is, a descriptor's too.
  support::TempDir dir;
  // Nobody opens this FIFO for writing. A plain blocking open for reading would wait for a writer,
  // so a library that did that would hang the test here instead of failing it.
  ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0666), 0);
  EXPECT_EQ(yat_open_path(dir.Path("fifo").c_str(), &o.package, &error), YAT_ERROR_OPEN);
  EXPECT_STREQ(error.reason, "the file cannot be read at positions: it is a FIFO");
  EXPECT_EQ(yat_open_path(dir.path().c_str(), &o.package, &error), YAT_ERROR_OPEN);
  EXPECT_STREQ(error.reason, "the file cannot be read at positions: it is a folder");
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_EQ(yat_open_descriptor(ends[0], &o.package, &error), YAT_ERROR_OPEN);
  EXPECT_STREQ(error.reason, "the descriptor cannot be read at positions: it is a FIFO");
  close(ends[0]);
  close(ends[1]);
  // The number is closed by now, and nothing since the close has opened a descriptor that could
  // take it over, so the system answers EBADF.
  EXPECT_EQ(yat_open_descriptor(ends[0], &o.package, &error), YAT_ERROR_OPEN);
  EXPECT_EQ(error.system_error, EBADF);
  EXPECT_EQ(o.package, nullptr);
  // Detection looks at the start alone: the 100 bytes that failed to open above are still
  // recognised as a package. With 67 bytes there is too little to tell, and the answer is no.
  EXPECT_EQ(yat_detect(bytes.data(), bytes.size()), 1);
  EXPECT_EQ(yat_detect(bytes.data(), 67), 0);
  // One changed byte near the start is enough for the answer to turn to no, though the length is
  // the same as in the call that said yes.
  bytes[24] = 1;
  EXPECT_EQ(yat_detect(bytes.data(), bytes.size()), 0);
  // Three answers are possible: 1 for a package, 0 for something else, and -1 when the path could
  // not be looked at. A caller that tests only for nonzero would take the failure for a package.
  EXPECT_EQ(yat_detect_path("/nonexistent/p.yat"), -1);
}

// A reader that fails, or says it delivered more than it was asked for, is a failed read.
int64_t Boasting(void*, uint64_t, void*, uint64_t size) { return (int64_t)size + 1; }
int64_t Failing(void*, uint64_t, void*, uint64_t) { return -1; }

TEST(Library, AReaderThatFailsIsAFailedRead) {
  yat_package* p = nullptr;
  yat_error error;
  // Neither reader touches its context or its buffer, so null will do for the context, and 4096 is
  // merely a size claimed so that the opening has something to read.
  for (yat_read_at_fn reader : {Boasting, Failing}) {
    // A failed read during opening is reported as a bad package; YAT_ERROR_READ is what a read of
    // an entry's data gives later on. The reason text tells the read failure apart.
    EXPECT_EQ(yat_open_reader(reader, nullptr, nullptr, 4096, &p, &error), YAT_ERROR_BAD_PACKAGE);
    EXPECT_EQ(p, nullptr);
    EXPECT_NE(std::string(error.reason).find("read"), std::string::npos) << error.reason;
  }
}

// Eight threads share one handle without a lock of their own and compare each piece they read with
// the text it was built from.
TEST(Library, ReadsInPiecesFromManyThreads) {
  Description d;
  std::string big(300000, 'x');
  // The letters repeat every 26 bytes, so a piece fetched from a wrong position differs unless it
  // is off by a multiple of 26.
  for (size_t i = 0; i < big.size(); ++i) big[i] = (char)('a' + i % 26);
  d.files.push_back(MakeFile("c:\\big.bin", {big}));
  const std::vector<unsigned char> bytes = Build(d);
  support::TempDir dir;
  dir.Write("p.yat", bytes);
  Opened o;
  ASSERT_EQ(yat_open_path(dir.Path("p.yat").c_str(), &o.package, nullptr), YAT_OK);
  std::vector<std::thread> threads;
  // Each thread counts in a slot of its own, so the counters need no lock; they are read only
  // after the joins.
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      char piece[997];
      // Starts lie 131 apart, from 0 to 917, all within one piece of 997 bytes, so the threads
      // read overlapping ranges. Each then moves 2991 bytes on.
      for (uint64_t at = (uint64_t)t * 131; at < big.size(); at += sizeof piece * 3) {
        uint64_t got = 0;
        // Near the end both sides shorten alike. Thread 0 makes its last read at 299100, where 900
        // bytes are left: got is 900, and substr stops there too.
        if (yat_read(o.package, 0, 0, at, piece, sizeof piece, &got, nullptr) != YAT_OK ||
            std::string(piece, got) != big.substr(at, sizeof piece))
          ++wrong[t];
      }
    });
  for (auto& t : threads) t.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0);
  uint64_t got = 1;
  char c;
  // Reading exactly at the end is no error but a read of nothing. The 1 put into got beforehand
  // shows that the call set it to 0.
  EXPECT_EQ(yat_read(o.package, 0, 0, big.size(), &c, 1, &got, nullptr), YAT_OK);
  EXPECT_EQ(got, 0u);
  // The entry has a single variant, so variant 1 is out of range even at a valid offset.
  EXPECT_EQ(yat_read(o.package, 0, 1, 0, &c, 1, &got, nullptr), YAT_ERROR_ARGUMENT);
}

// Goes through the entries in order with a walk and holds each one against what the calls by index
// say of it, once for each language.
TEST(Library, WalksTheEntriesAsTheModelHoldsThem) {
  Description d = TwoLanguages();
  // A name longer than the walk's window, and a name with a zero byte inside.
  d.files.push_back(MakeFile("c:\\" + std::string(200000, 'n'), {"long"}));
  // The explicit length of 10 carries the zero byte and the three letters behind it; without it
  // the string would end at cut.
  d.files.push_back(MakeFile(std::string("c:\\cut\0off", 10), {"z"}));
  const std::vector<unsigned char> bytes = Build(d);
  Opened o;
  ASSERT_EQ(yat_open_memory(bytes.data(), bytes.size(), &o.package, nullptr), YAT_OK);
  for (uint32_t language = 0; language < 2; ++language) {
    yat_walk* walk = nullptr;
    ASSERT_EQ(yat_walk_start(o.package, language, &walk, nullptr), YAT_OK);
    yat_walked w;
    w.size = sizeof w;
    yat_entry e;
    e.size = sizeof e;
    uint32_t count = 0;
    // The comparison with 1 matters: the walk gives 1 for an entry, 0 at the end and -1 on a
    // failure, and -1 as a bare condition would keep the loop running.
    while (yat_walk_next(walk, &w) == 1) {
      ASSERT_EQ(yat_get_entry(o.package, count, &e), YAT_OK);
      EXPECT_EQ(w.index, count);
      EXPECT_EQ(std::string(w.destination.bytes, w.destination.length),
                std::string(e.destination.bytes, e.destination.length));
      EXPECT_STREQ(w.type_tag, e.type_tag);
      // The expected length comes from the variant that the language picks, so entry 0 is checked
      // against another variant in each round. The offset is not wanted here and is passed as
      // null.
      uint64_t length = 0;
      yat_entry_variant(o.package, count, yat_variant_for_language(o.package, count, language),
                        nullptr, &length);
      EXPECT_EQ(w.length, length);
      ++count;
    }
    // Three shared entries and the two added above. Without this count a walk that stopped early
    // would pass, since the loop checks only what it is given.
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(yat_walk_next(walk, &w), 0);
    yat_walk_end(walk);
  }
  yat_walk* walk = nullptr;
  // The language is an index, and with two languages 2 is the first out of range. No walk is made,
  // so there is none to end.
  EXPECT_EQ(yat_walk_start(o.package, 2, &walk, nullptr), YAT_ERROR_ARGUMENT);
  EXPECT_EQ(walk, nullptr);
}

TEST(Library, WalksEveryTypeAndDetailAsTheEntriesShowThem) {
  struct Case {
    uint32_t type, detail;
    const char* tag;
  };
  const Case cases[] = {{0, 0, "FF"}, {1, 0, "FT:TC"}, {1, 1, "FT:TS"}, {1, 7, "FT:TA"},
                        {2, 1, "FC"}, {3, 0, "FR:RI"}, {3, 1, "FR:RR"}, {3, 2, "FR:RB"},
                        {4, 9, "FN"}, {5, 0, "??"},    {9, 1, "??"},    {0xFFFFFFFF, 2, "??"}};
  Description d;
  for (const Case& c : cases)
    d.files.push_back(
        MakeFile("c:\\t" + std::to_string(d.files.size()), {"x"}, 0, c.type, c.detail));
  // Comes after all the table's rows, so it has no row of its own and the loop below compares it
  // only with what yat_get_entry says.
  d.files.push_back(MakeFile("", {"unnamed"}));
  const std::vector<unsigned char> bytes = Build(d);
  Opened o;
  ASSERT_EQ(yat_open_memory(bytes.data(), bytes.size(), &o.package, nullptr), YAT_OK);
  yat_walk* walk = nullptr;
  ASSERT_EQ(yat_walk_start(o.package, 0, &walk, nullptr), YAT_OK);
  yat_walked w;
  w.size = sizeof w;
  yat_entry e;
  e.size = sizeof e;
  for (uint32_t i = 0; i < d.files.size(); ++i) {
    ASSERT_EQ(yat_walk_next(walk, &w), 1);
    ASSERT_EQ(yat_get_entry(o.package, i, &e), YAT_OK);
    if (i < sizeof cases / sizeof cases[0]) {
      EXPECT_STREQ(w.type_tag, cases[i].tag) << i;
      EXPECT_EQ(w.type, cases[i].type);
      EXPECT_EQ(w.detail, cases[i].detail);
    }
    EXPECT_STREQ(w.type_tag, e.type_tag) << i;
    EXPECT_EQ(w.multi, e.multi);
    EXPECT_EQ(std::string(w.destination.bytes, w.destination.length),
              std::string(e.destination.bytes, e.destination.length));
  }
  // After the loop, w still holds the last entry walked, the one without a name: an empty
  // destination is given like any other and does not end the walk.
  EXPECT_EQ(w.destination.length, 0u);
  EXPECT_EQ(yat_walk_next(walk, &w), 0);
  yat_walk_end(walk);
}

struct Findings {
  std::vector<std::string> lines;
};
// Turns each finding into one line of kind, entry, other entry and text, so a test can compare
// whole findings at once. An other of -1 means that no second entry is involved.
void Note(void* context, yat_test_finding kind, uint32_t entry, int64_t other, const char* text) {
  static_cast<Findings*>(context)->lines.push_back(std::to_string(kind) + " " +
                                                   std::to_string(entry) + " " +
                                                   std::to_string(other) + " " + text);
}

TEST(Library, TestsBoundsOverlapsAndNames) {
  // Filled by Build with the places of the records and the data, which the patch below needs to
  // find the fields it changes.
  builder::Layout layout;
  Description d = TwoLanguages();
  d.files.push_back(MakeFile("c:\\past.bin", {"0123456789"}));
  std::vector<unsigned char> bytes = Build(d, &layout);
  Opened whole;
  ASSERT_EQ(yat_open_memory(bytes.data(), bytes.size(), &whole.package, nullptr), YAT_OK);
  Findings f;
  yat_test_result result;
  result.size = sizeof result;
  // A refused name is noted and counted but does not make the package broken, so the status is
  // still YAT_OK.
  EXPECT_EQ(yat_test(whole.package, Note, &f, &result, nullptr), YAT_OK);
  EXPECT_EQ(result.names_refused, 1u);
  ASSERT_EQ(f.lines.size(), 1u);
  EXPECT_EQ(f.lines[0], "4 2 -1 not extracted by yat extract: the name has one of / : < > \" | ? * "
                        "in a component");
  // The last entry's data moved onto the first's and past the end.
  builder::PutU32(bytes, layout.file_records[3] + 28 + 4, layout.data[0][0]);
  // The length becomes the size of the whole file. As the start now lies at the first entry's
  // data, above 0, the range must run past the end by just that much. From here on only the second
  // handle is used.
  builder::PutU32(bytes, layout.file_records[3] + 28, (uint32_t)bytes.size());
  Opened broken;
  // Opening succeeds with data that runs past the end; that range is judged by yat_test, not by
  // the open.
  ASSERT_EQ(yat_open_memory(bytes.data(), bytes.size(), &broken.package, nullptr), YAT_OK);
  f.lines.clear();
  yat_error error;
  EXPECT_EQ(yat_test(broken.package, Note, &f, &result, &error), YAT_ERROR_NOT_WHOLE);
  EXPECT_EQ(result.past_end, 1u);
  // Entry 0 has two variants, yet the count is 3 and not 4: overlaps are counted by entry, not by
  // piece of data.
  EXPECT_EQ(result.overlaps, 3u); // it covers the data of every other entry
  EXPECT_STREQ(error.reason, "1 of the data past the end of the file, 0 unreadable");
}

// A source whose reads fail from a position on, as a disk with a bad stretch: the test
// says which data cannot be read, a read says where it failed; and a path that meets
// another entry's as a file and a folder is noted.
struct BadStretch {
  std::vector<unsigned char> bytes;
  // The first position that cannot be read. It must not lie beyond the bytes, since the reader
  // checks no other limit; the test asserts this before using it.
  uint64_t bad_from;
};
// A read that begins before the bad stretch and reaches into it returns the bytes up to it, and
// only a read starting at or after it fails. That makes the first failing position exact, so the
// messages can be checked to the byte.
int64_t ReadUpTo(void* context, uint64_t offset, void* buffer, uint64_t size) {
  const BadStretch* f = static_cast<const BadStretch*>(context);
  if (offset >= f->bad_from) return -1;
  const uint64_t n = std::min<uint64_t>(size, f->bad_from - offset);
  memcpy(buffer, f->bytes.data() + offset, n);
  return (int64_t)n;
}

// A source whose read at one position fails once, as a flaky device's would.
struct FailingOnce {
  std::vector<unsigned char> bytes;
  uint64_t at;
  // Also the switch: while it is true the source reads normally, and setting it to false arms one
  // failure.
  bool failed;
};
int64_t ReadFailingOnce(void* context, uint64_t offset, void* buffer, uint64_t size) {
  FailingOnce* f = static_cast<FailingOnce*>(context);
  // Only a read that starts exactly at this position fails; one that starts earlier and covers it
  // goes through.
  if (offset == f->at && !f->failed) {
    f->failed = true;
    return -1;
  }
  if (offset >= f->bytes.size()) return 0;
  const uint64_t n = std::min<uint64_t>(size, f->bytes.size() - offset);
  memcpy(buffer, f->bytes.data() + offset, n);
  return (int64_t)n;
}

TEST(Library, AWalkStopsAtADestinationItCannotRead) {
  Description d;
  d.files = {MakeFile("c:\\first.txt", {"1"}), MakeFile("c:\\second.txt", {"2"})};
  FailingOnce f;
  f.bytes = Build(d);
  const std::string first = "c:\\first.txt";
  // If the name were not found, search would give the end and the position would equal the size,
  // which the assertion below catches before the test could pass for nothing.
  f.at = (uint64_t)(std::search(f.bytes.begin(), f.bytes.end(), first.begin(), first.end()) -
                    f.bytes.begin());
  ASSERT_LT(f.at, f.bytes.size());
  f.failed = true; // not while opening
  Opened o;
  yat_error error;
  ASSERT_EQ(yat_open_reader(ReadFailingOnce, nullptr, &f, f.bytes.size(), &o.package, &error),
            YAT_OK)
      << error.reason;
  yat_walk* walk = nullptr;
  ASSERT_EQ(yat_walk_start(o.package, 0, &walk, nullptr), YAT_OK);
  yat_walked w;
  w.size = sizeof w;
  // Armed only after the walk has started, so the failure falls into the first step and not into
  // the opening.
  f.failed = false;
  EXPECT_EQ(yat_walk_next(walk, &w), -1);
  // The reader sets this when it fails, so it proves that the -1 came from the source and not from
  // some other refusal.
  EXPECT_TRUE(f.failed);
  // The failure stays, though the source would read again: no entry after it is given.
  EXPECT_EQ(yat_walk_next(walk, &w), -1);
  yat_walk_end(walk);
}

TEST(Library, TestsAndReadsSayWhereTheSourceFails) {
  Description d;
  // Two contents of 8 bytes, and two names that clash: the first needs d as a file, the second as
  // a folder.
  d.files = {MakeFile("c:\\d", {"DATA-ONE"}), MakeFile("c:\\d\\x.txt", {"DATA-TWO"})};
  BadStretch f;
  f.bytes = Build(d);
  const std::string data = "DATA-ONE";
  // The stretch begins at the first content. Opening still succeeds below, because it does not
  // need the entries' data.
  f.bad_from = (uint64_t)(std::search(f.bytes.begin(), f.bytes.end(), data.begin(), data.end()) -
                          f.bytes.begin());
  ASSERT_LT(f.bad_from, f.bytes.size());
  Opened o;
  yat_error error;
  ASSERT_EQ(yat_open_reader(ReadUpTo, nullptr, &f, f.bytes.size(), &o.package, &error), YAT_OK)
      << error.reason;
  Findings found;
  yat_test_result result;
  result.size = sizeof result;
  EXPECT_EQ(yat_test(o.package, Note, &found, &result, &error), YAT_ERROR_NOT_WHOLE);
  // The two contents lie side by side and fail as one stretch of 16 bytes, from bad_from to
  // bad_from + 15, so there is one finding and not two.
  EXPECT_EQ(result.unreadable, 1u);
  const std::string at = std::to_string(f.bad_from);
  // The numbers in front count entries from 0, the text of the clash counts from 1: entry 1 in the
  // words is the entry given as 0.
  EXPECT_EQ(found.lines,
            (std::vector<std::string>{
                "2 0 -1 reading the data failed at byte " + at + " (of bytes " + at + " to " +
                    std::to_string(f.bad_from + 15) + ")",
                "4 1 0 not extracted by yat extract: its path meets entry 1 as a file and a "
                "folder"}));
  char buffer[16];
  uint64_t got = 1;
  EXPECT_EQ(yat_read(o.package, 1, 0, 0, buffer, sizeof buffer, &got, &error), YAT_ERROR_READ);
  EXPECT_EQ(got, 0u);
  // The second content starts 8 bytes into the stretch. The position told is one in the package,
  // not one within the entry.
  EXPECT_EQ(error.reason, "reading its data failed at byte " + std::to_string(f.bad_from + 8));
  EXPECT_EQ(yat_read(o.package, 2, 0, 0, buffer, sizeof buffer, &got, &error), YAT_ERROR_ARGUMENT);
  EXPECT_STREQ(error.reason, "no entry 2");
  result.size = 4;
  EXPECT_EQ(yat_test(o.package, Note, &found, &result, &error), YAT_ERROR_ARGUMENT);
  EXPECT_STREQ(error.reason, "the result is of an unknown size");
}

// What the callbacks of one extraction gather. Result adds the lines and Cancel counts them, so
// the two must be given the same context.
struct Outcomes {
  std::vector<std::string> lines;
  uint64_t progress_calls = 0;
  // Cancel once this many entries have been told of, whatever their outcome; a negative number
  // never cancels.
  int cancel_after = -1;
};
// One line for each outcome: entry, outcome, path and reason, with a dash where the library gives
// null. The outcomes in the tests are 0 written, 1 skipped, 2 refused, 3 superseded and 4 no file
// named.
void Result(void* context, const yat_entry_result* r) {
  static_cast<Outcomes*>(context)->lines.push_back(
      std::to_string(r->entry) + " " + std::to_string(r->outcome) + " " +
      (r->path != nullptr ? r->path : "-") + " " + (r->reason != nullptr ? r->reason : "-"));
}
void Progress(void* context, uint64_t, uint64_t, uint64_t) {
  ++static_cast<Outcomes*>(context)->progress_calls;
}
int Cancel(void* context) {
  Outcomes* o = static_cast<Outcomes*>(context);
  return o->cancel_after >= 0 && (int)o->lines.size() >= o->cancel_after;
}

TEST(Library, ExtractsThroughYatExtractsWriter) {
  const std::vector<unsigned char> bytes = Build(TwoLanguages());
  Opened o;
  ASSERT_EQ(yat_open_memory(bytes.data(), bytes.size(), &o.package, nullptr), YAT_OK);
  support::TempDir dir;
  Outcomes out;
  yat_extract_options options;
  // Fills in every option first, the struct's size among them, so a test sets only what it is
  // about.
  yat_extract_defaults(&options);
  options.language = 1;
  options.result = Result;
  options.progress = Progress;
  options.cancel = Cancel;
  options.context = &out;
  yat_error error;
  // One refused entry is enough for this status, though the other two are written, as the tree
  // below shows.
  EXPECT_EQ(yat_extract(o.package, dir.Path("out").c_str(), &options, &error), YAT_ERROR_EXTRACT);
  EXPECT_EQ(support::Tree(dir.Path("out")),
            (std::vector<std::string>{"system/", "system/apps/", "system/apps/demo/",
                                      "system/apps/demo/demo.app=APP-FR",
                                      "system/apps/demo/readme.txt=hello"}));
  // The refusal of entry 2 comes first because names are judged before anything is written; the
  // written files follow in order.
  EXPECT_EQ(out.lines,
            (std::vector<std::string>{"2 2 - the name has one of / : < > \" | ? * in a component",
                                      "0 0 system/apps/demo/demo.app -",
                                      "1 0 system/apps/demo/readme.txt -"}));
  EXPECT_EQ(out.progress_calls, 2u);

  // Again: refused as yat extract refuses them, skipped, or replaced.
  out.lines.clear();
  options.entries = nullptr;
  // An index from 0: this asks for readme.txt alone.
  const uint32_t second[] = {1};
  options.entries = second;
  options.entry_count = 1;
  // With the default choice a file that already exists refuses the entry; with skipping, further
  // down, the same situation counts as success.
  EXPECT_EQ(yat_extract(o.package, dir.Path("out").c_str(), &options, &error), YAT_ERROR_EXTRACT);
  EXPECT_EQ(out.lines, (std::vector<std::string>{"1 2 - a file exists at its name (-o replaces "
                                                 "it, -n leaves it)"}));
  out.lines.clear();
  options.existing = YAT_EXISTING_SKIP;
  EXPECT_EQ(yat_extract(o.package, dir.Path("out").c_str(), &options, &error), YAT_OK);
  EXPECT_EQ(out.lines, (std::vector<std::string>{
                           "1 1 system/apps/demo/readme.txt a file stands at its name"}));
  // Other content than the package holds, so that finding hello afterwards proves the file was
  // replaced and not left alone.
  support::WriteFile(dir.Path("out/system/apps/demo/readme.txt"), std::string("old"));
  out.lines.clear();
  options.existing = YAT_EXISTING_OVERWRITE;
  EXPECT_EQ(yat_extract(o.package, dir.Path("out").c_str(), &options, &error), YAT_OK);
  EXPECT_EQ(dir.Read("out/system/apps/demo/readme.txt"), "hello");
}

TEST(Library, ExtractsEveryLanguageInAFolderOfItsOwn) {
  Description d = TwoLanguages();
  // The code 1 comes twice. The third language cannot share the folder english, so it gets
  // english-3, its place counted from 1. Names and variants are added to match the three
  // languages.
  d.languages = {1, 2, 1};
  d.components.push_back("Again");
  d.files[0] = MakeFile("!:\\system\\apps\\demo\\demo.app", {"APP-EN", "APP-FR", "APP-3"}, 1);
  const std::vector<unsigned char> bytes = Build(d);
  Opened o;
  ASSERT_EQ(yat_open_memory(bytes.data(), bytes.size(), &o.package, nullptr), YAT_OK);
  support::TempDir dir;
  Outcomes out;
  yat_extract_options options;
  yat_extract_defaults(&options);
  options.language = YAT_LANGUAGE_ALL;
  options.result = Result;
  options.context = &out;
  const uint32_t app[] = {0};
  options.entries = app;
  options.entry_count = 1;
  EXPECT_EQ(yat_extract(o.package, dir.Path("out").c_str(), &options, nullptr), YAT_OK);
  // The tree is in byte order, where a hyphen sorts before a slash, so english-3 comes ahead of
  // english. The outcomes below keep the package's order of languages.
  EXPECT_EQ(support::Tree(dir.Path("out")),
            (std::vector<std::string>{
                "english-3/", "english-3/system/", "english-3/system/apps/",
                "english-3/system/apps/demo/", "english-3/system/apps/demo/demo.app=APP-3",
                "english/", "english/system/", "english/system/apps/", "english/system/apps/demo/",
                "english/system/apps/demo/demo.app=APP-EN", "french/", "french/system/",
                "french/system/apps/", "french/system/apps/demo/",
                "french/system/apps/demo/demo.app=APP-FR"}));
  EXPECT_EQ(out.lines, (std::vector<std::string>{"0 0 english/system/apps/demo/demo.app -",
                                                 "0 0 french/system/apps/demo/demo.app -",
                                                 "0 0 english-3/system/apps/demo/demo.app -"}));

  // A language whose folder cannot be made refuses its files; the others are written.
  support::TempDir again;
  // A plain file where the French folder should go.
  again.Write("french", "a file");
  out.lines.clear();
  // Null with a count of 0 asks for all entries, no longer for demo.app alone.
  options.entries = nullptr;
  options.entry_count = 0;
  EXPECT_EQ(yat_extract(o.package, again.path().c_str(), &options, nullptr), YAT_ERROR_EXTRACT);
  EXPECT_EQ(again.Read("english/system/apps/demo/readme.txt"), "hello");
  EXPECT_EQ(again.Read("english-3/system/apps/demo/demo.app"), "APP-3");
  EXPECT_EQ(again.Read("french"), "a file");
  EXPECT_EQ(out.lines[3], "0 2 - the folder french cannot be made: Not a directory");
  EXPECT_EQ(out.lines[4], "1 2 - the folder french cannot be made: Not a directory");
  EXPECT_EQ(out.lines.size(), 7u);
}

// What the plan decides before anything is written, told of each entry asked for: a name
// that the policy refuses, a folder needed where an earlier entry writes a file, an entry
// that a later one of the same name supersedes, and an entry that names no file.
TEST(Library, TellsWhatThePlanDecidedOfEachEntry) {
  Description d;
  d.files = {MakeFile("c:\\bad\x01.txt", {"0"}), MakeFile("c:\\d", {"1"}),
             MakeFile("c:\\d\\x.txt", {"2"}),    MakeFile("c:\\same.txt", {"3"}),
             MakeFile("c:\\same.txt", {"4"}),    MakeFile("", {"5"})};
  const std::vector<unsigned char> bytes = Build(d);
  Opened o;
  ASSERT_EQ(yat_open_memory(bytes.data(), bytes.size(), &o.package, nullptr), YAT_OK);
  support::TempDir dir;
  Outcomes out;
  yat_extract_options options;
  yat_extract_defaults(&options);
  const uint32_t all[] = {0, 1, 2, 3, 4, 5};
  options.entries = all;
  options.entry_count = 6;
  options.result = Result;
  options.context = &out;
  yat_error error;
  EXPECT_EQ(yat_extract(o.package, dir.path().c_str(), &options, &error), YAT_ERROR_EXTRACT);
  // Entries 0, 2, 3 and 5 are settled by the plan and come first, then the two that are written.
  // The leading number counts from 0 but the texts count from 1, so entry 2 (c:\d) is the one
  // reported as 1.
  EXPECT_EQ(out.lines,
            (std::vector<std::string>{
                "0 2 - the name has a control byte",
                "2 2 - it needs as a folder the path that entry 2 (c:\\d) writes as a file",
                "3 3 - the later entry 5 writes its file", "5 4 - it names no file", "1 0 d -",
                "4 0 same.txt -"}));
  EXPECT_EQ(dir.Read("d"), "1");
  EXPECT_EQ(dir.Read("same.txt"), "4");
}

// Every call refuses a null handle, an index or a language out of range and a struct of
// an unknown size with YAT_ERROR_ARGUMENT and the reason; every status has its words.
TEST(Library, RefusesWhatItCannotTakeAndSaysWhy) {
  const std::vector<unsigned char> bytes = Build(TwoLanguages());
  Opened o;
  ASSERT_EQ(yat_open_memory(bytes.data(), bytes.size(), &o.package, nullptr), YAT_OK);
  yat_package* p = o.package;
  support::TempDir dir;
  const std::string folder = dir.Path("out");
  const uint32_t nine[] = {9};
  // Each row spoils one option and names the reason expected for it. The lambdas capture nothing,
  // so they fit a plain function pointer.
  const struct {
    void (*change)(yat_extract_options*);
    const char* reason;
  } kOptions[] = {
      {[](yat_extract_options* x) { x->size = 4; }, "the options are of an unknown size"},
      {[](yat_extract_options* x) { x->language = 2; }, "the package has no language 2 (it has 2)"},
      // 3: no choice, yet a value the enumeration holds; 7, as a C caller may store it.
      {[](yat_extract_options* x) { x->existing = (yat_existing)3; },
       "no such choice for existing files"},
      {[](yat_extract_options* x) {
         // Seven lies outside the range of the C++ enumeration, so a cast would be undefined;
         // copying the bytes stores it as C code could.
         const int seven = 7;
         memcpy(&x->existing, &seven, sizeof seven);
       },
       "no such choice for existing files"},
      {[](yat_extract_options* x) { x->entry_count = 1; }, "entries counted but not given"},
      {[](yat_extract_options* x) { x->names.size = 4; },
       "the name options are of an unknown size"},
      {[](yat_extract_options* x) { x->names.install_drive = '1'; },
       "the install drive is no letter"},
  };
  for (const auto& c : kOptions) {
    yat_extract_options options;
    // Fresh defaults for every row, so no earlier change can be the cause of the refusal.
    yat_extract_defaults(&options);
    c.change(&options);
    yat_error error;
    EXPECT_EQ(yat_extract(p, folder.c_str(), &options, &error), YAT_ERROR_ARGUMENT) << c.reason;
    EXPECT_STREQ(error.reason, c.reason);
  }
  yat_extract_options options;
  yat_extract_defaults(&options);
  options.entries = nine;
  options.entry_count = 1;
  yat_error error;
  EXPECT_EQ(yat_extract(p, folder.c_str(), &options, &error), YAT_ERROR_ARGUMENT);
  EXPECT_STREQ(error.reason, "no entry 9");
  yat_extract_defaults(&options);
  options.names.charset = "klingon";
  EXPECT_EQ(yat_extract(p, folder.c_str(), &options, &error), YAT_ERROR_ARGUMENT);
  // A search backwards from position 0 can match only at the start, so this checks the beginning
  // of the message and leaves the list of code pages free to change.
  EXPECT_EQ(std::string(error.reason).rfind("no such code page as klingon (yat takes ", 0), 0u)
      << error.reason;
  EXPECT_EQ(yat_extract(nullptr, folder.c_str(), nullptr, &error), YAT_ERROR_ARGUMENT);
  EXPECT_EQ(yat_extract(p, nullptr, nullptr, &error), YAT_ERROR_ARGUMENT);
  // All the calls above were refused before the target folder was made, so a wrong argument leaves
  // nothing on the disk.
  EXPECT_FALSE(dir.Exists("out"));

  char path[64];
  EXPECT_EQ(yat_entry_safe_path(p, 3, nullptr, path, sizeof path, &error), YAT_ERROR_ARGUMENT);
  EXPECT_STREQ(error.reason, "no entry 3");
  // system/apps/demo/readme.txt has 27 characters, and the zero byte makes 28: the message gives
  // the size of buffer to offer next time.
  EXPECT_EQ(yat_entry_safe_path(p, 1, nullptr, path, 8, &error), YAT_ERROR_ARGUMENT);
  EXPECT_STREQ(error.reason, "the path takes 28 bytes");
  yat_name_options small = {4, 0, 0, 0, 0, nullptr};
  EXPECT_EQ(yat_entry_safe_path(p, 1, &small, path, sizeof path, &error), YAT_ERROR_ARGUMENT);
  EXPECT_STREQ(error.reason, "the name options are of an unknown size");
  char text[16];
  EXPECT_EQ(yat_decode_text(p, &small, "a", 1, text, sizeof text, nullptr, &error),
            YAT_ERROR_ARGUMENT);
  EXPECT_STREQ(error.reason, "the name options are of an unknown size");
  EXPECT_EQ(yat_decode_text(nullptr, nullptr, "a", 1, text, sizeof text, nullptr, &error),
            YAT_ERROR_ARGUMENT);
  EXPECT_STREQ(error.reason, "no package, text or buffer");
  yat_walk* walk = nullptr;
  EXPECT_EQ(yat_walk_start(p, 2, &walk, &error), YAT_ERROR_ARGUMENT);
  EXPECT_STREQ(error.reason, "the package has no language 2");
  EXPECT_EQ(yat_walk_start(nullptr, 0, &walk, &error), YAT_ERROR_ARGUMENT);
  EXPECT_EQ(yat_walk_start(p, 0, nullptr, &error), YAT_ERROR_ARGUMENT);

  yat_header header;
  header.size = 4;
  EXPECT_EQ(yat_get_header(p, &header), YAT_ERROR_ARGUMENT);
  EXPECT_EQ(yat_get_header(nullptr, &header), YAT_ERROR_ARGUMENT);
  yat_entry entry;
  entry.size = sizeof entry;
  EXPECT_EQ(yat_get_entry(p, 3, &entry), YAT_ERROR_ARGUMENT);
  unsigned char fixed[12];
  EXPECT_EQ(yat_requisite_fixed(p, 1, fixed), YAT_ERROR_ARGUMENT);
  // These calls return no status, so an index out of range shows as an empty name or a count of 0.
  EXPECT_EQ(yat_requisite_name(p, 0, 2).length, 0u);
  EXPECT_EQ(yat_requisite_name(p, 1, 0).length, 0u);
  EXPECT_EQ(yat_requisite_count(nullptr), 0u);
  // The 0 for an entry or language out of range looks the same as a real variant 0, so a caller
  // has to check the ranges itself.
  EXPECT_EQ(yat_variant_for_language(p, 3, 0), 0u);
  EXPECT_EQ(yat_variant_for_language(p, 0, 2), 0u);

  std::vector<std::string> words;
  // Goes through the statuses as consecutive numbers up to YAT_ERROR_FOLDER. One added after it is
  // not covered until this bound moves, and one put in between shifts the list below.
  for (int status = YAT_OK; status <= YAT_ERROR_FOLDER; ++status)
    words.push_back(yat_status_text((yat_status)status));
  EXPECT_EQ(words, (std::vector<std::string>{
                       "done", "the package cannot be opened", "the package cannot be read",
                       "out of memory", "an argument is out of range", "the data cannot be read",
                       "the name is refused", "cancelled", "the package is not whole",
                       "some entries were not written", "the folder cannot be opened"}));
  EXPECT_STREQ(yat_status_text((yat_status)99), "unknown status");
}

TEST(Library, StopsAtTheCancelWithNothingHalfWritten) {
  Description d;
  // Every file has a letter of its own, so f1 must hold only b and any mixing of contents would
  // show.
  for (int i = 0; i < 5; ++i)
    d.files.push_back(MakeFile("c:\\f" + std::to_string(i), {std::string(400000, 'a' + i)}));
  const std::vector<unsigned char> bytes = Build(d);
  Opened o;
  ASSERT_EQ(yat_open_memory(bytes.data(), bytes.size(), &o.package, nullptr), YAT_OK);
  support::TempDir dir;
  Outcomes out;
  // Cancel starts to answer yes after the second result, which is after f1 is complete.
  out.cancel_after = 2;
  yat_extract_options options;
  yat_extract_defaults(&options);
  options.result = Result;
  options.cancel = Cancel;
  options.context = &out;
  yat_error error;
  EXPECT_EQ(yat_extract(o.package, dir.path().c_str(), &options, &error), YAT_ERROR_CANCELLED);
  // Exactly two names: neither a part of f2 nor a temporary file is left behind.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"f0", "f1"}));
  EXPECT_EQ(dir.Read("f1"), std::string(400000, 'b'));
  // A folder that cannot be made.
  dir.Write("file", "x");
  // The two lines gathered before are still there, so Cancel would say yes at once. The status is
  // nevertheless that of the folder, so the folder is made before the cancel is heeded.
  EXPECT_EQ(yat_extract(o.package, dir.Path("file/below").c_str(), &options, &error),
            YAT_ERROR_FOLDER);
  EXPECT_EQ(error.system_error, ENOTDIR);
}

} // namespace
