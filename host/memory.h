// The memory manager: every block of compiler memory that is not the VM's own.
//
// Two kinds of buffers hold boundary-tagged blocks: code buffers (readable, writable and
// executable mappings) hold compiled code and every long-lived record, work buffers (C heap) hold
// only the chunks of the per-compilation work pools. The free blocks of all buffers form one
// doubly linked list in block order; code requests take the first fit from its head, work
// requests (type 8) from its tail. One spin lock, mblock_lockf, guards everything; it is the
// innermost lock of the program.
#pragma once
#include <csetjmp>
#include <cstddef>
#include <cstdint>

struct JIT_BUF;

// A block: size word, buffer, user area (the address callers get), owner ee, footer. While a
// block is free the first two words of its user area link it into the free list (previous, next).
struct m_block {
  uint64_t size_word;  // user size (multiple of 8, >= 32) in the low 32 bits, flags in bits 0-2
  JIT_BUF *buffer;
};
constexpr uint64_t MBLOCK_IN_USE = 0x1;
constexpr uint64_t MBLOCK_FIRST = 0x2;  // size word: first block of its buffer
constexpr uint64_t MBLOCK_LAST = 0x2;   // footer: last block of its buffer
constexpr uint64_t MBLOCK_WORK = 0x4;   // lies in a work buffer
constexpr uint64_t MBLOCK_FLAGS = 0x7;
constexpr uint64_t kBlockOverhead = 32;  // size word, buffer, owner, footer

// Header at the start of each buffer.
struct JIT_BUF {
  void *raw;            // what malloc or mmap returned
  JIT_BUF *next;        // the buffer before this one in block order
  JIT_BUF *prev;        // the buffer after this one in block order
  uint64_t size;        // usable size: buffer size minus this header
  m_block *first_free;  // first free block inside this buffer
  m_block *last_free;   // last free block inside this buffer
};
static_assert(sizeof(JIT_BUF) == 48);

// The manager's global record. The delayed-free fields belong to the delayed freeing of code and
// blocks (host/code_memory.h).
struct GlobalAnchor {
  uint32_t delayed_free_flag;   // 1 while a thread completes the delayed frees
  void **code_ready;            // the ready and filling queue cells of both kinds
  void **code_filling;
  void **block_ready;
  void **block_filling;
  void *code_queue[2];
  void *block_queue[2];
  JIT_BUF *last_buffer;         // where block order begins (the first code buffer)
  JIT_BUF *current_code_buffer; // the code buffer made last; new buffers go after it
  uint64_t code_bytes;
  uint64_t work_bytes;
  int64_t extra_work_buffers;   // work buffers added since start-up, not yet given back
  m_block *first_block;
  m_block *last_block;
  m_block *free_head;
  m_block *free_tail;
  uint64_t code_buffer_size;    // size of the first code buffer; 0 until set
  uint32_t fill_flag;           // FIXB(set): fill new blocks with 0xEE, freed ones with 0xED
};
extern GlobalAnchor globalAnchor;

// Request types: 8 is work memory; all others are code memory, 2 marks compiled code.
enum : int {
  JIT_MEM_RUNTIME = 1,
  JIT_MEM_CODE = 2,
  JIT_MEM_CHA = 4,
  JIT_MEM_PERSISTENT = 5,
  JIT_MEM_REPORT = 6,
  JIT_MEM_COMPILE = 7,
  JIT_MEM_WORK = 8,
};

constexpr uint64_t kDefaultCodeBufferSize = 0x400000;
constexpr uint64_t kStartupWorkBufferSize = 0x800000;
constexpr uint64_t kWorkBufferSize = 0x80000;
constexpr uint64_t kMinCodeBufferSize = 0x40000, kMaxCodeBufferSize = 0x10000000;
// Requests this large cannot be described by a block's 32-bit size word.
constexpr uint64_t kMaxRequest = (uint64_t(1) << 32) - 64;

// Where buffers come from. Tests replace these to make buffer creation fail.
struct BufferSource {
  void *(*map_code)(size_t bytes);    // an RWX mapping, or null
  void *(*alloc_work)(size_t bytes);  // C heap, or null
  void (*free_work)(void *raw);
};
extern BufferSource jit_buffer_source;

int jit_init_memory_manager(long page_size);
void *jit_mem_alloc(uint64_t size, int type);
void jit_mem_free(void *address);
void jit_mem_partial_free(void *address, void *end);
void jit_mem_free_all(void *owner_ee);
uint64_t remove_new_work_bufs();
int jit_inside_code_area(void *address);
void jit_setup_buf_size(const char *text);
uint64_t jit_atomi(const char *text);
uint64_t _jit_get_current_code_memory_size();
uint64_t _jit_get_current_work_memory_size();

// The user size of the block whose user area starts at `address`.
uint64_t jit_mem_block_size(const void *address);

// Emits trace point `point` of the compiler's trace module (identifier: its activity byte | base)
// with two numbers, when the point is active.
void jit_mem_trace_point(int point, uint32_t base, int a, int b);

// Spin lock of the manager (busy wait, no yield).
void jit_mem_lock();
void jit_mem_unlock();

// The calling thread's current compile chain record (the head of its CompiledCodeInfoT chain):
// its general recovery point, null when there is no record or no point; and the address of its
// work-pool list head, null when there is no record.
jmp_buf *jit_current_recovery_point();
void **jit_current_pool_list();
