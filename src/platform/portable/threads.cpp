// Kernel events and threads: auto- and manual-reset events, waits for one or several of them,
// threads on std::thread whose handles can be waited for (a join) and closed, and a best-effort
// thread priority.
#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "platform/portable/dsound.h"
#include "platform/portable/test_hooks.h"
#include "platform/portable/win32.h"

namespace {

constexpr DWORD kMaximumWaitObjects = 64;

// The system's id of the calling thread (never 0), and a best-effort priority change by that
// id: a nice value per thread on Linux; nothing where this layer runs for the unit tests
// cross-built for Windows.
#ifdef __linux__
using SystemThreadId = pid_t;
constexpr int kNicePerPriorityStep = 5;  // THREAD_PRIORITY_HIGHEST (2) asks for nice -10
SystemThreadId CurrentSystemThreadId() {
  return gettid();
}
void SetSystemThreadPriority(SystemThreadId tid, int priority) {
  setpriority(PRIO_PROCESS, static_cast<id_t>(tid), -priority * kNicePerPriorityStep);
}
#else
using SystemThreadId = int;
SystemThreadId CurrentSystemThreadId() {
  return 1;
}
void SetSystemThreadPriority(SystemThreadId, int) {}
#endif

struct KernelObject {
  enum class Kind { kEvent, kThread };
  explicit KernelObject(Kind k) : kind(k) {}
  virtual ~KernelObject() = default;
  const Kind kind;
};

struct EventObject : KernelObject {
  EventObject(bool manual, bool initial)
      : KernelObject(Kind::kEvent), manual_reset(manual), signalled(initial) {}
  const bool manual_reset;
  bool signalled;  // guarded by Kernel::mutex
};

// What a thread shares with its handle; outlives the handle when the handle is closed first.
struct ThreadRun {
  bool finished = false;   // the start routine has returned; guarded by Kernel::mutex
  SystemThreadId tid = 0;  // the system's id of the thread once it runs; guarded likewise
};

struct ThreadObject : KernelObject {
  ThreadObject() : KernelObject(Kind::kThread), run(std::make_shared<ThreadRun>()) {}
  std::shared_ptr<ThreadRun> run;
  std::thread thread;  // joined by the first wait that sees the end, or by CloseHandle
};

// Every event and thread shares one lock and one condition: there are only a handful of them,
// and a wait re-checks its own objects on every change. Handles are numbers that are never
// reused, so a handle that was closed stays invalid even when its memory is taken again.
struct Kernel {
  std::mutex mutex;
  std::condition_variable changed;
  std::unordered_map<HANDLE, KernelObject*> live;
  std::uintptr_t next_handle = 0x100;
  std::uint32_t event_fail_countdown = 0;
  std::uint32_t thread_fail_countdown = 0;
  DWORD next_thread_id = 1;
};

// Never destroyed: a thread whose handle was closed may still signal the end at process exit.
Kernel& TheKernel() {
  static Kernel* const kernel = new Kernel;
  return *kernel;
}

// Counts down a failure-injection counter; true when this call is the one to fail.
bool FailsNow(std::uint32_t& countdown) {
  return countdown != 0 && --countdown == 0;
}

constexpr std::uintptr_t kHandleStep = 4;

HANDLE Register(Kernel& kernel, KernelObject* object) {
  HANDLE handle = reinterpret_cast<HANDLE>(kernel.next_handle);
  kernel.next_handle += kHandleStep;
  kernel.live.emplace(handle, object);
  return handle;
}

// The object behind a handle that is open, or nullptr. The caller holds Kernel::mutex.
KernelObject* Lookup(Kernel& kernel, HANDLE handle) {
  auto found = kernel.live.find(handle);
  return found != kernel.live.end() ? found->second : nullptr;
}

bool IsSignalled(const KernelObject* object) {
  if (object->kind == KernelObject::Kind::kEvent) {
    return static_cast<const EventObject*>(object)->signalled;
  }
  return static_cast<const ThreadObject*>(object)->run->finished;
}

// A satisfied wait resets an auto-reset event; threads stay signalled.
void Consume(KernelObject* object) {
  if (object->kind != KernelObject::Kind::kEvent) return;
  auto* event = static_cast<EventObject*>(object);
  if (!event->manual_reset) event->signalled = false;
}

EventObject* LiveEvent(Kernel& kernel, HANDLE handle) {
  KernelObject* object = Lookup(kernel, handle);
  if (object == nullptr || object->kind != KernelObject::Kind::kEvent) return nullptr;
  return static_cast<EventObject*>(object);
}

// Joins a finished thread's std::thread outside the lock; only one caller gets to do it.
void JoinIfFinished(HANDLE handle) {
  auto& kernel = TheKernel();
  std::thread finished;
  {
    std::lock_guard<std::mutex> lock(kernel.mutex);
    KernelObject* object = Lookup(kernel, handle);
    if (object == nullptr || object->kind != KernelObject::Kind::kThread) return;
    auto* thread = static_cast<ThreadObject*>(object);
    if (thread->run->finished && thread->thread.joinable()) finished = std::move(thread->thread);
  }
  if (finished.joinable()) finished.join();
}

}  // namespace

void FailCreateEventAt(std::uint32_t nth) {
  auto& kernel = TheKernel();
  std::lock_guard<std::mutex> lock(kernel.mutex);
  kernel.event_fail_countdown = nth;
}

void FailCreateThreadAt(std::uint32_t nth) {
  auto& kernel = TheKernel();
  std::lock_guard<std::mutex> lock(kernel.mutex);
  kernel.thread_fail_countdown = nth;
}

std::uint32_t OpenKernelObjects() {
  auto& kernel = TheKernel();
  std::lock_guard<std::mutex> lock(kernel.mutex);
  return static_cast<std::uint32_t>(kernel.live.size());
}

HANDLE CreateEventA(SECURITY_ATTRIBUTES*, BOOL manual_reset, BOOL initial_state, LPCSTR) {
  auto& kernel = TheKernel();
  std::lock_guard<std::mutex> lock(kernel.mutex);
  if (FailsNow(kernel.event_fail_countdown)) return nullptr;
  return Register(kernel, new EventObject(manual_reset != FALSE, initial_state != FALSE));
}

BOOL SetEvent(HANDLE handle) {
  auto& kernel = TheKernel();
  {
    std::lock_guard<std::mutex> lock(kernel.mutex);
    EventObject* event = LiveEvent(kernel, handle);
    if (event == nullptr) return FALSE;
    event->signalled = true;
  }
  kernel.changed.notify_all();
  return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
  auto& kernel = TheKernel();
  std::lock_guard<std::mutex> lock(kernel.mutex);
  EventObject* event = LiveEvent(kernel, handle);
  if (event == nullptr) return FALSE;
  event->signalled = false;
  return TRUE;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all,
                             DWORD milliseconds) {
  if (count == 0 || count > kMaximumWaitObjects || handles == nullptr) return WAIT_FAILED;
  auto& kernel = TheKernel();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  std::unique_lock<std::mutex> lock(kernel.mutex);
  for (;;) {
    DWORD signalled_count = 0;
    for (DWORD i = 0; i < count; ++i) {
      KernelObject* object = Lookup(kernel, handles[i]);
      if (object == nullptr) return WAIT_FAILED;
      if (!IsSignalled(object)) continue;
      if (!wait_all) {
        // The lowest signalled index wins, so the first handle is never starved.
        Consume(object);
        return WAIT_OBJECT_0 + i;
      }
      ++signalled_count;
    }
    if (wait_all && signalled_count == count) {
      for (DWORD i = 0; i < count; ++i) Consume(Lookup(kernel, handles[i]));
      return WAIT_OBJECT_0;
    }
    if (milliseconds == 0) return WAIT_TIMEOUT;
    if (milliseconds == INFINITE) {
      kernel.changed.wait(lock);
    } else if (kernel.changed.wait_until(lock, deadline) == std::cv_status::timeout) {
      milliseconds = 0;  // one last look, then give up
    }
  }
}

HANDLE CreateThread(SECURITY_ATTRIBUTES*, SIZE_T, LPTHREAD_START_ROUTINE start, void* parameter,
                    DWORD, DWORD* thread_id) {
  // The stack size is only the initial commit on the original platform, not a limit: every
  // thread gets the system's default stack.
  if (start == nullptr) return nullptr;
  auto& kernel = TheKernel();
  {
    std::lock_guard<std::mutex> lock(kernel.mutex);
    if (FailsNow(kernel.thread_fail_countdown)) return nullptr;
  }
  auto* thread = new ThreadObject;
  std::shared_ptr<ThreadRun> run = thread->run;
  try {
    thread->thread = std::thread([start, parameter, run] {
      {
        std::lock_guard<std::mutex> lock(TheKernel().mutex);
        run->tid = CurrentSystemThreadId();
      }
      TheKernel().changed.notify_all();
      start(parameter);
      {
        std::lock_guard<std::mutex> lock(TheKernel().mutex);
        run->finished = true;
      }
      TheKernel().changed.notify_all();
    });
  } catch (const std::system_error&) {
    delete thread;
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(kernel.mutex);
  if (thread_id != nullptr) *thread_id = kernel.next_thread_id++;
  return Register(kernel, thread);
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  const DWORD result = WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
  if (result == WAIT_OBJECT_0) JoinIfFinished(handle);
  return result;
}

BOOL CloseHandle(HANDLE handle) {
  auto& kernel = TheKernel();
  KernelObject* object = nullptr;
  std::thread running;
  bool finished = false;
  {
    std::lock_guard<std::mutex> lock(kernel.mutex);
    object = Lookup(kernel, handle);
    if (object == nullptr) return FALSE;
    kernel.live.erase(handle);
    if (object->kind == KernelObject::Kind::kThread) {
      auto* thread = static_cast<ThreadObject*>(object);
      running = std::move(thread->thread);
      finished = thread->run->finished;
    }
  }
  // A waiter still blocked on this handle sees it gone and fails its wait.
  kernel.changed.notify_all();
  if (running.joinable()) {
    if (finished) {
      running.join();
    } else {
      running.detach();  // the thread runs on to its end, as a closed handle allows
    }
  }
  delete object;
  return TRUE;
}

// Best effort: the scheduler may refuse (an unprivileged process may not raise its priority),
// which is not a failure for the caller.
BOOL SetThreadPriority(HANDLE handle, int priority) {
  SystemThreadId tid = 0;
  if (handle == GetCurrentThread()) {
    tid = CurrentSystemThreadId();
  } else {
    auto& kernel = TheKernel();
    std::unique_lock<std::mutex> lock(kernel.mutex);
    KernelObject* object = Lookup(kernel, handle);
    if (object == nullptr || object->kind != KernelObject::Kind::kThread) return FALSE;
    std::shared_ptr<ThreadRun> run = static_cast<ThreadObject*>(object)->run;
    // A thread created a moment ago may not have told its system id yet.
    kernel.changed.wait(lock, [&] { return run->tid != 0 || run->finished; });
    if (run->finished) return TRUE;
    tid = run->tid;
  }
  SetSystemThreadPriority(tid, priority);
  return TRUE;
}
