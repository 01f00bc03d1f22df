// The inliner's explanations and reports.
#include "inliner/reports.h"

#include "host/options.h"
#include "host/trace.h"
#include "inliner.h"
#include "inliner/checks.h"
#include "inliner/ctree.h"
#include "minfo.h"
#include "vmrecords.h"

// The reports use a site's explanation as the index into this table and do not look at the number
// stored in the entry. Each entry must therefore stay at the position its number names; inserting
// a text in the middle would shift the meaning of all later ones.
const mi2_explanation_entry mi2_explanation[74] = {
    {0, "!!!!! explanation wasn't defined !!!!!"},
    {1, "This method was inlined."},
    {2, "Some compile options are specified."},
    {3, "NINLINING is specified"},
    {4, "NVINLINING is specified."},
    {5, "NVHA is specified."},
    {6, "NCHAOPT is specified."},
    {7, "NINTFINLINING is specified."},
    {8, "NNESTEDVIRTUAL is specified."},
    {9, "NINLININGWOREC is specified."},
    {10, "NSYNCINLINING is specified."},
    {11, "NNORMINLINING is specified."},
    {12, "quick compilation"},
    {13, "optflag INLINING wasn't specified"},
    {14, "has already been set the inline disable flag to the callee mb."},
    {15, "has already been set the recursive inline disable flag to the callee mb."},
    {16, "callee method is a recursive method."},
    {17, "interface invocation is used as a recursive invocation."},
    {18, "callee method is a relative recursive method."},
    {19, "this recursive invocation is located within a loop."},
    {20, "this recursive invocation is invoked with different object."},
    {21, "this recursive method has try region or jsr."},
    {22, "callee method is forName."},
    {23, "callee method is newInstance."},
    {24, "callee method is getCallerClassLoader."},
    {25, "callee method is forName, newIncetance or Math class methods."},
    {26, "callee method is inlined as a trivial method."},
    {27, "this invocation has no efficiency with method inlining."},
    {28, "this invocation isn't changed to a quick bytecode by mmi (not hotspot)."},
    {29, "caffeine mark measure."},
    {30, "callee method belongs to a kind of security class."},
    {31, "callee method belongs to a kind of exception class."},
    {32, "this invocation is located on an unreachable bb."},
    {33, "this non-static invocation is called with null object."},
    {34, "this invocation located within try region calls a method with loop."},
    {35, "this invocation located within loop calls a method with try region."},
    {36, "this invocation is unresolved."},
    {37, "this invocation has some runtime problems."},
    {38, "callee method has a different class loader from caller method's one."},
    {39, "caller method has some try regions."},
    {40, "this invocation is located within some try regions."},
    {41, "this invocation calls synchronized method and located within try region."},
    {42, "this invocation calls method with try-region and located within syncenter/exit region."},
    {43, "this invocaiton is located within the inlined virual method."},
    {44, "this invocaiton is a synchronized method."},
    {45, "this invocation is called with a invocation object on stack."},
    {46, "this interface invocation could devirtualize but couldn't inlining."},
    {47, "this invocation is detected as a part of private String constructor code pattern."},
    {48, "this invocation is not located on prefer path."},
    {49, "the size of callee bytecode size is out of limitation for the virtual invocations."},
    {50, "the size of callee bytecode size is out of limitation."},
    {51, "the size of callee maxstack is out of limitation."},
    {52, "the size of callee nlocals is out of limitation."},
    {53, "callee method is a native method."},
    {54, "callee method is an abstract method."},
    {55, "callee method has some try regions."},
    {56, "callee method has jsr."},
    {57, "calleemethod has some unresolved access permissions."},
    {58, "callee method has no return bytecodes."},
    {59, "callee misinfo could not be generated."},
    {60, "this invocation object is given as Object class object."},
    {61, "this virtual invocation couldn't be devirtualized."},
    {62, "this interface invocation couldn't be devirtualized."},
    {63, "this recursive invocation couldn't be devirtualized."},
    {64, "this interface method has been implemented by multiple classes."},
    {65, "half devirtualization is applied only when it can be inlined."},
    {66, "this invocation has been changed to opc_invokeignored_quick."},
    {67, "this invocation is out of the hotspot region."},
    {68, "total code size has been full."},
    {69, "out of inline analysis depth."},
    {70, "prohibition by cbAllocType of Ravel JVM."},
    {71, "don't inline because of implementational restriction."},
    {72, "stop inlining to truncate arguments in float(double)-extended-exponent value set."},
    {73, "!!!!! unknown !!!!!"},
};
// Ties the length to MI2_EXPLANATIONS, the bound used before indexing. It checks the length only:
// two swapped entries would still compile.
static_assert(sizeof(mi2_explanation) / sizeof(mi2_explanation[0]) == MI2_EXPLANATIONS);

namespace {

// The inlrpt warning is written once per process, whichever compiling thread is first.
bool inlrpt_warned = false;

// Gives an empty text for a missing method or class, so that %s never receives a null pointer.
const char *class_name(const MethodBlock *m) { return m && m->clazz ? m->clazz->name : ""; }
const char *text(const char *s) { return s ? s : ""; }

// Only the presence of the option matters here; the sub-option text returned through sub is
// dropped.
bool present(const char *name) {
  const char *sub = nullptr;
  return queryOptionPresent(name, &sub) != 0;
}

}  // namespace

void show_method_inlining_setting_status(FILE *stream) {
  // Prints nothing unless the MI2C_TITLE flag is set in the global flags.
  if (!stream || !mi2_flag_set(mi2_control_global_flags, MI2C_TITLE)) return;
  const int32_t *v = micntr_info;
  fprintf(stream, "\n");
  // Word 1 is printed before word 0, so the pair reads as one number with the higher word first.
  fprintf(stream, " [miopt=0x%08x,%08x]\n", mi2_control_global_flags[1], mi2_control_global_flags[0]);
  // The labels are tied to fixed positions in micntr_info, and this line takes them out of
  // sequence: 0, then 31 and 32. Moving a parameter in that array means changing the index here as
  // well.
  fprintf(stream, " [n-iter=%d, gv_copy=%d, nonquick=%d]\n", v[0], v[31], v[32]);
  fprintf(stream, " [mi-depth: mcc=%d, iloop=%d, oloop=%d, try=%d, tiny=%d]\n", v[1], v[2], v[3],
          v[4], v[5]);
  fprintf(stream, " [mi-size factor: iloop=%d, oloop=%d, try=%d]\n", v[6], v[7], v[8]);
  fprintf(stream, " [mi-tiny: nbyte=%d, ncode=%d]\n", v[9], v[10]);
  fprintf(stream, " [mi-bsize: length=%d, nlocals=%d, maxstack=%d]\n", v[11], v[12], v[13]);
  fprintf(stream, " [mi-mccbsize: length=%d, nlocals=%d, maxstack=%d]\n", v[14], v[15], v[16]);
  fprintf(stream,
          " [mi-csize: ncode-loop=%d, nbb-loop=%d, ncode=%d, nbb=%d, ncode-try=%d, nbb-try=%d]\n",
          v[17], v[18], v[19], v[20], v[21], v[22]);
  fprintf(stream, " [mi-overall: ncode=%d, nbb=%d, maxstack=%d, nlocals=%d]\n", v[23], v[24],
          v[25], v[26]);
  fprintf(stream, " [mi-total: ncode=%d, nbb=%d, maxstack=%d, nlocals=%d]\n", v[27], v[28], v[29],
          v[30]);
  fprintf(stream, "\n");
  fflush(stream);
}

void show_a_mi2_explanation_text(const milist *r, int prefix, FILE *stream) {
  if (prefix) fprintf(stream, " EXPLN:");
  // A number outside the table prints a marker instead of reading past the end, so a damaged
  // record can still be reported.
  if (r->explanation < MI2_EXPLANATIONS)
    fprintf(stream, "%s", mi2_explanation[r->explanation].text);
  else
    fprintf(stream, "!!!!! illegal explanation !!!!!");
  fflush(stream);
}

void show_depth(int depth, const char *tag, FILE *stream) {
  // The branch grows by two characters a level and the dots below shrink by two, so the bracketed
  // depth stays in one column up to depth 8, given tags of equal length. Depth 0 gives ++ and
  // eight dots, while depth 3 gives a space, six dashes, + and five dots: 18 characters each time.
  if (depth <= 0) {
    fprintf(stream, "++%s ", tag);
  } else {
    fprintf(stream, " -");
    for (int i = 1; i < depth; i++) fprintf(stream, "--");
    fprintf(stream, "-+%s ", tag);
  }
  // From depth 8 on no dots are left, and the bracket moves right with the branch.
  for (int i = depth; i < 8; i++) fprintf(stream, " .");
  fprintf(stream, " [%d]", depth);
}

void print_analyzed_methods(milist *list, int depth, int inlining, int ninlining, int verbose,
                            FILE *stream) {
  // With neither option chosen no site could print, so the walk is not started at all.
  if ((!inlining && !ninlining) || !stream || !list) return;
  for (milist *r = list; r; r = r->next) {
    // 1, 2.
    const bool signature = optionsSet[0] && querySubOptionMatch("COMPILING", "SIGNATURE");
    // A method inlined as a trivial one has its own explanation number but counts as inlined, so
    // it is listed under that option and without a reason.
    const bool inlined = r->explanation == EXPLAIN_INLINED || r->explanation == EXPLAIN_TRIVIAL;
    bool printed = false;
    if (inlined && inlining) {
      fprintf(stream, "Inlining");
      printed = true;
    } else if (!inlined && ninlining) {
      fprintf(stream, "Not inlining");
      printed = true;
    }
    if (printed) {
      // a.
      if (verbose) {
        show_depth(depth, "", stream);
        // Such a site is shown by its pc alone; block and position are replaced by dots.
        if (r->flags & MIL_BY_PC)
          fprintf(stream, "(pc=%4d/bb=..../bc=...): ", int(r->pc));
        else
          fprintf(stream, "(pc=%4d/bb=%4d/bc=%3d]) ", int(r->pc), int(r->block), int(r->position));
      }
      // b.
      if (const MethodBlock *t = milist_target_mb(r))
        fprintf(stream, "\t{%s}{%s%s}", class_name(t), text(t->name), signature ? text(t->signature) : "");
      else
        fprintf(stream, "\t%s", signature ? text(static_cast<const char *>(r->target)) : "");
      // c, d.
      if (!inlined) {
        // Only a site that was not inlined gets a reason, on an indented line of its own.
        fprintf(stream, "\n\t\t\t");
        show_a_mi2_explanation_text(r, 1, stream);
      }
      fprintf(stream, "\n");
    }
    // 3.
    if (r->param && r->param->callees && depth <= 10)
      print_analyzed_methods(r->param->callees, depth + 1, inlining, ninlining, verbose, stream);
  }
  // 4.
  fflush(stream);
}

void show_mi2_explanation_info(MIainfoT *mia) {
  // Needs the second option set as well as inlrpt itself; otherwise neither the report nor the
  // warning appears.
  if (!optionsSet[1] || !present("inlrpt")) return;
  if (trace_fp) {
    const MethodBlock *root = mia->_method_info ? mia->_method_info->mb : nullptr;
    // The root may be null when there is no method record; class_name and the tests here then
    // print empty names.
    fprintf(trace_fp, "\nEntering inline report phase for Method: %s.%s%s\n", class_name(root),
            root ? text(root->name) : "", root ? text(root->signature) : "");
    fprintf(trace_fp, "  (see show_mi2_explanation_info_core for details on how to read this report)\n");
    fflush(trace_fp);
    show_mi2_explanation_info_core(mia->_root_mct.callees, const_cast<MethodBlock *>(root), 0, trace_fp);
    fprintf(trace_fp, "Leaving inline report phase\n");
    fflush(trace_fp);
    return;
  }
  // Reached only without a trace file. If trace was asked for all the same, the warning would
  // mislead, so nothing is written.
  if (present("trace")) return;
  // The call returns the former value and sets the flag in one atomic step, so just one of several
  // compiling threads gets past it.
  if (__atomic_test_and_set(&inlrpt_warned, __ATOMIC_ACQ_REL)) return;
  fprintf(stderr, "Warning: inlrpt requires trace to be specified. option ignored\n");
}

void show_mi2_explanation_info_core(milist *list, MethodBlock *method, int depth, FILE *stream) {
  // Indexed by the site's class shifted right by four, so milist_class must stay below 0x80 for
  // the eight letters to cover it.
  static const char kLetters[8] = {'?', 'I', 'i', 'R', 'T', 'D', 'x', '?'};
  for (milist *r = list; r; r = r->next) {
    // 1.
    const char tag[3] = {kLetters[milist_class(r) >> 4], r->profile ? '@' : ' ', 0};
    show_depth(depth, tag, stream);
    // 2, 3.
    const uint32_t kind = r->flags & MIL_TARGET_MASK;
    const MethodBlock *t = milist_target_mb(r);
    if (kind == MIL_TARGET_IMPL && t) {
      // For an implementation target the class shown is that of the resolved method, and the
      // implementing class follows at the end as IMPL=. The resolved field is read only in this
      // branch, since the smallest site records made by duplicate_milist have no room for it.
      fprintf(stream, "%s, %s, %s, %d, ", class_name(r->resolved), text(t->name), text(t->signature),
              int(t->code_length));
    } else if (t) {
      fprintf(stream, "%s, %s, %s, %d, ", class_name(t), text(t->name), text(t->signature),
              int(t->code_length));
    } else {
      // With no method known, the target pointer is read as the signature text, and dashes stand
      // in for class, name and code length, so that the line keeps its number of fields.
      fprintf(stream, "--, --, %s, --, ", text(static_cast<const char *>(r->target)));
    }
    fprintf(stream, "%d, ", int(r->explanation));
    show_a_mi2_explanation_text(r, 0, stream);
    if (kind == MIL_TARGET_IMPL && t) fprintf(stream, " IMPL=%s", class_name(t));
    fprintf(stream, "\n");
    // Flushed after each site, so the lines already written survive if the process stops in the
    // middle of a report.
    fflush(stream);
    // 4.
    const uint32_t c = milist_class(r);
    // Narrower than the walk in print_analyzed_methods: only sites classed as inlined or
    // devirtualised are followed, so the callees of a tiny, unfolded or tail site are not listed
    // here. As there, the deepest level printed is 11.
    if ((c == MIC_INLINE || c == MIC_DEVIRTUALIZE) && depth <= 10 && r->param && r->param->callees)
      show_mi2_explanation_info_core(r->param->callees, milist_target_mb(r), depth + 1, stream);
  }
  (void)method;
}
