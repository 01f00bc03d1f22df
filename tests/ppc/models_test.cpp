// The processor models and their selection: cedar's and maple's tables row by row, the telling
// values of the other models, unknown and rejected keys, the choice of model and issue-limit row
// for every VAMO_PROCESSOR_TYPE, and the coverage of every key the encoders produce.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "host/startup.h"
#include "host/vamo.h"
#include "minfo.h"
#include "ppc/cpu_model.h"
#include "ppc/encoders.h"
#include "codegen/codegen_services.h"
#include "codegen/codegen_start.h"
#include "emit_operand.h"
#include "exec_util.h"
#include "key_coverage.h"
#include "op_codes.h"
#include "vmrecords.h"

namespace {

constexpr uint32_t RC = KEY_RC;
uint32_t K(uint32_t po, uint32_t xo = 0) { return inst_key(po, xo); }

// Forms by mnemonic: the keys the encoders give them.
const std::map<std::string, uint32_t> &forms() {
  static const std::map<std::string, uint32_t> f = {
      {"addi", K(14)}, {"addis", K(15)}, {"add", K(31, 266)}, {"subf", K(31, 40)},
      {"neg", K(31, 104)}, {"addic", inst_key(12, 0, KEYV_CARRY)},
      {"addic.", inst_key(13, 0, KEYV_CARRY | KEYV_RC)}, {"addc", inst_key(31, 10, KEYV_CARRY)},
      {"adde", inst_key(31, 138, KEYV_CARRY)}, {"addme", inst_key(31, 234, KEYV_CARRY)},
      {"addze", inst_key(31, 202, KEYV_CARRY)}, {"subfic", inst_key(8, 0, KEYV_CARRY)},
      {"subfe", inst_key(31, 136, KEYV_CARRY)}, {"subfme", inst_key(31, 232, KEYV_CARRY)},
      {"subfze", inst_key(31, 200, KEYV_CARRY)}, {"and", K(31, 28)}, {"andi.", K(28)},
      {"andis.", K(29)}, {"or", K(31, 444)}, {"ori", K(24)}, {"oris", K(25)}, {"xor", K(31, 316)},
      {"xori", K(26)}, {"xoris", K(27)}, {"slw", K(31, 24)}, {"srw", K(31, 536)},
      {"sraw", K(31, 792)}, {"srawi", K(31, 824)}, {"sld", K(31, 27)}, {"srd", K(31, 539)},
      {"srad", K(31, 794)}, {"sradi", K(31, 413)}, {"rlwinm", K(21)}, {"rlwimi", K(20)},
      {"rlwnm", K(23)}, {"rldicl", K(30, 0)}, {"rldicr", K(30, 1)}, {"rldic", K(30, 2)},
      {"rldimi", K(30, 3)}, {"extsb", K(31, 954)}, {"extsh", K(31, 922)}, {"extsw", K(31, 986)},
      {"cmp", K(31)}, {"cmpi", K(11)}, {"cmpl", K(31, 32)}, {"cmpli", K(10)}, {"tw", K(31, 4)},
      {"twi", K(3)}, {"td", K(31, 68)}, {"tdi", K(2)}, {"nop", inst_key(24, 0, KEYV_NOP)},
      {"cntlzw", K(31, 26)}, {"mtcrf", inst_key(31, 144, KEYV_MTCRF)}, {"mfcr", K(31, 19)},
      {"mtspr", K(31, 467)}, {"mfspr", K(31, 339)}, {"mulli", K(7)}, {"mullw", K(31, 235)},
      {"mulhw", K(31, 75)}, {"mulhwu", K(31, 11)}, {"mulld", K(31, 233)}, {"mulhd", K(31, 73)},
      {"mulhdu", K(31, 9)}, {"divw", K(31, 491)}, {"divwu", K(31, 459)}, {"divd", K(31, 489)},
      {"divdu", K(31, 457)}, {"mul", inst_key(31, 107, KEYV_MQ)}, {"div", K(31, 331)},
      {"crand", K(19, 257)}, {"crandc", K(19, 129)}, {"cror", K(19, 449)}, {"crnor", K(19, 33)},
      {"crxor", K(19, 193)}, {"creqv", K(19, 289)}, {"fadd", K(63, 21)}, {"fadds", K(59, 21)},
      {"fsub", K(63, 20)}, {"fsubs", K(59, 20)}, {"fmul", K(63, 25)}, {"fmuls", K(59, 25)},
      {"fmadd", K(63, 29)}, {"fmadds", K(59, 29)}, {"fnmsub", K(63, 30)}, {"fnmsubs", K(59, 30)},
      {"fmr", K(63, 72)}, {"fabs", K(63, 264)}, {"frsp", K(63, 12)}, {"fctiwz", K(63, 15)},
      {"fctidz", K(63, 815)}, {"fcfid", K(63, 846)}, {"fcmpu", inst_key(63, 0, KEYV_ALT)},
      {"mcrfs", K(63, 64)}, {"fdiv", K(63, 18)}, {"fdivs", K(59, 18)}, {"stb", K(38)},
      {"stbu", K(39)}, {"sth", K(44)}, {"sthu", K(45)}, {"stw", K(36)}, {"stwu", K(37)},
      {"std", K(62, 0)}, {"stdu", K(62, 1)}, {"stfs", K(52)}, {"stfsu", K(53)}, {"stfd", K(54)},
      {"stfdu", K(55)}, {"stbx", K(31, 215)}, {"stbux", K(31, 247)}, {"sthx", K(31, 407)},
      {"sthux", K(31, 439)}, {"stwx", K(31, 151)}, {"stwux", K(31, 183)}, {"stdx", K(31, 149)},
      {"stdux", K(31, 181)}, {"stfsx", K(31, 663)}, {"stfsux", K(31, 695)}, {"stfdx", K(31, 727)},
      {"stfdux", K(31, 759)}, {"lbz", K(34)}, {"lbzu", K(35)}, {"lhz", K(40)}, {"lhzu", K(41)},
      {"lha", K(42)}, {"lhau", K(43)}, {"lwz", K(32)}, {"lwzu", K(33)}, {"lwa", K(58, 2)},
      {"ld", K(58, 0)}, {"ldu", K(58, 1)}, {"lfs", K(48)}, {"lfsu", K(49)}, {"lfd", K(50)},
      {"lfdu", K(51)}, {"lbzx", K(31, 87)}, {"lbzux", K(31, 119)}, {"lhzx", K(31, 279)},
      {"lhzux", K(31, 311)}, {"lhax", K(31, 343)}, {"lwzx", K(31, 23)}, {"lwzux", K(31, 55)},
      {"lwax", K(31, 341)}, {"lwaux", K(31, 373)}, {"ldx", K(31, 21)}, {"ldux", K(31, 53)},
      {"lfsx", K(31, 535)}, {"lfsux", K(31, 567)}, {"lfdx", K(31, 599)}, {"lfdux", K(31, 631)},
      {"lwarx", K(31, 20)}, {"ldarx", K(31, 84)}, {"stwcx.", K(31, 150)}, {"stdcx.", K(31, 214)},
      {"mcrxr", inst_key(31, 512, KEYV_ALT)},
  };
  return f;
}

// "form ... form" (a trailing point after a register form's name is its record form) with one
// class and latency.
struct TableRow {
  uint32_t unit, latency;
  const char *forms;
};

uint32_t key_of(const std::string &name) {
  auto it = forms().find(name);
  if (it != forms().end()) return it->second;
  // A record form: the plain form's key with the record variant.
  std::string plain = name.substr(0, name.size() - 1);
  EXPECT_TRUE(name.back() == '.' && forms().count(plain)) << name;
  return forms().count(plain) ? forms().at(plain) | RC : 0;
}

void expect_rows(execute_info_fn model, const std::vector<TableRow> &rows) {
  for (const TableRow &r : rows) {
    std::istringstream words(r.forms);
    std::string f;
    while (words >> f) {
      execute_info info{};
      ASSERT_EQ(execute_info_lookup(model, key_of(f), &info), 1) << f;
      EXPECT_EQ(info.unit, r.unit) << f;
      EXPECT_EQ(info.latency, r.latency) << f;
    }
  }
}

TEST(Models, CedarTable) {
  expect_rows(get_execute_info_cedar, {
      {3, 1, "addi addis add subf neg addic addic. addc adde addme addze subfic subfe subfme subfze "
             "and andi. andis. or ori oris xor xori xoris slw srw sraw srawi sld srd srad sradi "
             "rlwinm rlwimi rlwnm rldicl rldicr rldic rldimi extsb extsh extsw cmp cmpi cmpl cmpli "
             "tw twi td tdi nop add. or. rlwinm. sradi. extsw."},
      {12, 2, "cntlzw mtcrf"},
      {12, 3, "mfcr mtspr"},
      {12, 4, "mulli mfspr"},
      {12, 6, "mullw mulhw mulhwu mullw."},
      {12, 9, "mulld mulhd mulhdu"},
      {12, 21, "divw divwu divw."},
      {12, 37, "divd divdu"},
      {12288, 1, "crand crandc cror crnor crxor creqv"},
      {192, 3, "fadd fadds fsub fsubs fmul fmuls fmadd fnmsub fnmsubs fmr fabs frsp fctiwz fctidz "
               "fcfid fcmpu mcrfs"},
      {192, 21, "fdivs"},
      {192, 25, "fdiv"},
      {48, 1, "stb stbu sth sthu stw stwu std stdu stfs stfsu stfd stfdu"},
      {48, 2, "lbz lbzu lhz lhzu lha lhau lwz lwzu lwa ld ldu lbzx lbzux lhzx lhzux lhax lwzx lwzux "
              "lwax lwaux ldx ldux"},
      {48, 3, "lfs lfsu lfd lfdu"},
      {48, 4, "stbx stbux sthx sthux stwx stwux stdx stdux stfsx stfdx lfsx lfsux lfdx lfdux lwarx "
              "ldarx stwcx. stdcx. mcrxr mul div"},
      // Keys added beside their families.
      {48, 4, "stfsux stfdux"},
      {192, 3, "fmadds"},
  });
}

TEST(Models, MapleTableWithItsNopAndRecordVariants) {
  for (execute_info_fn model : {get_execute_info_maple, get_execute_info_rowan}) {
    expect_rows(model, {
        {3, 1, "tw twi td tdi nop"},
        {3, 2, "addi addis add subf neg addic addc adde addme addze subfic subfe subfme subfze and "
               "andi. andis. or ori oris xor xori xoris slw srw sraw srawi sld srd srad sradi rlwinm "
               "rlwimi rlwnm rldicl rldicr rldic rldimi extsb extsh extsw cntlzw"},
        {3, 3, "cmp cmpi cmpl cmpli mfspr mtspr and. or. xor. add. subf. neg."},
        {3, 4, "mulli mul"},
        {3, 5, "mullw mulhw mulhwu addic. addze. slw. srw. sraw. srawi. sld. srd. srad. sradi. "
               "rlwinm. rlwimi. rlwnm. rldicl. rldicr. rldic. rldimi. extsw."},
        {3, 7, "mulld mulhd mulhdu"},
        {3, 8, "mullw. mulhw."},
        {3, 10, "mulld."},
        {3, 36, "divw divwu div"},
        {3, 39, "divw. divwu."},
        {3, 68, "divd divdu"},
        {3, 71, "divd. divdu."},
        {12288, 3, "mfcr mtcrf"},
        {12288, 4, "crand crandc cror crnor crxor creqv"},
        {192, 1, "mcrfs"},
        {192, 6, "fadd fadds fsub fsubs fmul fmuls fmadd fnmsub fnmsubs fmr fabs frsp fctiwz fctidz "
                 "fcfid"},
        {192, 8, "fcmpu"},
        {192, 32, "fdiv fdivs"},
        {48, 1, "stb sth stw std stbx sthx stwx stdx"},
        {48, 2, "stbu sthu stwu stdu stbux sthux stwux stdux stfs stfsu stfd stfdu stfsx stfdx"},
        {48, 3, "lbz lbzu lhz lhzu lwz lwzu ld ldu lbzx lhzx lwzx ldx"},
        {48, 4, "lbzux lhzux lwzux ldux"},
        {48, 5, "lha lhau lhax lwa lwax lwaux lfs lfsu lfd lfdu lfsx lfsux lfdx lfdux"},
        {48, 10, "lwarx ldarx stwcx. stdcx."},
        // Keys added beside their families.
        {48, 2, "stfsux stfdux"},
        {192, 6, "fmadds"},
        {3, 8, "mulhwu."},
        {3, 10, "mulhd. mulhdu."},
    });
    execute_info info{};
    EXPECT_EQ(execute_info_lookup(model, key_of("mcrxr"), &info), 0) << "no encoder sequence emits it";
  }
}

TEST(Models, TellingValuesOfTheOtherModels) {
  expect_rows(get_execute_info_birch, {
      {3, 1, "add subf addi and or cmp rlwinm"},
      {48, 2, "lbz lhz lwz lwzx ldx"},
      {48, 3, "stb stw stwx stdx lfs lfd lfsx sld srd srad sradi extsw mulld mulhd divd td cntlzw"},
      {12, 4, "mullw"},
      {12, 20, "divw"},
      {192, 32, "fdiv"},
      {192, 18, "fdivs"},
      {192, 3, "fadd fmul fsub"},
      {768, 1, "crand cror crxor creqv"},
      {12, 3, "mfcr"},
  });
  expect_rows(get_execute_info_dogwood, {
      {3, 1, "add subf addi and or cmp rlwinm"},
      {48, 1, "lbz lwz ld stb stw std lfd stfd lwzx stdx mfspr mtspr"},
      {3, 21, "mullw mulhw"},
      {3, 35, "mulld mulhd"},
      {3, 67, "divw divwu divd divdu"},
      {3, 14, "mulli"},
      {192, 4, "fadd fsub fadds"},
      {192, 7, "fmul fmuls fmadd fnmsub"},
      {192, 31, "fdiv fdivs"},
      {12288, 1, "crand cror crxor creqv"},
  });
  for (execute_info_fn model : {get_execute_info_elmwood, get_execute_info_larch})
    expect_rows(model, {
        {3, 1, "add subf neg cmp cmpi cmpl cmpli addic addc adde addze subfic subfe tw twi td tdi"},
        {12, 1, "and or xor ori slw srw sraw sld rlwinm rldicl extsb extsh extsw"},
        {12, 4, "fadd fsub fmul frsp"},
        {12, 12, "fctiwz fctidz fcfid"},
        {12, 36, "fdiv fdivs"},
        {12, 19, "mullw"},
        {12, 21, "mulhw"},
        {12, 35, "mulld"},
        {12, 67, "mulhd"},
        {3, 40, "divw"},
        {3, 72, "divd"},
        {48, 2, "lbz lwz ld lfd lwzx"},
        {48, 1, "stb stw std stfd stwx"},
        {768, 1, "crand cror crxor creqv"},
    });
  expect_rows(get_execute_info_alder, {
      {3, 1, "addi ori rlwinm cmpi"},
      {3, 6, "add or and lwzx stwx"},
      {48, 2, "lwz stw lbz sth"},
      {3072, 1, "crand cror crxor creqv"},
  });
}

TEST(Models, EveryModelKnowsTheUpdateIndexedHalfwordLoad) {
  for (execute_info_fn model :
       {get_execute_info_alder, get_execute_info_birch, get_execute_info_cedar,
        get_execute_info_dogwood, get_execute_info_elmwood, get_execute_info_larch,
        get_execute_info_maple, get_execute_info_rowan}) {
    execute_info info{};
    EXPECT_EQ(execute_info_lookup(model, 0x4dc1f, &info), 1);
  }
}

// The models' values fit the units of the rows they are chosen for.
TEST(Models, ClassesFitTheirRows) {
  struct Row {
    execute_info_fn model;
    std::set<uint32_t> forbidden;
  } rows[] = {
      {get_execute_info_elmwood, {UNIT_FPU, UNIT_CRLU, UNIT_SRU}},
      {get_execute_info_larch, {UNIT_FPU, UNIT_CRLU, UNIT_SRU}},
      {get_execute_info_birch, {UNIT_CRLU, UNIT_SRU}},
      {get_execute_info_dogwood, {UNIT_MCIU, UNIT_SRU}},
  };
  for (const Row &r : rows)
    for (auto &[name, key] : forms())
      for (uint32_t k : {key, key | RC}) {
        execute_info info{};
        if (execute_info_lookup(r.model, k, &info) == 1) {
          EXPECT_EQ(r.forbidden.count(info.unit), 0u) << name;
        }
      }
}

TEST(Models, BirchAndAlderRejectTheSixtyFourBitForms) {
  for (execute_info_fn model : {get_execute_info_birch, get_execute_info_alder})
    for (const char *f : {"tdi", "ld", "ldu", "lwa", "std", "stdu", "rldicl", "rldicr", "rldic",
                          "rldimi", "rldicl.", "rldicr.", "rldic.", "rldimi.", "fctidz", "fcfid"}) {
      execute_info info{};
      EXPECT_EQ(execute_info_lookup(model, key_of(f), &info), -1) << f;
    }
}

struct Named {
  ClassBlock cb{};
  MethodBlock mb{};
  EmitContextT c{};
  Named() {
    cb.name = "pkg/Cls";
    mb.clazz = &cb;
    mb.name = "meth";
    emit_context_init_oneoff(&c, nullptr, nullptr);
    c.mb = &mb;
  }
};

TEST(ModelsDeathTest, AnUnknownKeyEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "fast");
  Named n;
  execute_info info{};
  EXPECT_EXIT(get_execute_info_cedar(&n.c, inst_key(1, 5, 2), &info, 8), testing::ExitedWithCode(255),
              "Unregistered instruction at pkg/Cls/meth : major=1, minor=5, misc=2\n");
  EXPECT_EXIT(get_execute_info_maple(&n.c, key_of("mcrxr"), &info, 8), testing::ExitedWithCode(255),
              "Unregistered instruction at pkg/Cls/meth : major=31, minor=512, misc=2\n");
  EXPECT_EXIT(get_execute_info_birch(&n.c, key_of("ld"), &info, 8), testing::ExitedWithCode(255),
              "Unsupported instruction at pkg/Cls/meth : major=58, minor=0, misc=0\n");
  EXPECT_EXIT(get_execute_info_alder(&n.c, key_of("rldic."), &info, 8), testing::ExitedWithCode(255),
              "Unsupported instruction at pkg/Cls/meth : major=30, minor=2, misc=4\n");
}

// Birch's model ends the process on a scheduled 64-bit word.
TEST(ModelsDeathTest, BirchEndsTheProcessOnAScheduledDoublewordLoad) {
  GTEST_FLAG_SET(death_test_style, "fast");
  uint32_t blr = 0x4e800020;
  EXPECT_EXIT(build_code_scheduled([](EmitContextT *c) { emit_move_gr_memd(c, 3, 4, 8, MEMK_FIELD); },
                                   blr, CPU_TYPE_BIRCH),
              testing::ExitedWithCode(255), "Unsupported instruction at .*: major=58, minor=0");
}

// ---------------------------------------------------------------------------------------------

struct TypeScope {
  TypeScope() : saved(vamo_processor_type), model(get_execute_info) {}
  ~TypeScope() {
    vamo_processor_type = saved;
    get_execute_info = model;
  }
  int64_t saved;
  execute_info_fn model;
};

TEST(Selection, EveryOverrideSelectsAModelAndARow) {
  struct Case {
    const char *text;
    execute_info_fn model;
    int row;
  } cases[] = {
      {"0", get_execute_info_maple, 12},    {"6", get_execute_info_birch, 6},
      {"7", get_execute_info_cedar, 7},     {"8", get_execute_info_cedar, 8},
      {"9", get_execute_info_dogwood, 9},   {"10", get_execute_info_elmwood, 10},
      {"11", get_execute_info_larch, 11},   {"12", get_execute_info_maple, 12},
      {"13", get_execute_info_cedar, 13},   {"14", get_execute_info_rowan, 14},
      {"15", get_execute_info_maple, 12},   {"-3", get_execute_info_maple, 12},
      {"abc", get_execute_info_maple, 12},
  };
  TypeScope scope;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    vamo_processor_type = processor_type_from_text(c.text);
    set_get_execute_info(vamo_processor_type);
    EXPECT_EQ(get_execute_info, c.model);
    EXPECT_EQ(vamo_processor_type & CPU_TYPE_ROW_MASK, c.row);
  }
}

// The types start-up serves are exactly those whose model takes the 64-bit forms every compiled
// method holds; birch's model would end the VM at the first of them. The rows 1 to 5 have no
// model (the default stands in) and are not served either.
TEST(Selection, ServedTypesSelectModelsThatTakeTheDoublewordForms) {
  TypeScope scope;
  for (int v = 0; v <= 14; v++) {
    SCOPED_TRACE(v);
    vamo_processor_type = processor_type_from_text(std::to_string(v).c_str());
    set_get_execute_info(vamo_processor_type);
    EXPECT_EQ(vamo_processor_type & CPU_TYPE_ROW_MASK, v == 0 ? 12 : v);
    // Birch's model rejects them; the rows 1 to 5 get the default model.
    int want = v == 6 ? -1 : 1;
    for (const char *form : {"ld", "std", "tdi", "rldicl"}) {
      execute_info info{};
      EXPECT_EQ(execute_info_lookup(get_execute_info, key_of(form), &info), want) << form;
    }
    EXPECT_EQ(cpu_type_served(vamo_processor_type), v == 0 || v > 6);
  }
}

TEST(Selection, IssueLimitsByRow) {
  // slots, SCIU, MCIU, LSU, FPU, BPU, CRLU, SRU
  const int table[15][8] = {
      {0, 0, 0, 0, 0, 0, 0, 0}, {4, 2, 1, 1, 1, 1, 0, 0}, {2, 1, 0, 1, 1, 1, 0, 1},
      {4, 2, 1, 2, 2, 1, 1, 0}, {2, 1, 0, 1, 1, 1, 0, 1}, {2, 1, 0, 1, 1, 1, 0, 1},
      {4, 2, 1, 1, 1, 1, 0, 0}, {4, 2, 1, 2, 2, 1, 1, 0}, {4, 2, 1, 2, 2, 1, 1, 0},
      {3, 1, 0, 1, 1, 1, 1, 0}, {4, 1, 1, 1, 0, 1, 0, 0}, {4, 1, 1, 1, 0, 1, 0, 0},
      {5, 2, 0, 2, 2, 1, 1, 0}, {5, 2, 0, 2, 2, 1, 1, 0}, {5, 2, 0, 2, 2, 1, 1, 0}};
  const char *names[15] = {"none",    "hazel",   "juniper", "poplar",  "linden",
                           "alder",   "birch",   "hemlock", "cedar",   "dogwood",
                           "elmwood", "larch",   "maple",   "spruce",  "rowan"};
  TypeScope scope;
  for (int row = 0; row < 15; row++) {
    SCOPED_TRACE(row);
    vamo_processor_type = 0xa0000000 + row;
    int got[8] = {get_slot_num_for_ppc_schd(), get_max_SCIU_for_ppc_schd(),
                  get_max_MCIU_for_ppc_schd(), get_max_LSU_for_ppc_schd(),
                  get_max_FPU_for_ppc_schd(),  get_max_BPU_for_ppc_schd(),
                  get_max_CRLU_for_ppc_schd(), get_max_SRU_for_ppc_schd()};
    for (int k = 0; k < 8; k++) EXPECT_EQ(got[k], table[row][k]) << "column " << k;
    EXPECT_STREQ(_get_cpu_string(0xa0000000 + row), names[row]);
  }
  EXPECT_STREQ(_get_cpu_string(0x80000006), "birch");
  EXPECT_STREQ(_get_cpu_string(0xa000000f), "unknown");
}

TEST(Selection, TheNameTableHasThePartsGrouping) {
  std::map<uint32_t, int> by_code;
  std::set<std::string> names;
  for (const CpuNameRow &r : cpu_name_table) {
    by_code[r.code]++;
    EXPECT_TRUE(names.insert(r.name).second) << r.name;
  }
  EXPECT_EQ(by_code[0xffff], 11);
  EXPECT_EQ(by_code[0x80000006], 21);
  EXPECT_EQ(by_code[0xa0000008], 4);
  EXPECT_EQ(by_code[0xa000000b], 5);
  EXPECT_EQ(by_code[0xa000000c], 3);
  EXPECT_EQ(by_code[0xa000000e], 2);
  EXPECT_EQ(by_code[0xefff], 2);
  EXPECT_EQ(cpu_name_table[CPU_NAME_ROWS - 1].code, 0xefffu);
  EXPECT_EQ(cpu_name_table[CPU_NAME_ROWS - 2].code, 0xefffu);
}

// ---------------------------------------------------------------------------------------------
// Key coverage: every key the encoder cases hand the scheduler, on cedar, maple and rowan (whose
// sequences differ), is known to every model on the rows it is chosen for, and its class has units
// there.

constexpr uint32_t NP = EMIT_NO_TOC_POOL;
constexpr uint32_t RW = 0x40000000, MP = 0x20000000, CASE_CPU = RW | MP;
struct EncoderCase {
  const char *text;
  uint32_t flags;
  void (*emit)(EmitContextT *);
};
#define CASE(text, flags, ...) {text, flags, [](EmitContextT *c) { __VA_ARGS__; }},
const EncoderCase encoder_cases[] = {
#include "int_encoder_cases.inc"
#include "mem_arith_cases.inc"
#include "fp_cases.inc"
};
#undef CASE

TEST(KeyCoverage, EveryKeyOfTheEncoderCasesIsKnownWhereItsModelIsChosen) {
  TypeScope scope;
  static uint32_t buffer[1024];
  std::set<uint32_t> keys;
  for (int64_t type : {CPU_TYPE_CEDAR, CPU_TYPE_MAPLE, CPU_TYPE_ROWAN}) {
    vamo_processor_type = type;
    set_get_execute_info(CPU_TYPE_CEDAR);
    for (const EncoderCase &k : encoder_cases) log_scheduled_keys(k.emit, k.flags & ~CASE_CPU, buffer, &keys);
  }
  ASSERT_GT(keys.size(), 100u);
  EXPECT_EQ(key_coverage_failures(keys), "");
}

}  // namespace
