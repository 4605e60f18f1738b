// Owners for every kind of platform handle that keltinst.dll and its tools
// (kelthost, keltcheck, keltconform) hold. A handle is owned from the moment it
// exists; early returns release it.
#pragma once

#include <windows.h>
#include <bcrypt.h>
#include <setupapi.h>
#include <wininet.h>
#include <msi.h>
#include <msiquery.h>
#include <objbase.h>
#include <oleauto.h>

#include <utility>

namespace keltinst::win32 {

// Move-only owner of one platform value, steered by a Traits type that names the value's type, the
// value that means empty and the call that closes it. Invalid() has to be what the opening call
// returns on failure: with the wrong one, a failed open would count as held and be passed to
// Close.
template <typename Traits>
class UniqueHandle {
public:
    using pointer = typename Traits::pointer;

    UniqueHandle() noexcept = default;
    explicit UniqueHandle(pointer value) noexcept : value_(value) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    // Taking the value through release() leaves other empty, so its destructor closes nothing and
    // the handle keeps one owner.
    UniqueHandle(UniqueHandle&& other) noexcept : value_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        // release() runs before reset(), so other is already empty by the time the handle held
        // here before is closed.
        if (this != &other)
            reset(other.release());
        return *this;
    }
    ~UniqueHandle() { reset(); }

    pointer get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return value_ != Traits::Invalid(); }

    pointer release() noexcept { return std::exchange(value_, Traits::Invalid()); }

    // Stores the new value first and closes the old one after, skipping the close when nothing was
    // held. Passing the value already held would close it and keep the dead value, so a caller
    // must hand in a different one.
    void reset(pointer value = Traits::Invalid()) noexcept
    {
        const pointer old = std::exchange(value_, value);
        if (old != Traits::Invalid())
            Traits::Close(old);
    }

    // For out-parameters: releases what is held and hands out the slot.
    pointer* put() noexcept
    {
        // Closing first keeps a call that writes through the slot from overwriting, and so
        // leaking, a handle still held; if that call fails without writing, the owner reads as
        // empty.
        reset();
        return &value_;
    }

private:
    pointer value_ = Traits::Invalid();
};

struct HkeyTraits {
    using pointer = HKEY;
    static pointer Invalid() noexcept { return nullptr; }
    static void Close(pointer key) noexcept { RegCloseKey(key); }
};

// CloseServiceHandle closes handles of the service manager and of services alike, so one traits
// type does for both.
struct ScHandleTraits {
    using pointer = SC_HANDLE;
    static pointer Invalid() noexcept { return nullptr; }
    static void Close(pointer handle) noexcept { CloseServiceHandle(handle); }
};

struct InfTraits {
    using pointer = HINF;
    // SetupOpenInfFileW reports failure as INVALID_HANDLE_VALUE, so null would not do as the empty
    // value here.
    static pointer Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(pointer inf) noexcept { SetupCloseInfFile(inf); }
};

struct FileQueueTraits {
    using pointer = HSPFILEQ;
    static pointer Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(pointer queue) noexcept { SetupCloseFileQueue(queue); }
};

// The context that SetupInitDefaultQueueCallback returns; it must stay alive until the commit of
// the queue that uses it is over.
struct QueueContextTraits {
    using pointer = PVOID;
    static pointer Invalid() noexcept { return nullptr; }
    static void Close(pointer context) noexcept { SetupTermDefaultQueueCallback(context); }
};

struct DevInfoTraits {
    using pointer = HDEVINFO;
    static pointer Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(pointer set) noexcept { SetupDiDestroyDeviceInfoList(set); }
};

struct InternetTraits {
    using pointer = HINTERNET;
    static pointer Invalid() noexcept { return nullptr; }
    static void Close(pointer handle) noexcept { InternetCloseHandle(handle); }
};

// For handles whose creating call returns null on failure, such as events and processes. A handle
// from CreateFileW belongs in FileTraits: here its failure value would count as held.
struct KernelHandleTraits {
    using pointer = HANDLE;
    static pointer Invalid() noexcept { return nullptr; }
    static void Close(pointer handle) noexcept { CloseHandle(handle); }
};

// Files: CreateFileW's failure is INVALID_HANDLE_VALUE, not the null of other
// kernel handles.
struct FileTraits {
    using pointer = HANDLE;
    static pointer Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(pointer handle) noexcept { CloseHandle(handle); }
};

struct FindTraits {
    using pointer = HANDLE;
    static pointer Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(pointer find) noexcept { FindClose(find); }
};

// DestroyWindow works only on the thread that created the window, so the owner must be reset or
// destroyed on that thread.
struct WindowTraits {
    using pointer = HWND;
    static pointer Invalid() noexcept { return nullptr; }
    static void Close(pointer window) noexcept { DestroyWindow(window); }
};

struct AlgorithmTraits {
    using pointer = BCRYPT_ALG_HANDLE;
    static pointer Invalid() noexcept { return nullptr; }
    static void Close(pointer algorithm) noexcept { BCryptCloseAlgorithmProvider(algorithm, 0); }
};

struct HashTraits {
    using pointer = BCRYPT_HASH_HANDLE;
    static pointer Invalid() noexcept { return nullptr; }
    static void Close(pointer hash) noexcept { BCryptDestroyHash(hash); }
};

// MSIHANDLE is an integer, so its empty value is 0 and not a null pointer.
struct MsiHandleTraits {
    using pointer = MSIHANDLE;
    static pointer Invalid() noexcept { return 0; }
    static void Close(pointer handle) noexcept { MsiCloseHandle(handle); }
};

struct BstrTraits {
    using pointer = BSTR;
    static pointer Invalid() noexcept { return nullptr; }
    static void Close(pointer text) noexcept { SysFreeString(text); }
};

// A string that COM allocated for the caller (StringFromCLSID and the like).
struct CoTaskMemStringTraits {
    using pointer = LPOLESTR;
    static pointer Invalid() noexcept { return nullptr; }
    static void Close(pointer text) noexcept { CoTaskMemFree(text); }
};

using UniqueHkey = UniqueHandle<HkeyTraits>;
using UniqueScHandle = UniqueHandle<ScHandleTraits>;
using UniqueInf = UniqueHandle<InfTraits>;
using UniqueFileQueue = UniqueHandle<FileQueueTraits>;
using UniqueQueueContext = UniqueHandle<QueueContextTraits>;
using UniqueDevInfo = UniqueHandle<DevInfoTraits>;
using UniqueInternet = UniqueHandle<InternetTraits>;
using UniqueKernelHandle = UniqueHandle<KernelHandleTraits>;
using UniqueFile = UniqueHandle<FileTraits>;
using UniqueFind = UniqueHandle<FindTraits>;
using UniqueWindow = UniqueHandle<WindowTraits>;
using UniqueAlgorithm = UniqueHandle<AlgorithmTraits>;
using UniqueHash = UniqueHandle<HashTraits>;
using UniqueMsiHandle = UniqueHandle<MsiHandleTraits>;
using UniqueBstr = UniqueHandle<BstrTraits>;
using UniqueCoTaskMemString = UniqueHandle<CoTaskMemStringTraits>;

// A COM interface pointer released on destruction.
template <typename T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.value_, nullptr));
        return *this;
    }
    ~ComPtr() { reset(); }

    T* get() const noexcept { return value_; }
    T* operator->() const noexcept { return value_; }
    explicit operator bool() const noexcept { return value_ != nullptr; }

    // Takes over a reference the caller already owns, without AddRef, and gives up the old one.
    // The new pointer is in place before Release runs, so code that Release sets off does not find
    // the old pointer here.
    void reset(T* value = nullptr) noexcept
    {
        T* old = std::exchange(value_, value);
        if (old != nullptr)
            old->Release();
    }

    T** put() noexcept
    {
        reset();
        return &value_;
    }

    // The cast drops the type, so the interface id passed along must be that of T, as where
    // OpenDesktopShellFrom pairs IID_IShellWindows with the slot of shellWindows.
    void** put_void() noexcept { return reinterpret_cast<void**>(put()); }

private:
    T* value_ = nullptr;
};

}  // namespace keltinst::win32
