// Owners of the Win32 handles keltconform uses: each releases its handle once.
#pragma once

#include <windows.h>

#include <bcrypt.h>

namespace keltconform {

// Move-only holder of one handle, with Traits supplying both the empty value and the closing call.
// A handle equal to Traits::Invalid() counts as not held and is never passed to Close, so the two
// must agree on what empty means for the API that made the handle.
template <typename Handle, typename Traits>
class UniqueOwner {
public:
    UniqueOwner() = default;
    explicit UniqueOwner(Handle handle) : handle_(handle) {}
    UniqueOwner(const UniqueOwner&) = delete;
    UniqueOwner& operator=(const UniqueOwner&) = delete;
    // The source is emptied because both destructors run; otherwise the same handle would be
    // closed twice.
    UniqueOwner(UniqueOwner&& other) noexcept : handle_(other.handle_) { other.handle_ = Traits::Invalid(); }
    UniqueOwner& operator=(UniqueOwner&& other) noexcept
    {
        // Without this check a self-move would close the handle in Reset and lose it.
        if (this != &other) {
            Reset();
            handle_ = other.handle_;
            other.handle_ = Traits::Invalid();
        }
        return *this;
    }
    ~UniqueOwner() { Reset(); }

    Handle Get() const { return handle_; }
    Handle* Put()
    {
        // The callee writes through the returned pointer unseen by this class, so a handle still
        // held has to be closed first. Even calling Put without using the pointer therefore drops
        // the old handle.
        Reset();
        return &handle_;
    }
    explicit operator bool() const { return handle_ != Traits::Invalid(); }
    void Reset()
    {
        if (handle_ != Traits::Invalid())
            Traits::Close(handle_);
        handle_ = Traits::Invalid();
    }

private:
    Handle handle_ = Traits::Invalid();
};

struct HkeyTraits {
    static HKEY Invalid() { return nullptr; }
    static void Close(HKEY key) { RegCloseKey(key); }
};
struct ScHandleTraits {
    static SC_HANDLE Invalid() { return nullptr; }
    static void Close(SC_HANDLE handle) { CloseServiceHandle(handle); }
};
struct KernelHandleTraits {
    static HANDLE Invalid() { return nullptr; }
    static void Close(HANDLE handle) { CloseHandle(handle); }
};
struct WindowTraits {
    static HWND Invalid() { return nullptr; }
    // DestroyWindow works only on the thread that created the window, so the owner must be reset
    // or destroyed there.
    static void Close(HWND window) { DestroyWindow(window); }
};
struct FindHandleTraits {
    // FindFirstFileW fails with INVALID_HANDLE_VALUE, so null would count as a held handle here.
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(HANDLE handle) { FindClose(handle); }
};

struct AlgorithmTraits {
    static BCRYPT_ALG_HANDLE Invalid() { return nullptr; }
    static void Close(BCRYPT_ALG_HANDLE algorithm) { BCryptCloseAlgorithmProvider(algorithm, 0); }
};
struct HashTraits {
    static BCRYPT_HASH_HANDLE Invalid() { return nullptr; }
    static void Close(BCRYPT_HASH_HANDLE hash) { BCryptDestroyHash(hash); }
};

using UniqueHkey = UniqueOwner<HKEY, HkeyTraits>;
using UniqueAlgorithm = UniqueOwner<BCRYPT_ALG_HANDLE, AlgorithmTraits>;
using UniqueHash = UniqueOwner<BCRYPT_HASH_HANDLE, HashTraits>;
using UniqueScHandle = UniqueOwner<SC_HANDLE, ScHandleTraits>;
using UniqueHandle = UniqueOwner<HANDLE, KernelHandleTraits>;
// CreateFileW's failure is INVALID_HANDLE_VALUE, not the null of other kernel handles.
inline HANDLE FileHandle(HANDLE handle)
{
    // Lets a failed open become the empty state of UniqueHandle; unconverted, the owner would test
    // true.
    return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

using UniqueFind = UniqueOwner<HANDLE, FindHandleTraits>;
using UniqueWindow = UniqueOwner<HWND, WindowTraits>;

}  // namespace keltconform
