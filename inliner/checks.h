// The inliner's admission rules: the ordered restrictions that decide whether a callee may be
// inlined at all, the tiny and trivial marks of a call site, and the extra code attributes that
// the front end reserves for the sites it may expand in place.
#pragma once

#include <cstdint>

#include "frontend/prescan.h"

struct minfo;
struct crinfo;
struct MethodBlock;
struct milist;
struct MIsinfoT;
struct MIainfoT;

// Explanation codes of the inliner's report that the checks record.
enum : uint32_t {
  EXPLAIN_UNDEFINED = 0,         // nothing recorded yet
  EXPLAIN_INLINED = 1,
  EXPLAIN_OPTION = 2,            // switched off by an option or the stop lists
  EXPLAIN_NESTED_VIRTUAL_OPTION = 8,
  EXPLAIN_NOT_INLINABLE = 14,    // the callee is marked not inlinable
  EXPLAIN_RECURSION_DISABLED = 15,
  EXPLAIN_RECURSIVE = 16,
  EXPLAIN_RELATIVE_RECURSIVE = 18,
  EXPLAIN_FORNAME = 22,
  EXPLAIN_NEWINSTANCE = 23,
  EXPLAIN_CALLER_LOADER = 24,
  EXPLAIN_MATH = 25,
  EXPLAIN_TRIVIAL = 26,          // expanded as a trivial method (counted as inlined)
  EXPLAIN_OVERRIDDEN = 27,
  EXPLAIN_INDEXOF = 29,
  EXPLAIN_SECURITY = 30,
  EXPLAIN_EXCEPTION_CLASS = 31,
  EXPLAIN_UNREACHABLE = 32,
  EXPLAIN_NULL_RECEIVER = 33,
  EXPLAIN_LOOP_INTO_TRY = 34,
  EXPLAIN_TRY_INTO_LOOP = 35,
  EXPLAIN_UNRESOLVED = 36,
  EXPLAIN_NOT_INLINABLE_KIND = 37,
  EXPLAIN_IN_TRY = 40,
  EXPLAIN_SYNC_INTO_TRY = 41,
  EXPLAIN_TRY_INTO_SYNC = 42,
  EXPLAIN_NESTED_VIRTUAL = 43,
  EXPLAIN_SYNCHRONIZED = 44,
  EXPLAIN_RECEIVER_ON_STACK = 45,
  EXPLAIN_INTERFACE_NOT_INLINED = 46,
  EXPLAIN_TOO_LARGE = 49,
  EXPLAIN_CONTEXT_SIZE = 50,
  EXPLAIN_NATIVE = 53,
  EXPLAIN_ABSTRACT = 54,
  EXPLAIN_TRY = 55,
  EXPLAIN_JSR = 56,
  EXPLAIN_UNRESOLVED_ACCESS = 57,
  EXPLAIN_NO_RETURN = 58,
  EXPLAIN_NO_SUMMARY = 59,
  EXPLAIN_NOT_DEVIRTUALIZED = 61,
  EXPLAIN_INTERFACE_NOT_DEVIRTUALIZED = 62,
  EXPLAIN_MULTIPLE_IMPLEMENTATIONS = 64,
  EXPLAIN_HALF_DEVIRTUALIZATION = 65,
  EXPLAIN_STRING_PATTERN_REMOVED = 66,
  EXPLAIN_TOTAL_SIZE = 68,
  EXPLAIN_DEPTH = 69,
  EXPLAIN_ALLOCATION_CLASS = 70,
  EXPLAIN_RESTRICTION = 71,      // not inlined for a limit of this build
  EXPLAIN_UNKNOWN = 73,
  MI2_EXPLANATIONS = 74,
};

// Saved request-option bits the checks read (bit k of crinfo.options[k / 32]).
enum : uint32_t {
  OPT0_NMI_STATIC = 0x2,
  OPT0_NMI_NONVIRTUAL = 0x4,
  OPT0_NMI_VIRTUAL = 0x8,
  OPT0_NMI_INTERFACE = 0x10,
  OPT0_NMI_EXTTAILREC = 0x20,
  OPT0_NMI_TAILREC = 0x40,
  OPT0_NMI_RECUNFOLD = 0x80,
  OPT0_NMI_DVIRTUAL = 0x100,
  OPT0_NMI_DINTERFACE = 0x200,
  OPT0_NMI_DVIRTUAL_ONLY = 0x400,
  OPT0_NMI_DINTERFACE_ONLY = 0x800,
  OPT0_NMI_VIRTUALRECURTION = 0x1000,
  OPT0_NMI_CHAPATCH = 0x2000,
  OPT0_NMI_HALFDEVIRTUAL = 0x4000,
  OPT0_NMI_TRIVIAL = 0x8000,
  OPT0_NMI_TINY = 0x10000,
  OPT0_NMI_TRIVIAL_BY_CATTR = 0x20000,
  OPT0_NMI_SYNC = 0x40000,
  OPT0_NMI_TRY = 0x80000,
  OPT0_NMI_LOOP = 0x200000,
  OPT0_NMI_UNRESOLVED = 0x400000,
  OPT0_NMI_IN_LOOP = 0x800000,
  OPT0_NMI_OUTOF_LOOP = 0x1000000,
  OPT0_NMI_IN_TRY = 0x2000000,
  OPT0_NMI_IN_SYNC = 0x4000000,
  OPT0_NMI_NESTEDVIRTUAL = 0x8000000,
  OPT0_NMI_USE_MCCINFO = 0x10000000,
  OPT0_NMI_FRAMEINFO = 0x20000000,
  OPT0_NMI_CLASSFLOW = 0x40000000,
  OPT1_NCHA = 0x1,
  OPT1_NPREEXISTENCE = 0x2000,
  OPT1_NIPA = 0x8000000,
};

// Method-block flag bits the checks read or set, besides the prescan's MBJ_PLAIN_CODE (tiny by
// flag), MBJ_TINY (tiny by definition) and MBJ_VIRTUAL_CALLS (frontend/prescan.h).
enum : uint64_t {
  MBJ_MOSTLY_OVERRIDDEN = 0x400,
  MBJ_RECURSIVE = 0x800,
  MBJ_INLINING_OFF = 0x2000,
  MBJ_INLINED_TINY = 0x40000,  // inlined as a tiny or trivial method somewhere (the prescan's
                               // leaf bit: both are only ever set)
  MBJ_FRAME_FREE = 0x40000,    // neither the method nor what it may call needs a frame record
  MBJ_NEEDS_FRAMES = 0x80000,  // (the prescan's MBJ_VIRTUAL_CALLS bit)
  MBJ_RECURSION_OFF = 0x100000,
  MBJ_INLINING_OFF2 = 0x10000000,
};

// 1 when no restriction forbids inlining callee into caller. With a site record the refusal's
// explanation and the site's flags are recorded; without one the rules only answer.
int check_common_info_and_restriction_using_mb(MethodBlock *callee, MethodBlock *caller, milist *site,
                                               crinfo *request, MIainfoT *mia);
// Sets the trivial and tiny marks of the site.
void check_target_is_tiny_method(milist *site, MethodBlock *callee, minfo *mi);
// Adds the extra code attributes of a tiny or trivial site to the summary's counts.
void set_ncode_ext_misinfo_for_tiny_method(milist *site, MIsinfoT *mis, minfo *mi);
// Whether a trivial site may be expanded on code attributes: every site may.
int can_inline_as_triv_method_by_cattr(milist *site, void *unused);
// The most code attributes an in-place expansion of a call of mb can write.
int ncode_for_triv_method(MethodBlock *mb, minfo *mi);
// The in-place expansion of a static callee starts with a class-initialisation check.
bool triv_class_check_required(MethodBlock *callee, minfo *mi);
