// The system's DirectDraw object behind a wrapper that passes every call through, except that
// its vertical-blank wait holds frames to 60 per second (BlankWaitPacing, blank_wait.h).
#include <new>

#include "platform/windows/blank_wait.h"
#include "platform/windows/ddraw.h"

#undef DirectDrawCreate  // from here on, the system's own

namespace {

// The calls the pacing's waiting makes, on the system's DirectDraw object.
class SystemCalls final : public BlankWaitSystem {
 public:
  // Binds the flags and event of one WaitForVerticalBlank call, so that every blank wait the
  // pacing makes while holding that frame passes the caller's own arguments. It keeps the system
  // object without taking a reference, so it lives only as long as the call that builds it.
  SystemCalls(IDirectDraw* system, DWORD flags, HANDLE event)
      : system_(system), flags_(flags), event_(event) {}
  std::int64_t Counter() override {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
  }
  // Read once and kept in a function-level static, so later calls return the same value without
  // asking the system again.
  std::int64_t Frequency() override {
    static const LONGLONG frequency = [] {
      LARGE_INTEGER value;
      QueryPerformanceFrequency(&value);
      return value.QuadPart;
    }();
    return frequency;
  }
  void Sleep(std::uint32_t ms) override { ::Sleep(ms); }
  std::int32_t WaitForVerticalBlank() override {
    return system_->WaitForVerticalBlank(flags_, event_);
  }

 private:
  IDirectDraw* system_;
  DWORD flags_;
  HANDLE event_;
};

// Owns the one reference to the system's object taken at creation and keeps its own reference
// count apart from it. Every method but WaitForVerticalBlank forwards unchanged; the pacing's
// state lives in pacing_, so each wrapper paces its own frames.
class PacedDirectDraw final : public IDirectDraw {
 public:
  explicit PacedDirectDraw(IDirectDraw* system) : system_(system) {}

  // Asking for IUnknown or IDirectDraw hands out the wrapper itself with a new reference, so the
  // paced wait stays in the path. Any other interface comes straight from the system object, whose
  // own count then holds it.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object != nullptr && (iid == IID_IUnknown || iid == IID_IDirectDraw)) {
      AddRef();
      *object = static_cast<IDirectDraw*>(this);
      return S_OK;
    }
    return system_->QueryInterface(iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  // When the count reaches zero, the system reference is released before the wrapper deletes
  // itself. The return value is taken from the local copy, because the members are gone after the
  // delete.
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) {
      system_->Release();
      delete this;
    }
    return left;
  }

  // A fresh SystemCalls carries this call's flags and event into the pacing. The caller gets back
  // the result of the last system wait made while holding the frame, not a code of the wrapper's.
  HRESULT STDMETHODCALLTYPE WaitForVerticalBlank(DWORD flags, HANDLE event) override {
    SystemCalls calls(system_, flags, event);
    return pacing_.Hold(calls);
  }

  HRESULT STDMETHODCALLTYPE Compact() override { return system_->Compact(); }
  HRESULT STDMETHODCALLTYPE CreateClipper(DWORD flags, LPDIRECTDRAWCLIPPER* clipper,
                                          IUnknown* outer) override {
    return system_->CreateClipper(flags, clipper, outer);
  }
  HRESULT STDMETHODCALLTYPE CreatePalette(DWORD flags, LPPALETTEENTRY entries,
                                          LPDIRECTDRAWPALETTE* palette, IUnknown* outer) override {
    return system_->CreatePalette(flags, entries, palette, outer);
  }
  HRESULT STDMETHODCALLTYPE CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* surface,
                                          IUnknown* outer) override {
    return system_->CreateSurface(desc, surface, outer);
  }
  HRESULT STDMETHODCALLTYPE DuplicateSurface(LPDIRECTDRAWSURFACE surface,
                                             LPDIRECTDRAWSURFACE* duplicate) override {
    return system_->DuplicateSurface(surface, duplicate);
  }
  HRESULT STDMETHODCALLTYPE EnumDisplayModes(DWORD flags, LPDDSURFACEDESC desc, LPVOID context,
                                             LPDDENUMMODESCALLBACK callback) override {
    return system_->EnumDisplayModes(flags, desc, context, callback);
  }
  HRESULT STDMETHODCALLTYPE EnumSurfaces(DWORD flags, LPDDSURFACEDESC desc, LPVOID context,
                                         LPDDENUMSURFACESCALLBACK callback) override {
    return system_->EnumSurfaces(flags, desc, context, callback);
  }
  HRESULT STDMETHODCALLTYPE FlipToGDISurface() override { return system_->FlipToGDISurface(); }
  HRESULT STDMETHODCALLTYPE GetCaps(LPDDCAPS driver_caps, LPDDCAPS emulation_caps) override {
    return system_->GetCaps(driver_caps, emulation_caps);
  }
  HRESULT STDMETHODCALLTYPE GetDisplayMode(LPDDSURFACEDESC desc) override {
    return system_->GetDisplayMode(desc);
  }
  HRESULT STDMETHODCALLTYPE GetFourCCCodes(LPDWORD count, LPDWORD codes) override {
    return system_->GetFourCCCodes(count, codes);
  }
  HRESULT STDMETHODCALLTYPE GetGDISurface(LPDIRECTDRAWSURFACE* surface) override {
    return system_->GetGDISurface(surface);
  }
  HRESULT STDMETHODCALLTYPE GetMonitorFrequency(LPDWORD frequency) override {
    return system_->GetMonitorFrequency(frequency);
  }
  HRESULT STDMETHODCALLTYPE GetScanLine(LPDWORD line) override {
    return system_->GetScanLine(line);
  }
  HRESULT STDMETHODCALLTYPE GetVerticalBlankStatus(WINBOOL* in_blank) override {
    return system_->GetVerticalBlankStatus(in_blank);
  }
  HRESULT STDMETHODCALLTYPE Initialize(GUID* driver) override {
    return system_->Initialize(driver);
  }
  HRESULT STDMETHODCALLTYPE RestoreDisplayMode() override { return system_->RestoreDisplayMode(); }
  HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD flags) override {
    return system_->SetCooperativeLevel(window, flags);
  }
  HRESULT STDMETHODCALLTYPE SetDisplayMode(DWORD width, DWORD height, DWORD bits) override {
    return system_->SetDisplayMode(width, height, bits);
  }

 private:
  IDirectDraw* system_;
  // Starts at 1, for the reference handed to the creator.
  ULONG references_ = 1;
  BlankWaitPacing pacing_;
};

}  // namespace

// On a failed system call, *direct_draw is set to null when the pointer is given, and the system's
// error is returned. On a failed allocation, the system object is released and DDERR_OUTOFMEMORY
// is returned.
HRESULT PacedDirectDrawCreate(GUID* driver, IDirectDraw** direct_draw, IUnknown* outer) {
  IDirectDraw* system = nullptr;
  // The macro was undefined above, so this calls the system's DirectDrawCreate rather than this
  // function again.
  const HRESULT result = DirectDrawCreate(driver, &system, outer);
  if (FAILED(result)) {
    if (direct_draw != nullptr) *direct_draw = nullptr;
    return result;
  }
  *direct_draw = new (std::nothrow) PacedDirectDraw(system);
  if (*direct_draw == nullptr) {
    system->Release();
    return DDERR_OUTOFMEMORY;
  }
  // The system's own success code is passed on unchanged.
  return result;
}
