// The process half of our own platform: the active backend, the command line, the module and
// its icon resources, memory, the clock and the process exit.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/portable/backend.h"
#include "platform/portable/backend_calls.h"
#include "platform/portable/dsound.h"
#include "platform/portable/test_hooks.h"
#include "platform/resources.h"

// An HICON handed out by LoadIconA points at one of these, and IconResourceOf reads the resource
// back through it; std::map keeps element addresses fixed across later inserts, so earlier handles
// stay valid.
struct IconObject {
  const IconResource* resource;
};

namespace {

// The process-wide state, built on the first call to State and shared by every function below.
struct ProcessState {
  Backend* backend = nullptr;
  std::string command_line = "\"tessaly-intro\"";
  std::map<int, IconObject> icons;
  // Zero means no failure is planned; FailGlobalAllocAt(n) makes the nth GlobalAlloc from then on
  // return nullptr.
  std::uint32_t alloc_fail_countdown = 0;
};

ProcessState& State() {
  static ProcessState state;
  return state;
}

}  // namespace

// The default when a backend has no sound device: the output is cleared and DSERR_NODRIVER tells
// the caller there is no sound.
HRESULT Backend::CreateDirectSound(IDirectSound** direct_sound) {
  if (direct_sound != nullptr) *direct_sound = nullptr;
  return DSERR_NODRIVER;
}

void SetBackend(Backend* backend) {
  State().backend = backend;
}

// Aborts with a message when SetBackend was never called or was given nullptr, so no caller ever
// holds a null backend.
Backend& ActiveBackend() {
  auto* backend = State().backend;
  if (backend == nullptr) {
    std::fputs("tessaly: no platform backend selected\n", stderr);
    std::abort();
  }
  return *backend;
}

// The program name is quoted and the rest are joined by single spaces without quoting: {"a b",
// "x"} gives "\"a b\" x". When argc is 0 or argv[0] is null, the default name is used.
void SetCommandLineFromArguments(int argc, const char* const* argv) {
  std::string line = "\"";
  line += (argc > 0 && argv[0] != nullptr) ? argv[0] : "tessaly-intro";
  line += "\"";
  for (int i = 1; i < argc; ++i) {
    line += ' ';
    line += argv[i];
  }
  State().command_line = line;
}

void SetCommandLineText(const char* text) {
  State().command_line = text;
}

// A repeated id replaces the resource but keeps the same map element, so existing handles follow
// the new icon.
void RegisterIconResource(int id, const IconResource* icon) {
  State().icons[id].resource = icon;
}

const IconResource* IconResourceOf(HICON icon) {
  return icon != nullptr ? icon->resource : nullptr;
}

// Each index's low 4 bits pick one of 16 RGB triples, 3 bytes apiece: index 0x13 uses entry 3,
// which is palette bytes 9 to 11. An unregistered icon gives an empty vector.
std::vector<std::uint32_t> WindowIconPixels(PixelOrder order) {
  const IconResource* icon =
      IconResourceOf(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCE(IDI_WINDOW_ICON)));
  if (icon == nullptr) return {};
  std::vector<std::uint32_t> pixels(kIconSide * kIconSide);
  for (int i = 0; i < kIconSide * kIconSide; ++i) {
    const std::uint8_t* rgb = icon->palette + (icon->indices[i] & 15) * 3;
    pixels[i] = PackColour(rgb[0], rgb[1], rgb[2], order);
  }
  return pixels;
}

void FailGlobalAllocAt(std::uint32_t nth) {
  State().alloc_fail_countdown = nth;
}

// --- Process and module ---------------------------------------------------------------------

HMODULE GetModuleHandleA(LPCSTR) {
  // A fixed non-null value that only serves as a handle; it is never read through here.
  static InstanceObject* const instance = reinterpret_cast<InstanceObject*>(0x400000);
  return instance;
}

// The pointer stays valid until the command line is set again.
LPSTR GetCommandLineA() {
  return State().command_line.data();
}

void ExitProcess(UINT exit_code) {
  ActiveBackend().Exit(exit_code);
  std::abort();  // a backend's Exit never returns
}

HANDLE GetCurrentThread() {
  // -2 is the value Windows uses as the current thread's pseudo-handle.
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));
}

HICON LoadIconA(HINSTANCE, LPCSTR name) {
  // MAKEINTRESOURCE carries the integer id in the pointer's value, so the cast recovers it.
  const auto id = static_cast<int>(reinterpret_cast<std::uintptr_t>(name));
  auto& icons = State().icons;
  auto found = icons.find(id);
  return found != icons.end() ? &found->second : nullptr;
}

// --- Memory ---------------------------------------------------------------------------------

HGLOBAL GlobalAlloc(UINT, SIZE_T bytes) {
  auto& state = State();
  // With FailGlobalAllocAt(3), the first two calls count down to 2 and then 1 and still allocate.
  // The third reaches 0 and fails, and calls after that allocate normally because the countdown
  // stays at 0.
  if (state.alloc_fail_countdown != 0 && --state.alloc_fail_countdown == 0) return nullptr;
  // A zero-byte request gets 1 byte, so success always returns a non-null block.
  return std::malloc(bytes == 0 ? 1 : bytes);
}

HGLOBAL GlobalFree(HGLOBAL block) {
  std::free(block);
  return nullptr;
}

// --- Timer ----------------------------------------------------------------------------------

DWORD timeGetTime() {
  return ActiveBackend().TimeMs();
}
