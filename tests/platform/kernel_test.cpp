// Events and threads: reset kinds, which event a wait reports, joins, closing, and failure
// injection.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/dsound.h"
#include "platform/portable/test_hooks.h"

namespace {

// Every test must close each handle it opens; the fixture checks this by counting open kernel
// objects before and after.
class KernelTest : public ::testing::Test {
 protected:
  void SetUp() override { base_objects_ = OpenKernelObjects(); }
  void TearDown() override {
    // Called with 0 so that a failure injected in one test cannot reach the next.
    FailCreateEventAt(0);
    FailCreateThreadAt(0);
    EXPECT_EQ(OpenKernelObjects(), base_objects_) << "a handle was left open";
  }
  std::uint32_t base_objects_ = 0;
};

TEST_F(KernelTest, AutoResetEventWakesOneWaitThenResets) {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  SetEvent(event);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  // Only a satisfied wait resets an auto-reset event; a timed-out wait leaves it as it was.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "the satisfied wait resets it";
  SetEvent(event);
  // Setting and then resetting before any wait leaves the event unsignalled.
  ResetEvent(event);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  CloseHandle(event);
}

TEST_F(KernelTest, ManualResetEventStaysSignalledUntilReset) {
  HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  ResetEvent(event);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  CloseHandle(event);
}

// With events 0 and 2 both set, the first wait reports 0 and resets only that one. The second wait
// reports 2, and the third finds none set.
TEST_F(KernelTest, WaitForAnyReportsTheLowestSignalledIndexFirst) {
  HANDLE events[3] = {CreateEventA(nullptr, FALSE, FALSE, nullptr),
                      CreateEventA(nullptr, FALSE, FALSE, nullptr),
                      CreateEventA(nullptr, FALSE, FALSE, nullptr)};
  SetEvent(events[2]);
  SetEvent(events[0]);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, INFINITE), WAIT_OBJECT_0 + 0);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, INFINITE), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_TIMEOUT);

  // Waiting for all takes nothing until every one is signalled, then resets them all.
  SetEvent(events[0]);
  SetEvent(events[1]);
  // Events 0 and 1 stay set after this timeout, so setting event 2 completes the wait-all, which
  // then resets all three.
  EXPECT_EQ(WaitForMultipleObjects(3, events, TRUE, 0), WAIT_TIMEOUT);
  SetEvent(events[2]);
  EXPECT_EQ(WaitForMultipleObjects(3, events, TRUE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_TIMEOUT);
  for (HANDLE event : events) CloseHandle(event);
}

// After the first close the handle is stale, and every call on it fails. CreateThread with no
// start routine also fails.
TEST_F(KernelTest, BadHandlesFailTheCall) {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  CloseHandle(event);
  EXPECT_EQ(CloseHandle(event), FALSE);
  EXPECT_EQ(SetEvent(event), FALSE);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(0, &event, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
}

// value is atomic because the thread writes it while the test reads it.
struct Handoff {
  HANDLE go;
  std::atomic<int> value{0};
};

// Blocks until go is set, then writes 42.
DWORD WaitThenWrite(void* parameter) {
  auto* handoff = static_cast<Handoff*>(parameter);
  WaitForSingleObject(handoff->go, INFINITE);
  handoff->value = 42;
  return 0;
}

TEST_F(KernelTest, WaitingForAThreadJoinsIt) {
  Handoff handoff;
  handoff.go = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 16384, WaitThenWrite, &handoff, 0, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(SetThreadPriority(thread, THREAD_PRIORITY_HIGHEST), TRUE) << "best effort";
  // The thread is still blocked on go, so its handle is not yet signalled.
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
  SetEvent(handoff.go);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(handoff.value.load(), 42);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "an ended thread stays signalled";
  CloseHandle(thread);
  CloseHandle(handoff.go);
}

TEST_F(KernelTest, ClosingARunningThreadsHandleLetsItRunOn) {
  static Handoff handoff;  // outlives the test: the thread may finish after it
  handoff.value = 0;
  handoff.go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, WaitThenWrite, &handoff, 0, nullptr);
  EXPECT_EQ(CloseHandle(thread), TRUE);
  SetEvent(handoff.go);
  while (handoff.value.load() != 42) std::this_thread::yield();
  // Closed only after 42 is seen, when the thread has already passed its wait on go.
  CloseHandle(handoff.go);
}

TEST_F(KernelTest, InjectedFailuresHitTheNthCreation) {
  // Counts creations from 1: only the second event fails, and the third succeeds again.
  FailCreateEventAt(2);
  HANDLE first = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE second = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE third = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  CloseHandle(first);
  CloseHandle(third);

  FailCreateThreadAt(1);
  // The parameter is null, so this passes only because creation fails before WaitThenWrite can
  // run.
  EXPECT_EQ(CreateThread(nullptr, 0, WaitThenWrite, nullptr, 0, nullptr), nullptr);
}

}  // namespace
