// The element list of a method's persistent compile data.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/memory.h"
#include "host/pdata.h"
#include "support/fake_vm.h"
#include "support/memory_support.h"
#include "vmrecords.h"

namespace {

// The fixture puts the fake VM and the test heap in place before each case and checks the heap
// afterwards. The cases add, find and remove elements on a bare MethodBlock, whose first add makes
// a head record that stays until the test frees it.
class Pdata : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_vm_install();
    ASSERT_EQ(mm_test_init(), 0);
  }
  void TearDown() override { EXPECT_EQ(mm_check_heap(), ""); }
};

// The header sits directly before the payload, and the calls take and return payload pointers, so
// one aligned buffer holds both. The test owns this storage; the list only links it.
struct Element {
  alignas(8) unsigned char bytes[PDATA_HEADER_BYTES + 16];
  void *payload() { return bytes + PDATA_HEADER_BYTES; }
};

TEST_F(Pdata, HeadRecordMadeOnceAndElementsFoundByKind) {
  MethodBlock mb{};
  Element a, b, c;
  // Looking up or removing on a method without a head record answers null and must not create the
  // record.
  EXPECT_EQ(getPdata_impl(&mb, 5), nullptr);
  EXPECT_EQ(removePdata_impl(&mb, 5), nullptr);
  EXPECT_EQ(mb.pdata, nullptr);
  EXPECT_EQ(addPdata_impl(&mb, 5, a.payload()), a.payload());
  auto *head = static_cast<pdata *>(mb.pdata);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(jit_mem_block_size(head) >= sizeof(pdata), true);
  EXPECT_EQ(head->impact_list, nullptr);
  EXPECT_EQ(head->version_list, nullptr);
  addPdata_impl(&mb, 8, b.payload());
  addPdata_impl(&mb, 0x105, c.payload());  // the kind is a byte: 5 again
  EXPECT_EQ(mb.pdata, head);
  EXPECT_EQ(pdata_header_of(c.payload())->kind, 5);
  EXPECT_EQ(pdata_payload_of(head->summary_list), c.payload());  // pushed at the head
  // Both a and c have kind 5, since 0x105 keeps only its low byte. The search starts at the newest
  // element, so c hides a.
  EXPECT_EQ(getPdata_impl(&mb, 5), c.payload());
  EXPECT_EQ(getPdata_impl(&mb, 8), b.payload());
  EXPECT_EQ(getPdata_impl(&mb, 0x108), b.payload());
  EXPECT_EQ(getPdata_impl(&mb, 4), nullptr);
  // The elements are locals, so the head record is the one block to give back.
  jit_mem_free(head);
}

TEST_F(Pdata, RemovingTheHeadMakesTheSecondTheHead) {
  MethodBlock mb{};
  Element a, b, c;
  addPdata_impl(&mb, 1, a.payload());
  addPdata_impl(&mb, 2, b.payload());
  addPdata_impl(&mb, 3, c.payload());  // list: c b a
  auto *head = static_cast<pdata *>(mb.pdata);
  EXPECT_EQ(removePdata_impl(&mb, 3), c.payload());
  EXPECT_EQ(head->summary_list, pdata_header_of(b.payload()));
  EXPECT_EQ(removePdata_impl(&mb, 1), a.payload());  // from the middle of the list
  EXPECT_EQ(head->summary_list, pdata_header_of(b.payload()));
  EXPECT_EQ(head->summary_list->next, nullptr);
  EXPECT_EQ(removePdata_impl(&mb, 1), nullptr);
  EXPECT_EQ(removePdata_impl(&mb, 2), b.payload());
  EXPECT_EQ(head->summary_list, nullptr);
  EXPECT_EQ(mb.pdata, head);  // the head record stays
  jit_mem_free(head);
}

// The method starts without a head record, so the threads race to create it as well as to push. A
// second record or a lost link would leave fewer than 4 * 300 = 1200 elements on the list.
TEST_F(Pdata, ConcurrentPushesLoseNothing) {
  constexpr int kThreads = 4, kEach = 300;
  MethodBlock mb{};
  // Sized once before the threads start, because the list keeps addresses inside these elements.
  std::vector<Element> elems(kThreads * kEach);
  std::atomic<int> go{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&, t] {
      // Each thread spins until all four have arrived, so that the pushes overlap.
      go++;
      while (go.load() < kThreads) {
      }
      for (int i = 0; i < kEach; i++) addPdata_impl(&mb, t + 1, elems[t * kEach + i].payload());
    });
  for (auto &t : threads) t.join();
  auto *head = static_cast<pdata *>(mb.pdata);
  ASSERT_NE(head, nullptr);
  int count[kThreads + 1] = {};
  int total = 0;
  for (pdata_elem *e = head->summary_list; e; e = e->next, total++) count[e->kind]++;
  EXPECT_EQ(total, kThreads * kEach);
  for (int t = 1; t <= kThreads; t++) EXPECT_EQ(count[t], kEach);
  jit_mem_free(head);
}

}  // namespace
