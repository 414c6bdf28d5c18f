// yat's parts on their own: the language table and the choice of a language, the JSON
// writer read back by the strict checker, the loader's reasons in words, names as a
// terminal is shown them, sizes for people, and the survey of hidden and overlapping
// entries.
#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/json_check.h"
#include "package/alloc.h"
#include "package/loader.h"
#include "package/name_index.h"
#include "tests/builder/package_builder.h"
#include "tests/support/awkward_names.h"
#include "tests/support/fields.h"
#include "tests/support/files.h"
#include "tests/support/loaded.h"
#include "tests/support/package_seams.h"
#include "yat/code_pages.h"
#include "yat/encoding.h"
#include "yat/json.h"
#include "yat/languages.h"
#include "yat/messages.h"
#include "yat/open.h"
#include "yat/output.h"
#include "yat/survey.h"
#include "yat/writers.h"

namespace {

using support::Loaded;

bool AppendSink(void* context, const char* bytes, size_t size) {
  static_cast<std::string*>(context)->append(bytes, size);
  return true;
}

// ---- Languages ----

TEST(Languages, CodesAndNames) {
  const struct {
    uint16_t code;
    const char* name;
  } kNames[] = {{0, "Test"},
                {1, "English"},
                {2, "French"},
                {10, "American English"},
                {24, "International French"},
                {33, "Thai"}};
  for (const auto& c : kNames) {
    ASSERT_NE(LanguageName(c.code), nullptr);
    EXPECT_STREQ(LanguageName(c.code), c.name);
  }
  EXPECT_EQ(LanguageName(34), nullptr);
  char text[kLanguageTextSize];
  FormatLanguage(2, text, sizeof text);
  EXPECT_STREQ(text, "French (2)");
  FormatLanguage(999, text, sizeof text);
  EXPECT_STREQ(text, "code 999");
}

TEST(Languages, TheOptionTakesACodeOrANameInAnyCaseWithHyphensForSpaces) {
  const struct {
    const char* value;
    bool ok;
    uint16_t code;
  } kCases[] = {{"2", true, 2},
                {"french", true, 2},
                {"FRENCH", true, 2},
                {"american-english", true, 10},
                {"American English", true, 10},
                {"hong-kong-chinese", true, 30},
                {"65535", true, 65535},
                {"0", true, 0},
                {"65536", false, 0},
                {"2x", false, 0},
                {"-2", false, 0},
                {"", false, 0},
                {"americanenglish", false, 0},
                {"all", false, 0}};
  for (const auto& c : kCases) {
    LanguageOptions options = NoLanguageOptions();
    char why[kLanguageWhySize] = "";
    EXPECT_EQ(TakeLanguageOption(&options, false, c.value, false, why, sizeof why),
              c.ok ? kLanguageTaken : kLanguageInvalid)
        << c.value;
    if (!c.ok) {
      EXPECT_NE(why[0], '\0');
      continue;
    }
    EXPECT_EQ(options.choice.ask, kLanguageByCode);
    EXPECT_EQ(options.choice.code, c.code) << c.value;
  }
  LanguageOptions all = NoLanguageOptions();
  char why[kLanguageWhySize];
  ASSERT_EQ(TakeLanguageOption(&all, false, "ALL", true, why, sizeof why), kLanguageTaken);
  EXPECT_EQ(all.choice.ask, kLanguageAll);
}

TEST(Languages, TheIndexCountsFromOne) {
  char why[kLanguageWhySize];
  LanguageOptions options = NoLanguageOptions();
  ASSERT_EQ(TakeLanguageOption(&options, true, "3", false, why, sizeof why), kLanguageTaken);
  EXPECT_EQ(options.choice.ask, kLanguageByIndex);
  EXPECT_EQ(options.choice.index, 3u);
  for (const char* bad : {"0", "", "x", "65536", "1.5"})
    EXPECT_EQ(TakeLanguageOption(&options, true, bad, false, why, sizeof why), kLanguageInvalid)
        << bad;
  // The other of the pair after it, whatever the order.
  EXPECT_EQ(TakeLanguageOption(&options, false, "2", false, why, sizeof why), kLanguageBoth);
}

TEST(Languages, AChoiceLandsOnAPositionOfThePackagesTable) {
  builder::Description d;
  d.languages = {3, 1, 3};
  d.files = {builder::MakeFile("one.txt", {"a"}),
             builder::MakeFile("many.txt", {"g", "e", "h"}, 1)};
  Loaded loaded(d);
  ASSERT_NE(loaded.package, nullptr);
  char why[kLanguageWhySize] = "";
  uint16_t position = 99;
  const LanguageChoice first = FirstLanguage();
  ASSERT_TRUE(ResolveLanguage(loaded.package, &first, &position, why, sizeof why));
  EXPECT_EQ(position, 0);
  const LanguageChoice english = {kLanguageByCode, 1, 0};
  ASSERT_TRUE(ResolveLanguage(loaded.package, &english, &position, why, sizeof why));
  EXPECT_EQ(position, 1);
  const LanguageChoice german = {kLanguageByCode, 3, 0};
  EXPECT_FALSE(ResolveLanguage(loaded.package, &german, &position, why, sizeof why));
  EXPECT_STREQ(why, "lists German (3) 2 times among its languages; choose one with "
                    "--language-index");
  const LanguageChoice third = {kLanguageByIndex, 0, 3};
  ASSERT_TRUE(ResolveLanguage(loaded.package, &third, &position, why, sizeof why));
  EXPECT_EQ(position, 2);
  // A record without the multi bit gives its one variant for every language.
  EXPECT_EQ(VariantForLanguage(&loaded.package->files[0], 2), 0);
  EXPECT_EQ(VariantForLanguage(&loaded.package->files[1], 2), 2);
}

// ---- The output buffer ----

bool PieceSink(void* context, const char* bytes, size_t size) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(bytes, size);
  return true;
}

TEST(Output, LinesGoOutWholeOrInPiecesAndNoByteIsLost) {
  // A short line, one that outgrows the buffer three times over, then short lines of
  // every length mod 8, so that their line feeds fall at every place of a word.
  std::string expected = "a\n" + std::string(100000, 'x') + "\n";
  for (int i = 0; i < 6000; ++i) expected += std::string((size_t)(i % 13), 'y') + "\n";
  for (const bool whole : {true, false}) {
    std::vector<std::string> pieces;
    Output out;
    InitOutput(&out, PieceSink, &pieces, kNamesRaw);
    out.whole_lines = whole;
    for (size_t at = 0; at < expected.size(); at += 1000)
      PutBytes(&out, expected.data() + at, std::min<size_t>(1000, expected.size() - at));
    ASSERT_TRUE(FinishOutput(&out));
    std::string joined;
    bool long_line_whole = false;
    for (const std::string& piece : pieces) {
      joined += piece;
      const bool long_line = piece.find(std::string(100000, 'x') + "\n") != std::string::npos;
      long_line_whole |= long_line;
      // Only the long line grows the buffer, and only it is ever cut.
      EXPECT_TRUE(piece.size() <= sizeof out.inline_buffer || long_line) << piece.size();
      if (whole) {
        EXPECT_EQ(piece.back(), '\n') << "a line cut in a piece";
      } else if (piece.back() != '\n') {
        EXPECT_EQ(piece.find_first_not_of('x'), std::string::npos) << "a short line cut";
      }
    }
    EXPECT_EQ(joined, expected) << whole;
    EXPECT_EQ(long_line_whole, whole);
  }
}

// ---- The JSON writer ----

std::string Json(void (*write)(JsonWriter*)) {
  std::string text;
  Output out;
  InitOutput(&out, AppendSink, &text, kNamesRaw);
  JsonWriter json;
  InitJson(&json, &out);
  write(&json);
  FinishOutput(&out);
  return text;
}

TEST(JsonWriter, EscapesDecodesAndSeparates) {
  const std::string text = Json([](JsonWriter* json) {
    JsonBeginObject(json);
    JsonKey(json, "schema");
    JsonUnsigned(json, 1);
    JsonKey(json, "a");
    JsonBytesAsText(json, "\"\\\x01\n\x7f\x80\x81\x9f\xe9\xff", 10);
    JsonKey(json, "list");
    JsonBeginArray(json);
    JsonUnsigned(json, 0);
    JsonUnsigned(json, 4294967295u);
    JsonBeginObject(json);
    JsonEndObject(json);
    JsonNull(json);
    JsonBool(json, false);
    JsonEndArray(json);
    JsonTextAndHex(json, "path", "\x00\xff", 2);
    JsonEndObject(json);
  });
  EXPECT_EQ(text,
            "{\"schema\":1,\"a\":\"\\\"\\\\\\u0001\\n\\u007f\xe2\x82\xac\\u0081\xc5\xb8\xc3\xa9"
            "\xc3\xbf\",\"list\":[0,4294967295,{},null,false],\"path\":\"\\u0000\xc3\xbf\","
            "\"path_hex\":\"00ff\"}\n");
  std::string why;
  EXPECT_TRUE(jsoncheck::CheckLines(text, &why)) << why;
}

TEST(JsonWriter, EveryByteDecodesAsWindows1252AndBackToItsHex) {
  std::string every;
  for (int c = 0; c < 256; ++c) every += (char)c;
  static std::string bytes;
  bytes = every;
  const std::string text = Json([](JsonWriter* json) {
    JsonBeginObject(json);
    JsonKey(json, "schema");
    JsonUnsigned(json, 1);
    JsonTextAndHex(json, "name", bytes.data(), bytes.size());
    JsonEndObject(json);
  });
  std::string why;
  ASSERT_TRUE(jsoncheck::CheckLines(text, &why)) << why;
  jsoncheck::Value value;
  ASSERT_TRUE(jsoncheck::Parse(text, &value, &why));
  EXPECT_EQ(value.Member("name")->text, jsoncheck::DecodeWindows1252(every));
  // The five bytes that windows-1252 leaves undefined are the C1 controls.
  EXPECT_EQ(jsoncheck::DecodeWindows1252("\x81\x8d\x8f\x90\x9d"),
            "\xc2\x81\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9d");
}

TEST(JsonWriter, LongRunsOfEscapedBytesComeOutWhole) {
  // Runs of bytes that are escaped or decoded, longer than the writer's pieces, between
  // plain ones: each byte as it would be alone, none lost or doubled at a piece's edge.
  static std::string bytes;
  std::string expected = "\"";
  const struct {
    char byte;
    const char* shown;
    int count;
  } kRuns[] = {{'\x01', "\\u0001", 100}, {'a', "a", 3},           {'\xe9', "\xc3\xa9", 200},
               {'"', "\\\"", 70},        {'\x9d', "\\u009d", 65}, {'\x80', "\xe2\x82\xac", 130}};
  for (const auto& run : kRuns)
    for (int i = 0; i < run.count; ++i) {
      bytes += run.byte;
      expected += run.shown;
    }
  expected += '"';
  EXPECT_EQ(Json([](JsonWriter* json) { JsonBytesAsText(json, bytes.data(), bytes.size()); }),
            expected);
}

TEST(JsonWriter, APathFromTheCommandLineIsUtf8WhenItIsValidUtf8) {
  const std::string text = Json([](JsonWriter* json) {
    JsonBeginArray(json);
    JsonPathText(json, "caf\xc3\xa9", 5);
    JsonPathText(json, "caf\xe9", 4);
    JsonEndArray(json);
  });
  EXPECT_EQ(text, "[\"caf\xc3\xa9\",\"caf\xc3\xa9\"]\n");
  // DEL and the C1 controls escaped in valid UTF-8 too: CSI, OSC and the last, U+009F;
  // U+00A0 and above as they are.
  const std::string controls = Json([](JsonWriter* json) {
    JsonPathText(json,
                 "a\xc2\x9b"
                 "b\xc2\x9d\x7f\xc2\x80\xc2\x9f\xc2\xa0",
                 13);
  });
  EXPECT_EQ(controls, "\"a\\u009bb\\u009d\\u007f\\u0080\\u009f\xc2\xa0\"");
  std::string why;
  EXPECT_FALSE(jsoncheck::CheckLines("{\"schema\":1,\"package\":\"\xc2\x9b\"}\n", &why));
  const struct {
    const char* bytes;
    bool valid;
  } kCases[] = {{"plain", true},        {"\xc3\xa9", true},
                {"\xe2\x82\xac", true}, {"\xf0\x9f\x98\x80", true},
                {"\xc0\xaf", false},    {"\xed\xa0\x80", false},
                {"\xe2\x82", false},    {"\xf5\x80\x80\x80", false}};
  for (const auto& c : kCases)
    EXPECT_EQ(ValidUtf8(reinterpret_cast<const unsigned char*>(c.bytes), strlen(c.bytes)), c.valid)
        << c.bytes;
}

// In a double-byte code page a second byte may be plain ASCII: the text is decoded a
// character at a time, however long it is.
TEST(JsonWriter, DecodesADoubleBytePageACharacterAtATime) {
  CharsetChoice cp932 = {nullptr};
  ASSERT_TRUE(ParseCharset("cp932", &cp932));
  std::string name, decoded;
  for (int i = 0; i < 300; ++i) {
    name += "\x83\x5c"; // a katakana whose second byte is a backslash
    decoded += "\xe3\x82\xbd";
  }
  name += "\\\"";
  std::string text;
  Output out;
  InitOutput(&out, AppendSink, &text, kNamesRaw);
  out.code_page = cp932.page;
  JsonWriter json;
  InitJson(&json, &out);
  JsonBytesAsText(&json, name.data(), name.size());
  FinishOutput(&out);
  EXPECT_EQ(text, "\"" + decoded + "\\\\\\\"\"");
}

TEST(JsonCheck, RefusesWhatIsNotStrictJsonOrBreaksAPromise) {
  const char* const kBad[] = {
      "{\"schema\":1,}\n",
      "{\"schema\":01}\n",
      "{\"schema\":1}",
      "{\"schema\":2}\n",
      "[1]\n",
      "{\"schema\":1,\"a\":\"\x01\"}\n",
      "{\"schema\":1,\"a\":\"\\ud800\"}\n",
      "{\"schema\":1,\"a\":\"\xc3\"}\n",
      "{\"schema\":1,\"schema\":1}\n",
      "{\"schema\":1,\"p\":\"a\",\"p_hex\":\"62\"}\n",
      "{\"schema\":1,\"p\":\"a\",\"p_hex\":\"6A\"}\n",
      "{\"schema\":1,\"p_hex\":\"61\"}\n",
      "{\"schema\":1} x\n",
      "{\"schema\":1,\"p\":[\"a\"],\"p_hex\":[\"61\",\"62\"]}\n",
      "{\"schema\":1,\"p\":[\"a\",\"b\"],\"p_hex\":[\"61\"]}\n",
      "{\"schema\":1,\"p\":\"a\",\"p_hex\":[\"61\"]}\n",
      "{\"schema\":1,\"f\":[{\"n\":\"a\",\"n_hex\":\"62\"}]}\n",
      "{\"schema\":1,\"f\":{\"g\":{\"n\":\"a\",\"n\":\"a\"}}}\n",
  };
  for (const char* bad : kBad) {
    std::string why;
    EXPECT_FALSE(jsoncheck::CheckLines(bad, &why)) << bad;
  }
  std::string why;
  EXPECT_TRUE(jsoncheck::CheckLines("{\"schema\":1,\"p\":[\"a\"],\"p_hex\":[\"61\"],\"n\":-1.5e3}\n"
                                    "{\"schema\":1}\n",
                                    &why))
      << why;
}

// ---- The loader's reasons ----

TEST(Reasons, TheLoadersStepAndProblemInWords) {
  const struct {
    LoadFailure failure;
    bool read_failed;
    const char* words;
  } kCases[] = {
      {{kLoadStepRequisiteNames, kLoadProblemPastEnd, 2},
       false,
       "the name of requisite 3 lies past the end of the file"},
      {{kLoadStepHeader, kLoadProblemShortRead, 0},
       false,
       "the header is cut short: the file ends inside it"},
      {{kLoadStepFileSection, kLoadProblemPastEnd, 0},
       false,
       "the file records lie past the end of the file"},
      {{kLoadStepDataTables, kLoadProblemShortRead, 0},
       false,
       "the data lengths and offsets of file record 1 are cut short: the file ends inside them"},
      {{kLoadStepDestName, kLoadProblemOverBudget, 6},
       false,
       "the destination name of file record 7 would take more memory than a package of this "
       "size may"},
      {{kLoadStepLanguages, kLoadProblemEmptyRead, 0},
       false,
       "the language table is empty: the header gives 0 languages"},
      {{kLoadStepComponentNames, kLoadProblemShortRead, 0},
       true,
       "the component name could not be read: a read of the file failed"},
      {{kLoadStepPackage, kLoadProblemNoMemory, 0},
       false,
       "the package's model could not be held: out of memory"},
      {{kLoadStepFileRecord, kLoadProblemPastEnd, 4},
       false,
       "file record 5 lies past the end of the file"},
      {{kLoadStepSourceName, kLoadProblemShortRead, 0},
       false,
       "the source name of file record 1 is cut short: the file ends inside it"},
      {{kLoadStepRequisiteSection, kLoadProblemShortRead, 0},
       false,
       "the requisite records are cut short: the file ends inside them"},
      {{kLoadStepRequisiteRecord, kLoadProblemPastEnd, 1},
       false,
       "requisite 2 lies past the end of the file"},
      {{kLoadStepHeader, kLoadProblemTell, 0},
       false,
       "the header could not be located: telling the position failed"},
      {{kLoadStepLanguages, kLoadProblemSeek, 0},
       false,
       "the language table could not be reached: seeking failed"},
  };
  for (const auto& c : kCases) {
    char text[kTroubleTextSize];
    DescribeLoadFailure(&c.failure, c.read_failed, text, sizeof text);
    EXPECT_STREQ(text, c.words);
  }
}

// A folder given as the package is refused as the system refuses to read one, before
// any read (some systems open a folder for reading and fail only its first read); a
// package that opens has no trouble.
TEST(Reasons, AFolderIsNoPackage) {
  OpenedPackage opened;
  PackageTrouble trouble;
  EXPECT_FALSE(OpenPackage(".", &opened, &trouble));
  EXPECT_EQ(trouble.kind, kTroubleOpen);
  EXPECT_EQ(trouble.error, EISDIR);
  char text[kTroubleTextSize];
  DescribeTrouble(&trouble, text, sizeof text);
  EXPECT_EQ(std::string(text), std::string("cannot be opened: ") + strerror(EISDIR));
  ClosePackage(&opened);

  support::TempDir dir;
  builder::Description d;
  d.files = {builder::MakeFile("c:\\a.txt", {"a"})};
  dir.Write("p.yat", builder::Build(d));
  ASSERT_TRUE(OpenPackage(dir.Path("p.yat").c_str(), &opened, &trouble));
  DescribeTrouble(&trouble, text, sizeof text);
  EXPECT_STREQ(text, "is sound");
  ClosePackage(&opened);
}

// ---- Names shown on a terminal ----

TEST(Names, ATerminalGetsNoControlByte) {
  const std::string name = std::string("a\x01\x1b[2J\x7f\x80\x81\x9f\xa0\xe9", 12);
  char shown[3 * 12];
  EXPECT_EQ(std::string(shown, ShowName(kNamesRaw, name.data(), name.size(), shown)), name);
  EXPECT_EQ(std::string(shown, ShowName(kNamesTerminal8Bit, name.data(), name.size(), shown)),
            "a??[2J????\xa0\xe9");
  EXPECT_EQ(std::string(shown, ShowName(kNamesTerminalUtf8, name.data(), name.size(), shown)),
            "a??[2J?\xe2\x82\xac?\xc5\xb8\xc2\xa0\xc3\xa9");
}

// A path of the system's own text, as info, list and test show the package's path and
// extract -v and --dry-run the paths it writes: valid UTF-8 as it is in the decoded form,
// other bytes as windows-1252 whatever the package's code page, never a control.
TEST(Names, APathShowsNoControlCharacterAndKeepsItsUtf8) {
  CharsetChoice cp932 = {nullptr};
  ASSERT_TRUE(ParseCharset("cp932", &cp932));
  std::string long_path;
  for (int i = 0; i < 600; ++i) long_path += "\xc3\xa9";
  const std::string ascii = "a\x01z\x7f\x1b";
  const std::string c1 = "caf\xc3\xa9/\xc2\x9b[2J\xc2\x80\xc2\x9f\xc2\xa0";
  const std::string wide = "\xe2\x82\xac \xf0\x9f\x98\x80";
  const std::string latin = "caf\xe9\x81\x9b\x83\x41";
  const struct {
    NameForm form;
    std::string path;
    std::string shown;
  } kCases[] = {
      {kNamesRaw, ascii, ascii},
      {kNamesTerminal8Bit, ascii, "a?z??"},
      {kNamesTerminalUtf8, ascii, "a?z??"},
      // A C1 control is one character in UTF-8, a byte of its own on an 8-bit terminal.
      {kNamesRaw, c1, c1},
      {kNamesTerminal8Bit, c1, "caf\xc3\xa9/\xc2?[2J\xc2?\xc2?\xc2\xa0"},
      {kNamesTerminalUtf8, c1, "caf\xc3\xa9/?[2J??\xc2\xa0"},
      {kNamesTerminal8Bit, wide, "\xe2?\xac \xf0???"},
      {kNamesTerminalUtf8, wide, wide},
      // Not UTF-8: windows-1252, its undefined 0x81 a C1 control; never cp932's pairs.
      {kNamesRaw, latin, latin},
      {kNamesTerminal8Bit, latin, "caf\xe9???\x41"},
      {kNamesTerminalUtf8, latin, "caf\xc3\xa9?\xe2\x80\xba\xc6\x92\x41"},
      {kNamesTerminalUtf8, "\xc0\xaf", "\xc3\x80\xc2\xaf"},                 // overlong
      {kNamesTerminalUtf8, "\xed\xa0\x80", "\xc3\xad\xc2\xa0\xe2\x82\xac"}, // a surrogate
      {kNamesTerminalUtf8, "ab\xc3", "ab\xc3\x83"},                         // cut short
      // Longer than any buffer of a piece: shown as a short one is.
      {kNamesTerminalUtf8, long_path + "\xc2\x9b", long_path + "?"},
  };
  for (const auto& c : kCases) {
    std::string text;
    Output out;
    InitOutput(&out, AppendSink, &text, c.form);
    out.code_page = cp932.page;
    PutPath(&out, c.path.data(), c.path.size());
    FinishOutput(&out);
    EXPECT_EQ(text, c.shown) << c.form << " " << c.path.substr(0, 40);
  }
}

// A message is one line wherever it goes: every control character of a name in it is
// escaped, a C1 control too, as the form shows the rest; a UTF-8 character of a path
// typed in a UTF-8 locale stays whole in a file or a pipe.
TEST(Names, AMessageHoldsNoControlCharacter) {
  const std::string name = std::string("a\n\x01\x1b[2J\x7f\x80\x81\x9b\xa0\xe9", 13);
  const struct {
    NameForm form;
    std::string text;
    std::string shown;
  } kCases[] = {
      {kNamesRaw, name, "a\\n\\001\\033[2J\\177\\200\\201\\233\xa0\xe9"},
      {kNamesTerminal8Bit, name, "a\\n\\001\\033[2J\\177\\200\\201\\233\xa0\xe9"},
      {kNamesTerminalUtf8, name,
       "a\\n\\001\\033[2J\\177\xe2\x82\xac\\201\xe2\x80\xba\xc2\xa0\xc3\xa9"},
      // In UTF-8: a C1 control (U+009B) escaped, U+00DC and U+20AC whole.
      {kNamesRaw, "\xc2\x9b \xc3\x9c \xe2\x82\xac", "\\302\\233 \xc3\x9c \xe2\x82\xac"},
      {kNamesRaw, "tab\there\r", "tab\\there\\r"},
  };
  for (const auto& c : kCases) {
    char shown[kShownPerByte * 16];
    EXPECT_EQ(std::string(shown, ShowMessage(c.form, c.text.data(), c.text.size(), shown)), c.shown)
        << c.form;
  }
}

TEST(Sizes, AsLsShowsThem) {
  const struct {
    uint64_t size;
    const char* shown;
  } kCases[] = {{0, "0"},          {1023, "1023"},    {1024, "1.0K"},        {1025, "1.1K"},
                {1536, "1.5K"},    {10239, "10K"},    {10240, "10K"},        {10241, "11K"},
                {1048575, "1.0M"}, {1048576, "1.0M"}, {4294967295u, "4.0G"}, {5ull << 40, "5.0T"}};
  for (const auto& c : kCases) {
    char text[16];
    FormatHumanSize(c.size, text);
    EXPECT_STREQ(text, c.shown) << c.size;
  }
}

// ---- Hidden entries and overlapping data ----

TEST(Survey, OnlyTheLastEntryOfABaseNameIsReachable) {
  builder::Description d;
  d.files = {builder::MakeFile("c:\\a\\x.txt", {"1"}), builder::MakeFile("y.txt", {"2"}),
             builder::MakeFile("", {"3"}), builder::MakeFile("d:\\X.TXT", {"4"}),
             builder::MakeFile("c:\\b\\x.txt", {"5"})};
  Loaded loaded(d);
  ASSERT_NE(loaded.package, nullptr);
  int32_t* hidden = FindHiddenEntries(loaded.package);
  ASSERT_NE(hidden, nullptr);
  EXPECT_EQ(std::vector<int32_t>(hidden, hidden + 5),
            (std::vector<int32_t>{4, kReachable, kNoName, 4, kReachable}));
  YatFree(hidden);
}

// What info says of each entry is what velkat's lookup answers for its base name.
TEST(Survey, ReachableAndHiddenAsVelkatLooksThemUp) {
  Loaded loaded(support::FilesNamed(support::kAwkwardNames));
  ASSERT_NE(loaded.package, nullptr);
  int32_t* hidden = FindHiddenEntries(loaded.package);
  ASSERT_NE(hidden, nullptr);
  for (uint32_t i = 0; i < loaded.package->file_count; ++i) {
    const char* dest = loaded.package->files[i].dest_name;
    SCOPED_TRACE(dest);
    if (dest[0] == '\0') {
      EXPECT_EQ(hidden[i], kNoName);
      continue;
    }
    const int found = FindFileEntry(loaded.package, nullptr, BaseName(dest));
    EXPECT_EQ(hidden[i], found == (int)i ? kReachable : found);
  }
  YatFree(hidden);
}

TEST(Survey, EveryEntryWhoseDataOverlapsAnothersIsInAPair) {
  builder::Description d;
  d.languages = {1, 2};
  d.files = {builder::MakeFile("a", {std::string(100, 'a')}),
             builder::MakeFile("b", {std::string(10, 'b')}),
             builder::MakeFile("c", {std::string(10, 'c'), std::string(10, 'C')}, 1),
             builder::MakeFile("d", {""})};
  builder::Layout layout;
  std::vector<unsigned char> bytes = builder::Build(d, &layout);
  const uint32_t a = layout.data[0][0];
  // b lies inside a; c's second variant inside a too, and its first after everything.
  builder::PutU32(bytes, support::DataOffsetField(layout.file_records[1], 1, 0), a + 10);
  builder::PutU32(bytes, support::DataOffsetField(layout.file_records[2], 2, 1), a + 95);
  builder::PutU32(bytes, support::DataOffsetField(layout.file_records[3], 1, 0), a + 50);
  Loaded loaded(bytes);
  const Package* package = loaded.package;
  ASSERT_NE(package, nullptr);
  OverlapList overlaps;
  ASSERT_TRUE(FindOverlaps(package, &overlaps));
  ASSERT_EQ(overlaps.count, 2u);
  EXPECT_EQ(overlaps.items[0].first, 0u);
  EXPECT_EQ(overlaps.items[0].second, 1u);
  EXPECT_EQ(overlaps.items[0].offset, a + 10);
  EXPECT_EQ(overlaps.items[0].length, 10u);
  EXPECT_EQ(overlaps.items[1].second, 2u);
  EXPECT_EQ(overlaps.items[1].offset, a + 95);
  EXPECT_EQ(overlaps.items[1].length, 5u);
  FreeOverlaps(&overlaps);
}

TEST(Survey, ARangeInsideAnEarlierEntrysIsFoundPastALongerOneOfItsOwn) {
  // c's first range reaches furthest, but its second begins inside a's: a pair too.
  builder::Description d;
  d.languages = {1, 2};
  d.files = {builder::MakeFile("a", {std::string(50, 'a')}),
             builder::MakeFile("c", {std::string(200, 'c'), std::string(5, 'C')}, 1)};
  builder::Layout layout;
  std::vector<unsigned char> bytes = builder::Build(d, &layout);
  const uint32_t a = layout.data[0][0];
  builder::PutU32(bytes, support::DataOffsetField(layout.file_records[1], 2, 0), a + 1);
  builder::PutU32(bytes, support::DataOffsetField(layout.file_records[1], 2, 1), a + 40);
  bytes.resize(bytes.size() + 200);
  Loaded loaded(bytes);
  const Package* package = loaded.package;
  ASSERT_NE(package, nullptr);
  OverlapList overlaps;
  ASSERT_TRUE(FindOverlaps(package, &overlaps));
  ASSERT_EQ(overlaps.count, 1u) << "one pair of entries, once";
  EXPECT_EQ(overlaps.items[0].offset, a + 1);
  FreeOverlaps(&overlaps);
}

// ---- The writers leave nothing allocated, also when memory runs out ----

TEST(Writers, EveryAllocationThatFailsIsSurvived) {
  builder::Description d;
  d.languages = {1, 2};
  d.files = {builder::MakeFile("c:\\x.txt", {"a", "b"}, 1), builder::MakeFile("y", {"c"})};
  Loaded loaded(d);
  ASSERT_NE(loaded.package, nullptr);
  const PackageView view = {"p.yat", loaded.package, (int64_t)loaded.bytes.size(), loaded.stream};
  support::FailEachStepInTurn(support::PackageAllocations(), [&](long) {
    std::string text;
    Output out;
    InitOutput(&out, AppendSink, &text, kNamesRaw);
    out.whole_lines = true;
    WriteInfoJson(&out, &view);
    WriteInfo(&out, &view);
    FinishOutput(&out);
    std::string why;
    const std::string json = text.substr(0, text.find('\n') + 1);
    EXPECT_TRUE(jsoncheck::CheckLines(json, &why)) << why;
  });
}

} // namespace
