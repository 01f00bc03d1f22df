// The option store's static tables: the option groups and the names each implies, the options
// that can never be method-specific, the documented option names, and the hash constants.
#include "host/options.h"

// Holds the constant data the option store works from; there are no functions here. Each implied
// list is a run of names closed by a null pointer, and the group tables generic and genericDebug
// pair a group name with its list. Setting a group therefore stands for setting its members, and a
// member may be a group itself: all the names in this first list are, which is how NALL reaches
// the single options. The documented names and the hash constants are separate tables that the
// expansion does not need.
const char *const impliedNALL[] = {
    "NQOPTIMIZE", "NDOPT", "NINLINING", "NGLOBAL", "NOTHER", "NBACKEND",
    nullptr};
// None of these names is a group, so expansion ends here. The NQ prefix does not decide
// membership: NCOARSENLOCKS is implied without it, while documented names such as
// NQNULLCHECK_DEREFS and NQCOPYPROPA_FROM_BB are not in the list and are not set by NQOPTIMIZE.
const char *const impliedNQOPTIMIZE[] = {
    "NQARRAYCHECK", "NQCLASSFLOW", "NQCLASSFLOW_CHANGE_INVOKE", "NQCLASSFLOW_INLINING",
    "NQCLSINIT", "NQCOMMONING", "NQCOMMONING_EXXX", "NQCOMMONING_PUT", "NQCONSTRAINTPROPA",
    "NQCOPYPROPA", "NQCOPYPROPA_ARG", "NQCOPYPROPA_ARG_FWD", "NQCOPYPROPA_CLASSVAR",
    "NQDEADSTORE", "NQDELAYEDINDEX", "NQDUPREMOVE", "NQFSEA_DB", "NQFSEA_ELIM_SYNC",
    "NQFSEA_SAVE", "NQFSEA_SCALAR_REPLACE", "NQFSEA_STACK_ALLOC", "NQFSESCAPE", "NQIMPACT",
    "NQLIVEVAR", "NQMOVECOPY", "NQNULLCHECK", "NQRANGEANALYSIS", "NQREACHDEF", "NQSYNCOPT",
    "NQUD_DU", "NQUSE_ESCAPEINFO", "NCOARSENLOCKS",
    nullptr};
// The list mixes several prefixes, so a new inlining option joins the group only by being added
// here. The documented MI2P_ names are left out, and NQCLASSFLOW_INLINING comes from NQOPTIMIZE
// instead. Keep the comma after each name: without it the compiler joins two neighbouring literals
// into one name, and no count check guards the implied lists.
const char *const impliedNINLINING[] = {
    "NINLINE_ARRAYCOPY", "NTRIVINLINING", "NINLINENEW", "NINLINECAST", "NINLINEJSR",
    "NINLINE_ATHROW", "NMI_STATIC", "NMI_NONVIRTUAL", "NMI_VIRTUAL", "NMI_INTERFACE",
    "NMI_EXTTAILREC", "NMI_TAILREC", "NMI_RECUNFOLD", "NMI_DVIRTUAL", "NMI_DINTERFACE",
    "NMI_DVIRTUAL_ONLY", "NMI_DINTERFACE_ONLY", "NMI_VIRTUALRECURTION", "NMI_CHAPATCH",
    "NMI_HALFDEVIRTUAL", "NMI_TRIVIAL", "NMI_TINY", "NMI_TRIVIAL_BY_CATTR", "NMI_SYNC",
    "NMI_TRY", "NMI_JSR", "NMI_LOOP", "NMI_UNRESOLVED", "NMI_IN_LOOP", "NMI_OUTOF_LOOP",
    "NMI_IN_TRY", "NMI_IN_SYNC", "NMI_NESTEDVIRTUAL", "NMI_USE_MCCINFO", "NMI_FRAMEINFO",
    "NMI_CLASSFLOW", "NMI_PSC4APPEND", "NMI_PREEXISTENCE", "NMI_MATHCALL", "NUNSAFECLASS",
    "NINLINING_ROOT_MB", "NINLINING_TARGET_MB",
    nullptr};
// Every member starts with NDOPT_, but the list does not hold every such name: NDOPT_BRANCH_OPT is
// documented and not implied, so setting NDOPT alone does not bring it in.
const char *const impliedNDOPT[] = {
    "NDOPT_TPREMOVE", "NDOPT_VERSION", "NDOPT_STRIDE", "NDOPT_INDUCTION", "NDOPT_JUGGLE",
    "NDOPT_SCHEDULE", "NDOPT_HYPERBLOCK", "NDOPT_CSPECULATE", "NDOPT_DSPECULATE",
    "NDOPT_ESPECULATE", "NDOPT_DEADSTORE", "NDOPT_COUNTDOWN", "NDOPT_REFORM",
    "NDOPT_COMMON", "NDOPT_SIMPLIFY", "NDOPT_COPYPROPA", "NDOPT_SHRINK_DAG",
    nullptr};
const char *const impliedNGLOBAL[] = {
    "NCHA", "NRECOMPILATION",
    nullptr};
// Two members, DFPRIVATIZE and IPA_PRECISE, lack the leading N of the others, so the names here
// cannot be derived from a prefix rule. Several resemble members of other groups but are separate
// options: NCHAPATCH is not NMI_CHAPATCH, NSCHEDULE is not NDOPT_SCHEDULE, and NCLASSFLOW is not
// NQCLASSFLOW.
const char *const impliedNOTHER[] = {
    "NPSEUDOOP", "NBCOPT", "NSCEVAL", "NLDCTABLE", "NSWOPT", "NDUPLPCNTR", "NSHRINKLVAR",
    "NOBJHDRCACHE", "NSCHEDULE", "NSCHEDULE_COMPENSATION", "NPRIVATIZE", "NDATAFLOW",
    "NRENAMING", "NMMI2JIT", "NMMI2JIT_OPT", "NQUICKCOMPILE", "NCHAPATCH", "DFPRIVATIZE",
    "NSCC_CACHE", "NSEPARATE_RARE_PATH", "NIPA", "NIPA_EA", "NIPA_ST", "IPA_PRECISE",
    "NBUILTIN", "NRTA", "NEXCEPTION_CHK_XFORM", "NEXCEPTION_ID", "NCHAOPT", "NLOOPINFO",
    "NBBDFSSORT", "NNEWDFS", "NCOLORQUAD", "NCUTRAREPATH", "NRENAME", "NRAVN", "NRECORD",
    "NSHRINKWRAP", "NREUSE_XCONST", "NJVM_FASTPATH", "NMERGECS", "NCLASSFLOW",
    "NSPECIALIZED_OPT", "NPREEXISTENCE", "NPROF_THROWCATCH", "NDIV_REM", "NSTACKPROBE",
    nullptr};
// An empty group still needs a list holding the closing null, so that a walk over it stops at the
// first element. NALL implies the name NBACKEND, and nothing follows from it.
const char *const impliedNBACKEND[] = {nullptr};
// The name xMIN is a group in its own right, so ALL reaches NMIN, RMIN, TREC and IMIN only through
// it. ALL does not cover every debug option: NTTL, TYAC, schd and the lower-case names such as
// trace and codegen are documented but not implied.
const char *const impliedDebugALL[] = {
    "BASE", "TRVS", "FLAN", "xMIN", "COMM", "LVER", "DPLC", "PRIV", "DFAO", "REGA", "FRMI",
    "CHA", "OPC", "TPRF", "DOPT", "QIC",
    nullptr};
// No member is a group, so debug expansion is at most two levels deep: ALL to xMIN, then xMIN to
// these four.
const char *const impliedDebugxMIN[] = {
    "NMIN", "RMIN", "TREC", "IMIN",
    nullptr};

// Compile-option groups, expanded in this order (so a group made by an earlier group's expansion
// is expanded in turn).
const OptionGroup generic[] = {
    {"NALL", impliedNALL},         {"NQOPTIMIZE", impliedNQOPTIMIZE}, {"NINLINING", impliedNINLINING},
    {"NDOPT", impliedNDOPT},       {"NGLOBAL", impliedNGLOBAL},       {"NOTHER", impliedNOTHER},
    {"NBACKEND", impliedNBACKEND}, {nullptr, nullptr}};

// ALL has to stand before xMIN. In a pass from front to back, ALL adds xMIN and the next entry
// then expands it; in the opposite order xMIN would already have been passed when ALL added it,
// and its four members would stay unset. The pair of nulls ends the table.
const OptionGroup genericDebug[] = {
    {"ALL", impliedDebugALL}, {"xMIN", impliedDebugxMIN}, {nullptr, nullptr}};

// Options that are always unconditional, whatever filter they were given.
const char *const globalOptions[] = {"NGLOBAL", "NCHA", "NRECOMPILATION", "WRITE_BARRIER", nullptr};

// Every documented option name: the compile options first (the title listing shows these), then
// the debug options from "break_before" on.
const char *const documentedOptions[] = {
    "FORCE", "NRECOMPILE_MMI2JIT", "THREAD_SAFE_RECOMPILE", "NTHREAD_SAFE_RECOMPILE",
    "SKIP", "SKIPLARGE", "SKIP_OVERRIDE", "NALL", "NQOPTIMIZE", "NQIMPACT", "NQCOPYPROPA",
    "NQCOPYPROPA_FROM_BB", "NQCOPYPROPA_TO_BB", "NQCOPYFINAL_FROM_BB", "NQCOPYFINAL_TO_BB",
    "NQCOPYPROPA_CLASSVAR", "NQCOPYPROPA_ARG", "NQCOPYPROPA_ARG_FWD", "NQDEADSTORE",
    "NQNULLCHECK", "NQNULLCHECK_DEREFS", "NQCOMMONING", "NQCOMMONING_EXXX",
    "NQCOMMONING_COSTBENEFIT", "QCOMMONING_COSTBENEFIT", "STRICT_JMM", "NQUSE_ESCAPEINFO",
    "NQUD_DU", "NQSYNCOPT", "NQMOVECOPY", "NQARRAYCHECK", "NQRANGEANALYSIS",
    "NQCONSTRAINTPROPA", "NQREACHDEF", "NQFSESCAPE", "NQFSEA_SAVE", "NQFSEA_DB",
    "NQFSEA_SCALAR_REPLACE", "NQFSEA_STACK_ALLOC", "NQFSEA_ELIM_SYNC", "QFSEA_IPA",
    "QFSEA_BARRIER", "STACKALLOC_METHOD_PRINT", "STACKALLOC_OBJECT_PRINT",
    "NQCOMMONING_PUT", "NQDELAYEDINDEX", "NQDUPREMOVE", "NCOLORQUAD", "NQCLASSFLOW",
    "NQCLSINIT", "NINLINING", "NMI_STATIC", "NMI_NONVIRTUAL", "NMI_VIRTUAL",
    "NMI_INTERFACE", "NINLINING_ROOT_MB", "NINLINING_TARGET_MB", "NREPLACE_STRINDXOF",
    "MI2P_NITER", "MI2P_DEPTH_MCC", "MI2P_DEPTH_ILOOP", "MI2P_DEPTH_OLOOP",
    "MI2P_DEPTH_TRY", "MI2P_DEPTH_TINY", "MI2P_SFACT_ILOOP", "MI2P_SFACT_OLOOP",
    "MI2P_SFACT_TRY", "MI2P_TINY_NBYTE", "MI2P_TINY_ECODE", "MI2P_BSIZE_CODE",
    "MI2P_BSIZE_NLOCALS", "MI2P_BSIZE_MAXSTACK", "MI2P_MCC_BSIZE_CODE",
    "MI2P_MCC_BSIZE_NLOCALS", "MI2P_MCC_BSIZE_MAXSTACK", "MI2P_CSIZE_CODE_ILOOP",
    "MI2P_CSIZE_BB_ILOOP", "MI2P_CSIZE_CODE_OLOOP", "MI2P_CSIZE_BB_OLOOP",
    "MI2P_CSIZE_CODE_TRY", "MI2P_CSIZE_BB_TRY", "MI2P_OVERALL_CODE", "MI2P_OVERALL_BB",
    "MI2P_OVERALL_MAXSTACK", "MI2P_OVERALL_NLOCALS", "MI2P_TOTAL_CODE", "MI2P_TOATL_BB",
    "MI2P_TOTAL_MAXSTACK", "MI2P_TOTAL_NLOCALS", "MI2P_DUP_ARGSIZE", "NMI_EXTTAILREC",
    "NMI_TAILREC", "NMI_RECUNFOLD", "NMI_DVIRTUAL", "NMI_DINTERFACE", "NMI_DVIRTUAL_ONLY",
    "NMI_DINTERFACE_ONLY", "NMI_VIRTUALRECURTION", "NMI_CHAPATCH", "NMI_HALFDEVIRTUAL",
    "NMI_TRIVIAL", "NMI_TINY", "NMI_TRIVIAL_BY_CATTR", "NMI_SYNC", "NMI_TRY", "NMI_JSR",
    "NMI_LOOP", "NMI_UNRESOLVED", "NMI_IN_LOOP", "NMI_OUTOF_LOOP", "NMI_IN_TRY",
    "NMI_IN_SYNC", "NMI_NESTEDVIRTUAL", "NMI_USE_MCCINFO", "NMI_FRAMEINFO",
    "NMI_CLASSFLOW", "NMI_PSC4APPEND", "NMI_PREEXISTENCE", "NMI_MATHCALL",
    "NINLINE_ARRAYCOPY", "NTRIVINLINING", "NINLINECAST", "NINLINEJSR", "NINLINE_ATHROW",
    "NQCLASSFLOW_INLINING", "NGLOBAL", "NCHA", "NRECOMPILATION", "NDOPT", "NDOPT_TPREMOVE",
    "NDOPT_VERSION", "NDOPT_STRIDE", "DOPT_STRIDE", "NDOPT_INDUCTION", "NDOPT_JUGGLE",
    "NDOPT_SCHEDULE", "NDOPT_HYPERBLOCK", "NDOPT_CSPECULATE", "NDOPT_DSPECULATE",
    "NDOPT_ESPECULATE", "NDOPT_DEADSTORE", "NDOPT_COUNTDOWN", "NDOPT_REFORM",
    "NDOPT_COMMON", "NDOPT_SIMPLIFY", "NDOPT_COPYPROPA", "NDOPT_SHRINK_DAG",
    "NDOPT_BRANCH_OPT", "NOTHER", "NBCOPT", "NPSEUDOOP", "NSCEVAL", "NLDCTABLE", "NSWOPT",
    "NDUPLPCNTR", "NSHRINKLVAR", "NOBJHDRCACHE", "SCHEDULE", "NSCHEDULE",
    "NSCHEDULE_COMPENSATION", "NMERGECS", "NPRIVATIZE", "NDATAFLOW", "NMMI2JIT",
    "NMMI2JIT_OPT", "USE_CP_HML", "NQUICKCOMPILE", "SPECIALIZATION", "INSTRUMENTATION",
    "ALLQUICKCOMPILE", "ALLBASECOMPILE", "NCHAPATCH", "DFPRIVATIZE", "NSCC_CACHE",
    "NSEPARATE_RARE_PATH", "POLLING", "PPOLLING", "NPPOLLING", "SKIPRECOMP", "MEDIUMFRAME",
    "LARGEFRAME", "HUGEFRAME", "VERBOSE", "NTPROFILER", "NRENAMING", "STACKPROBE",
    "NSTACKPROBE", "NEXCEPTION_ID", "NIPA", "NIPA_EA", "NIPA_ST", "IPA_PRECISE",
    "NBUILTIN", "NINLINENEW", "NRTA", "NEXCEPTION_CHK_XFORM", "NCHAOPT", "NLOOPINFO",
    "NBBDFSSORT", "NNEWDFS", "NCUTRAREPATH", "NRENAME", "NRAVN", "NRECORD", "NCLASSFLOW",
    "NSPECIALIZED_OPT", "NPROF_THROWCATCH", "NPREEXISTENCE", "NQCLASSFLOW_CHANGE_INVOKE",
    "NCLASSFLOW_DELETE_CHA", "NDIV_REM", "WRITE_BARRIER", "NSHRINKWRAP", "NREUSE_XCONST",
    "NJVM_FASTPATH", "NPIC", "POLL_SLEEP", "POLL_COLLECTION", "POLL_MAXRECOMPILE",
    "POLL_MINHITS", "ONEPASS_CODEGEN", "NUNSAFECLASS", "UNSAFECLASS", "NLAINDEX", "NTITLE",
    "TITLE", "TROT", "TRTO", "RECOMPILING", "RECOMPILING_SPEC", "COMPILING", "COMPHIST",
    "LOADING", "RESOLVING", "FTIMESTAMP", "JREPLAY", "REORDERCODE", "NREORDERCODE", "LC",
    "NCOARSENLOCKS", "NCHECKLCNULLNESS", "NLCMEMSYNC", "KEEPLCISYNC", "KEEPLCSYNC",
    "NKEEPLCLWSYNC", "NNEWTRYREGIST", "PEV_TRACELVL", "PEV_DUMPSTATS", "PEV_DUMPTBS",
    "PEV_RECNULLMBS", "PEV_OFILE",
    "break_before", "break_after", "trace", "inlrpt", "sticky", "rt", "map", "FIXB",
    "BASE", "TRVS", "FLAN", "NMIN", "RMIN", "TREC", "IMIN", "xMIN", "COMM", "LVER", "DPLC",
    "NTTL", "PRIV", "DFAO", "REGA", "FRMI", "CHA", "OPC", "TYAC", "TPRF", "schd", "DOPT",
    "QIC", "ALL", "resolve", "committed", "codegen", "gateglue", "initforcomp",
    "freeclass", "phases", "ilaux", "prequad", "bctraverse", "bcpattern", "shrink",
    "genquad", "bb", "gendfs", "genlinfo", "stack_regs", "what", "deadstore", "copyprop",
    "goto_elim", "fsescape", "fsescape_summary", "ud_du", "doptvcg", "renaming", "ls",
    "rnn", "regen_xconst", "shrinkwrap", "stack", "bopt", "qopt", "catch", "inline_jsr",
    "jsrbwd", "spill_fill_remove", "new_coloring", "pred", "sync", "rare_path", "startup",
    "stat_out", "mastprof", "NQLIVEVAR", "dfsreorder", "syncopt", "syncvcg", "sync_count",
    "sync_depth", "NORIGNESTLVL", "QUADREPORT", "crash", "CHECKHEAP", "USEREXIT",
    "NEWLOOPINFO", "ignore_except",
    nullptr};
// The extra 1 is the closing null. Adding or removing a name means changing kDocumentedOptions as
// well, or the build stops here. The check also catches a forgotten comma, since two joined
// literals lower the count by one, but it compares only the count: a misspelled or repeated name
// in place of another passes.
static_assert(sizeof(documentedOptions) / sizeof(documentedOptions[0]) == kDocumentedOptions + 1);

// Multipliers of the name hash; entries 22 to 37 are the ones the hash uses, as (X, Y) pairs.
const uint32_t randnums[64] = {
    0,          0,          0,          0,          0,          0,          0,          0,
    0,          0,          0,          0,          0,          0,          0,          0,
    0,          0,          0,          0,          0,          0,          0x352b9d8f, 0x57a675bb,
    0x3a8b24eb, 0x2e52202b, 0x26b7e13a, 0x40de49a3, 0x43e9d23f, 0x2095066a, 0x4367090b, 0x59ad218b,
    0x1dac4fb6, 0x4e9ec3ab, 0x6eef8be9, 0x112d2940, 0x45ed4cd3, 0x187bce76, 0,          0,
    0,          0,          0,          0,          0,          0,          0,          0,
    0,          0,          0,          0,          0,          0,          0,          0,
    0,          0,          0,          0,          0,          0,          0,          0};

// 2^32 / 7 rounded down: the top 3 bits of length * a7 give length mod 7 (7 for a multiple of 7).
const uint32_t a7 = 0x24924924;
