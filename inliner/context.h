// Call-context profiles and the context rules of call sites. A method compiled before may carry
// call-context records: the targets its virtual and interface sites reached, by bytecode pc. They
// pick one target for such a site (bound directly when the class hierarchy allows, behind a run-time
// test when it does not). The context rules then refuse or drop sites by where they sit in the call
// tree (loops, try regions, synchronized regions, inlined virtual callees, recursion) and by what
// the callee is. Also here: the class lists of methods that applications usually override, and the
// test for a recursion through an enclosing call-tree node.
#pragma once

#include <cstdint>

struct crinfo;
struct milist;
struct MIsinfoT;
struct MIainfoT;
struct MImctT;
struct MethodBlock;
struct mccinfo;
struct w_pool_ctrl;

// ---- Profile entries ----
mccinfo *search_mb_from_mccinfo(MethodBlock *mb, int32_t pc, mccinfo *first);
int exist_mcc_by_pc_and_signature(int32_t pc, const char *name, const char *signature,
                                  mccinfo *first);
int check_mcc_info(MethodBlock *mb, int32_t pc, milist *site, crinfo *request);
// Candidates are CHTravInit's nodes.
MethodBlock *get_target_mb_on_mccinfo(void *candidates, int32_t pc, int *guard, crinfo *request,
                                      milist *site);

// ---- Targets of virtual and interface calls ----
MethodBlock *get_half_devitrualized_target_method(MethodBlock *mb, int32_t pc, int *guard,
                                                  crinfo *request, w_pool_ctrl *pool, milist *site);
MethodBlock *get_target_method_of_vinvoke(MethodBlock *mb, int32_t pc, int *guard, crinfo *request,
                                          w_pool_ctrl *pool, milist *site);
MethodBlock *get_implementing_virtual_method(MethodBlock *imethod, MethodBlock *caller, int *guard,
                                             milist *site, crinfo *request);
void check_target_method_using_mcc_information(milist *r, MIainfoT *mia, crinfo *request);

// ---- Context rules ----
void set_context_specific_info_of_invocation_using_mb(milist *first, MIsinfoT *summary,
                                                      void *call_contexts, MIainfoT *mia);
void set_a_context_specific_info_of_invocation_using_mb(milist *r, MethodBlock *callee,
                                                        MIsinfoT *summary, MIainfoT *mia);
void check_context_specific_info_of_normal_invocation_using_misinfo(milist *r, MIsinfoT *callee,
                                                                    MIainfoT *mia);

// ---- Class lists and recursion ----
// 1 when applications usually override the method (its mostly-overridden bit is then set); 0
// whenever the environment has UNLIMITED_BINDABLE.
int is_mostly_ovverriden_method(MethodBlock *mb);
// 1 when the method's class is an interface that many classes implement.
int is_mostory_multiple_implemented_interface_class_method(MethodBlock *mb);
// 1 when the callee is the method of an enclosing call-tree node other than the site's own.
int is_relative_recursive_invocation(MImctT *node, MethodBlock *callee);
