// The option store: parsing, groups, filters, queries, listings and the name hash.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/options.h"
#include "host/vamo.h"
#include "support/fake_vm.h"

namespace {

// The store has no reset in the product (it lives for the process); each test starts empty.
class Options : public ::testing::Test {
 protected:
  // Clears the bucket table, both set flags, the filter flag and the listing pointers, so an
  // option or warning from one test cannot show up in the next.
  void SetUp() override {
    fake_vm_install();
    memset(hashTbl, 0, sizeof hashTbl);
    optionsSet[0] = optionsSet[1] = 0;
    methodSpecificOptions = 0;
    availableHash = unavailableHash = nullptr;
    availableString = unavailableString = nullptr;
  }
  static std::string sub(const char *name) {
    const char *s = nullptr;
    EXPECT_TRUE(queryOptionPresent(name, &s)) << name;
    return s ? s : "<none>";
  }
};

// Warnings go to stdout while the option text is parsed, so the capture has to surround the call
// itself.
std::string captured_stdout(void (*fn)(const char *), const char *arg) {
  testing::internal::CaptureStdout();
  fn(arg);
  return testing::internal::GetCapturedStdout();
}

TEST_F(Options, NamesAreComparedWhole) {
  EXPECT_EQ(captured_stdout(setCompileOptions, "NQCOPYPROPA:NDOPT_STRIDE"), "");
  // Index 0 is the flag for compile options and index 1 the one for debug options.
  EXPECT_EQ(optionsSet[0], 1);
  EXPECT_EQ(queryOption("NQCOPYPROPA"), 1);
  EXPECT_EQ(queryOption("NDOPT_STRIDE"), 1);
  EXPECT_EQ(sub("NQCOPYPROPA"), "<none>");
  EXPECT_EQ(sub("NDOPT_STRIDE"), "<none>");
  // Shortened names, a name with one more character and the empty name must all miss, so neither a
  // prefix nor an extension counts as a match.
  for (const char *n : {"NDOPT", "NQCOPYPROP", "NQCOPYPROPAX", "NDOPT_STRIDE_", ""})
    EXPECT_EQ(queryOption(n), 0) << n;
  const char *untouched = "x";
  // A miss leaves the caller's pointer as it was, so a default stored there beforehand survives.
  EXPECT_EQ(queryOptionPresent("NDOPT", &untouched), 0);
  EXPECT_STREQ(untouched, "x");
}

TEST_F(Options, NallCascadesThroughEveryCompileGroup) {
  setCompileOptions("NALL");
  int n = 0;
  // The group table ends at a null name and a member list at a null pointer. NALL names groups
  // which are expanded in turn, so one option reaches the members of them all.
  for (const OptionGroup *g = generic; g->name; g++) {
    EXPECT_EQ(queryOption(g->name), 1) << g->name;
    for (const char *const *m = g->implied; *m; m++, n++) {
      EXPECT_EQ(queryOption(*m), 1) << *m;
      EXPECT_EQ(sub(*m), "<none>") << *m;
    }
  }
  // The sum, 146, shows that the loops above really walked the full lists and did not stop at an
  // empty one.
  EXPECT_EQ(n, 6 + 32 + 42 + 17 + 2 + 47 + 0);
  EXPECT_EQ(queryOption("BASE"), 0);  // debug groups stay out
}

TEST_F(Options, FilteredGroupFiltersItsMembersButGlobalsStayUnconditional) {
  setCompileOptions("NALL{java/lang/String}{indexOf}");
  EXPECT_EQ(methodSpecificOptions, 1);
  // The filter is kept as one string without its outer braces, with "}{" between the class and the
  // method part.
  EXPECT_STREQ(getRestriction("NQCOPYPROPA"), "java/lang/String}{indexOf");
  EXPECT_STREQ(getRestriction("NMI_TINY"), "java/lang/String}{indexOf");
  // A filtered option reads as off until activateOptions has been called for a method that
  // matches, and goes off again with the next method that does not.
  EXPECT_EQ(queryOption("NQCOPYPROPA"), 0);
  activateOptions("java/lang/String", "indexOf", "(I)I");
  EXPECT_EQ(queryOption("NQCOPYPROPA"), 1);
  EXPECT_EQ(queryOption("NDOPT_STRIDE"), 1);
  activateOptions("java/lang/String", "charAt", "(I)C");
  EXPECT_EQ(queryOption("NQCOPYPROPA"), 0);
  EXPECT_EQ(queryOption("NDOPT_STRIDE"), 0);
  for (const char *g : {"NCHA", "NRECOMPILATION", "NGLOBAL"}) {
    EXPECT_EQ(queryOption(g), 1) << g;
    EXPECT_EQ(getRestriction(g), nullptr) << g;
  }
  // This query tests the filter against the method passed in. It gives 1 here although the last
  // activated method, charAt, left the option off.
  EXPECT_EQ(queryOptionByMethod("NQCOPYPROPA", "java/lang/String", "indexOf", "(I)I"), 1);
  EXPECT_EQ(queryOptionByMethod("NQCOPYPROPA", "java/lang/Object", "indexOf", "(I)I"), 0);
  EXPECT_EQ(queryClassCompileOption("NQCOPYPROPA", "java/lang/String"), 1);
  EXPECT_EQ(queryClassCompileOption("NQCOPYPROPA", "java/lang/Strings"), 0);
}

TEST_F(Options, SubOptions) {
  EXPECT_EQ(captured_stdout(setDebugOptions, "trace(out.txt):pair(a:b):list(a:b:c):star(*):empty()"),
            "WARNING: undocumented option pair specified\n"
            "WARNING: undocumented option list specified\n"
            "WARNING: undocumented option star specified\n"
            "WARNING: undocumented option empty specified\n");
  EXPECT_EQ(optionsSet[1], 1);
  const char *s = nullptr;
  // Colons inside parentheses belong to the sub-option and do not start a new item, which is why
  // "a:b" comes back in one piece.
  ASSERT_EQ(querySubOptionStr("trace", &s), 1);
  EXPECT_STREQ(s, "out.txt");
  EXPECT_EQ(sub("pair"), "a:b");
  // The sub-option is split at colons and its parts are compared whole, so "bc" does not match
  // "a:b:c".
  EXPECT_EQ(querySubOptionMatch("list", "b"), 1);
  EXPECT_EQ(querySubOptionMatch("list", "a"), 1);
  EXPECT_EQ(querySubOptionMatch("list", "c"), 1);
  EXPECT_EQ(querySubOptionMatch("list", "bc"), 0);
  EXPECT_EQ(querySubOptionMatch("list", "d"), 0);
  EXPECT_EQ(querySubOptionMatch("star", "anything"), 1);
  EXPECT_EQ(querySubOptionMatch("empty", ""), 1);
  EXPECT_EQ(querySubOptionMatch("empty", "a"), 0);
  // An absent option matches nothing, not even the empty text that an option written "empty()"
  // accepts.
  EXPECT_EQ(querySubOptionMatch("absent", ""), 0);
}

TEST_F(Options, RepeatedNamesKeepTheLastSubOptionAndTheFilter) {
  // A repeated name replaces the sub-option completely: the shorter "ab" must not keep the "c" of
  // "abc". A filter, by contrast, survives a later mention without one.
  setCompileOptions("SKIP(5):SKIP(7):LC(abc):LC(ab):VERBOSE{a/B}{m}:VERBOSE");
  EXPECT_EQ(sub("SKIP"), "7");
  EXPECT_EQ(sub("LC"), "ab");
  EXPECT_STREQ(getRestriction("VERBOSE"), "a/B}{m");
  EXPECT_EQ(queryOption("VERBOSE"), 0);  // off until a matching method is activated
}

TEST_F(Options, ItemBoundaries) {
  // The empty item between the two colons is skipped, and the items after it are still read.
  setCompileOptions("SKIP::FORCE(x)LC:TITLE{a}{b}(lost):TROT(open");
  EXPECT_EQ(sub("FORCE"), "x");
  EXPECT_EQ(queryOption("LC"), 1);  // text after ')' begins the next item
  EXPECT_EQ(sub("TITLE"), "<none>");  // a sub-option after a filter is not stored
  EXPECT_EQ(sub("TROT"), "open");  // a missing ')' runs to the end
  EXPECT_EQ(queryOption("SKIP"), 1);
}

TEST_F(Options, UndocumentedNamesWarnOnStdout) {
  // NALL is a known name and passes silently, so the two unknown names around it show that parsing
  // goes on after a warning.
  EXPECT_EQ(captured_stdout(setCompileOptions, "FOO:NALL:BAR(1)"),
            "WARNING: undocumented option FOO specified\n"
            "WARNING: undocumented option BAR specified\n");
  EXPECT_EQ(queryOption("FOO"), 1);
  EXPECT_EQ(queryOption("NBACKEND"), 1);  // made by a group: no warning
}

TEST_F(Options, DebugGroupsPassTheirSubOptionOn) {
  setDebugOptions("ALL(x)");
  EXPECT_EQ(sub("xMIN"), "x");
  EXPECT_EQ(sub("NMIN"), "x");  // xMIN, made by ALL, is expanded in turn
  EXPECT_EQ(sub("QIC"), "x");
  EXPECT_EQ(queryOption("IMIN"), 1);
}

TEST_F(Options, AddOptionOnAnEmptyStore) {
  ASSERT_EQ(optionsSet[0], 0);
  // The name need not end at the length given: 9 characters of "COMPILINGxyz" store "COMPILING".
  EXPECT_EQ(addOption("COMPILINGxyz", 9), 1);  // only the given length counts
  EXPECT_EQ(queryOption("COMPILING"), 1);
  EXPECT_EQ(queryOption("COMPILINGxyz"), 0);
  EXPECT_EQ(optionsSet[0], 1);
  EXPECT_EQ(sub("COMPILING"), "<none>");
  EXPECT_EQ(getRestriction("COMPILING"), nullptr);
}

TEST_F(Options, AddOptionMakesAFilteredOptionUnconditional) {
  setDebugOptions("LOADING(f){a}{b}");
  ASSERT_EQ(queryOption("LOADING"), 0);
  // Adding the option in code drops its filter but keeps the sub-option. It also sets the compile
  // flag, although the name came in through the debug options.
  EXPECT_EQ(addOption("LOADING", 7), 1);
  EXPECT_EQ(queryOption("LOADING"), 1);
  EXPECT_EQ(getRestriction("LOADING"), nullptr);
  EXPECT_EQ(sub("LOADING"), "f");
  EXPECT_EQ(optionsSet[0], 1);
}

TEST_F(Options, SubOptionIntegers) {
  setCompileOptions("POLL_SLEEP(12):POLL_MINHITS(12a):POLL_COLLECTION()");
  int32_t v = -1;
  EXPECT_EQ(querySubOptionInt("POLL_SLEEP", &v), 1);
  EXPECT_EQ(v, 12);
  testing::internal::CaptureStdout();
  // "12a" is refused as a whole: the call returns 0, prints a warning and leaves the 12 of the
  // call before in v.
  EXPECT_EQ(querySubOptionInt("POLL_MINHITS", &v), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "WARNING: Suboption not an integer:POLL_MINHITS(12a)\n");
  EXPECT_EQ(v, 12);
  v = -1;
  // Empty parentheses count as the number 0 and as success, while an absent option returns 0 and
  // leaves v alone.
  EXPECT_EQ(querySubOptionInt("POLL_COLLECTION", &v), 1);
  EXPECT_EQ(v, 0);
  v = -1;
  EXPECT_EQ(querySubOptionInt("POLL_MAXRECOMPILE", &v), 0);
  EXPECT_EQ(v, -1);
}

TEST_F(Options, GlobPatterns) {
  struct Case {
    const char *pattern, *name;
    int expected;
  };
  // A leading ^ turns the whole pattern round, and | or : separates alternatives. Inside brackets
  // a reversed range works like the ordered one, a final minus stands for itself, and a backslash
  // takes the next character literally. An empty pattern matches nothing, not even an empty name,
  // and a lone ^ does not turn that into a match.
  const Case cases[] = {
      {"java/util/*", "java/util/Vector", 1},  {"java/util/*", "java/util/", 1},
      {"java/util/*", "java/utilx", 0},        {"^java/util/*", "java/util/Vector", 0},
      {"^java/util/*", "java/lang/String", 1}, {"^java/util/*", "java/utilx", 1},
      {"Hash|ArrayList", "Hash", 1},           {"Hash|ArrayList", "ArrayList", 1},
      {"Hash|ArrayList", "HashMap", 0},        {"Hash:Map", "Map", 1},
      {"||Hash||Map", "Map", 1},               {"*;Map", "Map", 1},
      {"Hash;;Map", "Hash;;Map", 1}, {"a;b", "a;b", 1},                       {"a;b", "a", 0},
      {"[a-c]x", "bx", 1},                     {"[a-c]x", "dx", 0},
      {"[c-a]x", "ax", 1},                     {"[^a-c]x", "dx", 1},
      {"[^a-c]x", "ax", 0},                    {"[ab-]", "-", 1},
      {"[\\]]", "]", 1},                       {"[a]", "", 0},
      {"?", "a", 1},                           {"?", "", 0},
      {"?", "ab", 0},                          {"\\*", "*", 1},
      {"\\*", "x", 0},                         {"*", "", 1},
      {"a*b*c", "aXbYc", 1},                   {"a*b*c", "abXc", 1},
      {"a*b*c", "acb", 0},                     {"*?x", "x", 0},
      {"*?x", "ax", 1},                        {"", "", 0},
      {"^", "x", 0},                           {"|:;", "x", 0},
  };
  for (const Case &c : cases) {
    // Each row runs twice, once as the class part and once as the method part, with * on the other
    // side so that it cannot decide the result.
    std::string filter = std::string(c.pattern) + "}{*";
    EXPECT_EQ(checkClass(filter.c_str(), c.name), c.expected) << c.pattern << " vs " << c.name;
    std::string method_filter = std::string("*}{") + c.pattern;
    EXPECT_EQ(checkMethod(method_filter.c_str(), "C", c.name, "()V"), c.expected)
        << "method " << c.pattern << " vs " << c.name;
  }
}

TEST_F(Options, FilterPairsAndSignatures) {
  // The signature is part of the method text and is compared too, so the same name with (J)V
  // fails. A filter without a signature accepts whatever the method has.
  EXPECT_EQ(checkMethod("a/B}{m(I)V", "a/B", "m", "(I)V"), 1);
  EXPECT_EQ(checkMethod("a/B}{m(I)V", "a/B", "m", "(J)V"), 0);
  EXPECT_EQ(checkMethod("a/B}{m(I)V", "a/B", "n", "(I)V"), 0);
  // The parts are read in pairs of class and method, so "x}{y" is passed over and "a/B}{m"
  // decides.
  EXPECT_EQ(checkMethod("x}{y}{a/B}{m", "a/B", "m", "()V"), 1);  // second pair
  EXPECT_EQ(checkMethod("a/B", "a/B", "m", "()V"), 0);  // lone class part matches nothing
  EXPECT_EQ(checkClass("x}{y}{a/*}{q", "a/B"), 1);
  EXPECT_EQ(checkClass("a/B", "a/B"), 0);
  // The signature also takes a filter item written NAME{C}{M(sig)} in an option string.
  setCompileOptions("NINLINING{a/B}{m(I)V}");
  activateOptions("a/B", "m", "(I)V");
  EXPECT_EQ(queryOption("NINLINING"), 1);
  activateOptions("a/B", "m", "()V");
  EXPECT_EQ(queryOption("NINLINING"), 0);
}

TEST_F(Options, SubOptionFieldsAndRanges) {
  struct Field {
    int k;
    const char *expected;
  };
  for (const Field &f : {Field{1, "lib"}, Field{2, "fn"}, Field{3, "1.2"}, Field{4, "dflt"}}) {
    // Fields are separated by commas, counted from 1 and stripped of blanks. The result has to be
    // released with vamo_free, also when it is the default text.
    char *s = getSubOpt("lib, fn ,1.2", f.k, "dflt");
    EXPECT_STREQ(s, f.expected) << f.k;
    vamo_free(s);
  }
  char *s = getSubOpt(nullptr, 1, "dflt");
  EXPECT_STREQ(s, "dflt");
  vamo_free(s);
  s = getSubOpt("a,   ,b", 2, "dflt");  // only blanks
  EXPECT_STREQ(s, "dflt");
  vamo_free(s);

  int64_t a = -1, b = -1;
  // The text is two integers around a point, not a decimal number: "3.14" gives 3 and 14.
  EXPECT_EQ(getRange("3.14", &a, &b), 1);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 14);
  EXPECT_EQ(getRange(" 7 . 2 ", &a, &b), 1);
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 2);
  // A part that is too long to be read becomes 0 while the call still reports success; the other
  // part is unaffected.
  EXPECT_EQ(getRange("123456789012345678901.5", &a, &b), 1);  // 21 characters before the point
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 5);
  EXPECT_EQ(getRange("5.12345678901234567890", &a, &b), 1);  // 20 after it
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 0);
  // Without a point the call fails, and it also sets both results to 0, so the values from before
  // are gone.
  EXPECT_EQ(getRange("314", &a, &b), 0);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(getRange(nullptr, &a, &b), 0);
}

TEST_F(Options, PropertyClassification) {
  // Stands in for the VM's block, of which the stage word at offset 5400 is filled in; that is why
  // the array has 5408 bytes.
  alignas(8) static uint8_t vm_block[5408];
  uint32_t stage = 1;
  memcpy(vm_block + 5400, &stage, 4);
  // At stage 1 the two option properties and the class path give 0, while another name, a null
  // name or a null value gives 1. At stage 2 the result is 2, even for a name that counted before.
  EXPECT_EQ(processJITProperty(vm_block, "com.zuk.jit.compileopt", "X"), 0);
  EXPECT_EQ(processJITProperty(vm_block, "com.zuk.jit.debugopt", "X"), 0);
  EXPECT_EQ(processJITProperty(vm_block, "java.class.path", "X"), 0);
  EXPECT_EQ(processJITProperty(vm_block, "user.dir", "X"), 1);
  EXPECT_EQ(processJITProperty(vm_block, nullptr, "X"), 1);
  EXPECT_EQ(processJITProperty(vm_block, "java.class.path", nullptr), 1);
  stage = 2;
  memcpy(vm_block + 5400, &stage, 4);
  EXPECT_EQ(processJITProperty(vm_block, "com.zuk.jit.compileopt", "X"), 2);
}

// An independent model of the name hash: the text padded in front to whole 7-byte chunks, and
// the product taken in 64 bits.
uint32_t reference_hash(const std::string &name) {
  if (name.empty()) return 0;
  // Zero bytes in front bring the length to a multiple of 7: a name of 8 characters gets 6 of them
  // and makes two chunks, one of 7 needs none.
  size_t pad = (7 - name.size() % 7) % 7;
  std::string t = std::string(pad, '\0') + name;
  const uint64_t p = 0x7fffffff;
  uint64_t h = 0;
  for (size_t j = 0; j * 7 < t.size(); j++) {
    const uint8_t *b = reinterpret_cast<const uint8_t *>(t.data()) + 7 * j;
    // The 56 bits of a chunk are split into two halves of 28: the first byte gives four bits to
    // each, and the other bytes go to them in turn.
    uint32_t a = uint32_t(b[0] >> 4) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[3]) << 8 | b[5];
    // A first byte with its top bit set extends the sign into the upper four bits, as a signed
    // character would. Plain ASCII names do not get here.
    if (j == 0 && pad == 0 && b[0] >= 0x80) a |= 0xf0000000u;
    if (j > 0 && b[0] >= 0x80) a |= 0xf0000000u;
    uint32_t bb = uint32_t(b[0] & 15) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[4]) << 8 | b[6];
    // Each chunk adds its own pair of random numbers, starting at index 22. The pairs repeat after
    // eight chunks, so the ninth uses the first pair again.
    uint32_t x = a + randnums[22 + 2 * (j % 8)], y = bb + randnums[23 + 2 * (j % 8)];
    uint64_t prod = (uint64_t(x) * y) % p;
    h = (h + prod) % p;
  }
  return uint32_t(h);
}

TEST_F(Options, HashProductIsMultiplicationModuloTheMersennePrime) {
  std::mt19937 rng(12345);
  const uint64_t p = 0x7fffffff;
  for (int i = 0; i < 200000; i++) {
    uint32_t x = rng() & 0x7fffffff, y = rng() & 0x7fffffff;
    // Both sides are reduced before they are compared, so the product may come back as any value
    // that is equal modulo the prime.
    ASSERT_EQ(hasher_mulmod(x, y) % p, (uint64_t(x) * y) % p) << x << " " << y;
  }
}

TEST_F(Options, HashOfNames) {
  EXPECT_EQ(hasher(0, "x"), 0u);
  EXPECT_EQ(a7, 0x24924924u);
  for (const char *const *d = documentedOptions; *d; d++)
    ASSERT_EQ(hasher(uint32_t(strlen(*d)), *d) % 0x7fffffff, reference_hash(*d)) << *d;
  // The lengths 1, 7, 8 and 36 cover a padded single chunk, a full one, a second chunk and a run
  // of six.
  for (const char *n : {"a", "abcdefg", "abcdefgh", "a_rather_long_option_name_0123456789"})
    EXPECT_EQ(hasher(uint32_t(strlen(n)), n) % 0x7fffffff, reference_hash(n)) << n;
}

TEST_F(Options, SpewListsBucketsInOrderNewestFirst) {
  setCompileOptions("NCHA:FORCE(3):SKIP{a/B}{m}:TITLE:NTITLE:LC");
  char *buf = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&buf, &size);
  // With 1 the listing shows stored options including filtered ones, with 0 the active ones, so
  // SKIP with its filter appears in the first part alone.
  spewOptions(f, 1);
  spewOptions(f, 0);
  spewOptions(nullptr, 1);
  fclose(f);
  std::string out(buf, size);
  free(buf);
  // Golden order; the test below re-derives it from the reference hash.
  EXPECT_EQ(out,
            "Global Options:\n\tFORCE(3)\n\tSKIP{a/B}{m}\n\tLC\n\tNTITLE\n\tTITLE\n\tNCHA\n"
            "Active Options:\n\tFORCE(3)\n\tLC\n\tNTITLE\n\tTITLE\n\tNCHA\n");
  std::vector<std::pair<uint32_t, std::string>> expected;
  for (const char *n : {"NCHA", "FORCE", "TITLE", "NTITLE", "LC"})
    expected.push_back({reference_hash(n) & 0xff, n});
  std::stable_sort(expected.begin(), expected.end(),
                   [](auto &x, auto &y) { return x.first < y.first; });
  std::string active_part = out.substr(out.find("Active Options:\n") + 16);
  size_t pos = 0;
  for (auto &e : expected) {
    // The search goes on from the last hit, so a name in the wrong place is not found. The tab in
    // front keeps "TITLE" from being found inside "NTITLE".
    size_t at = active_part.find("\t" + e.second, pos);
    ASSERT_NE(at, std::string::npos) << e.second;
    pos = at + 1;
  }
}

TEST_F(Options, TitleListing) {
  setCompileOptions("NINLINING:SKIP:NQCOPYPROPA{a/B}{m}");
  testing::internal::CaptureStdout();
  showAllDocOptions();
  std::string out = testing::internal::GetCapturedStdout();
  std::vector<std::string> lines;
  for (size_t p = 0, q; (q = out.find('\n', p)) != std::string::npos; p = q + 1)
    lines.push_back(out.substr(p, q - p));
  // A heading and a closing line enclose 251 option lines.
  ASSERT_EQ(lines.size(), 253u);
  EXPECT_EQ(lines[0], "------------------COMPILER OPTIONS-------------------");
  EXPECT_EQ(lines[252], "----------------END OF COMPILER OPTIONS -------------");
  // An unconditional option is shown as Active; one with a filter shows the filter in braces
  // instead, as NQCOPYPROPA does below.
  EXPECT_EQ(lines[1], " SKIP  Active");
  EXPECT_EQ(lines[2], " NALL  ");
  EXPECT_EQ(lines[3], " NINLINING  Active");
  EXPECT_EQ(lines[4], "  NINLINECAST  Active");  // members, sorted by bytes ('C' < '_')
  EXPECT_EQ(lines[5], "  NINLINEJSR  Active");
  auto index = [&](const std::string &l) {
    return std::find(lines.begin(), lines.end(), l) - lines.begin();
  };
  EXPECT_LT(index(" NQOPTIMIZE  "), index("  NQCOPYPROPA {a/B}{m} "));
  EXPECT_LT(index("  NQCOPYPROPA {a/B}{m} "), index(" NDOPT  "));
  EXPECT_LT(index(" NDOPT  "), index(" NGLOBAL  "));
  // The + 1 asks for the member directly below its group's line, where the checks around it ask
  // just for the order.
  EXPECT_EQ(index(" NGLOBAL  ") + 1, index("  NCHA  "));
  EXPECT_LT(index("  WRITE_BARRIER  "), index(" NOTHER  "));
  EXPECT_LT(index(" NOTHER  "), index("  FORCE  "));  // ungrouped names sort with NOTHER's
  EXPECT_EQ(lines[251].substr(0, 2), "  ");
}

TEST_F(Options, FiltersStayIntactUnderConcurrentMatching) {
  setCompileOptions("NQCOPYPROPA{java/util/*}{get*}:NDOPT{^java/*}{*(I)V}:NCHA");
  // Copies the filter texts before the threads start, so that a matcher writing into the stored
  // strings would show up in the comparison at the end.
  const std::string f1 = getRestriction("NQCOPYPROPA"), f2 = getRestriction("NDOPT");
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; i++) {
        const char *cls = (i + t) % 2 ? "java/util/Vector" : "a/B";
        // The threads overwrite each other's activation here, so the active state is not checked;
        // the calls are there to run against the queries below.
        activateOptions(cls, "getX", "(I)V");
        int q1 = queryOptionByMethod("NQCOPYPROPA", cls, "getX", "(I)V");
        int q2 = queryOptionByMethod("NDOPT", cls, "getX", "(I)V");
        // An odd i + t picks java/util/Vector, which the first filter accepts and the second, with
        // its ^, refuses. An even one picks a/B, where it is the other way round.
        if (q1 != ((i + t) % 2) || q2 != 1 - ((i + t) % 2)) wrong++;
      }
    });
  }
  for (auto &th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(f1, getRestriction("NQCOPYPROPA"));
  EXPECT_EQ(f2, getRestriction("NDOPT"));
}

TEST_F(Options, TablesHaveTheirSizes) {
  // The lists carry no length and end with a null pointer, so this walk also needs that end to be
  // in place.
  auto count = [](const char *const *l) {
    int n = 0;
    while (l[n]) n++;
    return n;
  };
  EXPECT_EQ(count(documentedOptions), 340);
  // The compile names come first in the table, so the constant is both their number and the index
  // of the first name after them.
  EXPECT_STREQ(documentedOptions[kDocumentedCompileOptions], "break_before");
  EXPECT_EQ(count(impliedNALL), 6);
  EXPECT_EQ(count(impliedNQOPTIMIZE), 32);
  EXPECT_EQ(count(impliedNINLINING), 42);
  EXPECT_EQ(count(impliedNDOPT), 17);
  EXPECT_EQ(count(impliedNGLOBAL), 2);
  EXPECT_EQ(count(impliedNOTHER), 47);
  EXPECT_EQ(count(impliedNBACKEND), 0);
  EXPECT_EQ(count(impliedDebugALL), 16);
  EXPECT_EQ(count(impliedDebugxMIN), 4);
  EXPECT_EQ(count(globalOptions), 4);
}

}  // namespace
