// The typed thunks behind the import table. Each import gets one instantiation,
// made from the platform's own declaration of the function, so that the thunk
// takes and forwards exactly its arguments.
#pragma once

#include "faults/injector.h"

#include <cerrno>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace keltfaults::detail {

bool IsRecordingThread();
// Counts the call; true when it is the one to fail.
bool BeforeCall(std::size_t import);
// Pairs what the call gave or took (words: its arguments as machine words).
void AfterCall(std::size_t import, std::uintptr_t result, const std::uintptr_t* words, std::size_t count);
// Sets the failure's last error or errno and what its out arguments show.
void ApplyFailure(std::size_t import, const std::uintptr_t* words, std::size_t count);
std::intptr_t FailureReturn(std::size_t import);

template <typename T>
std::uintptr_t Word(T value)
{
    using Plain = std::remove_cv_t<std::remove_reference_t<T>>;
    if constexpr (std::is_reference_v<T>)
        return reinterpret_cast<std::uintptr_t>(&value);
    else if constexpr (std::is_pointer_v<Plain>)
        return reinterpret_cast<std::uintptr_t>(value);
    else if constexpr (std::is_integral_v<Plain> || std::is_enum_v<Plain>)
        return static_cast<std::uintptr_t>(value);
    else
        return 0;
}

template <typename R>
R AsResult(std::intptr_t value)
{
    if constexpr (std::is_pointer_v<R>)
        return reinterpret_cast<R>(value);
    else
        return static_cast<R>(value);
}

template <typename Tag, typename F>
struct Thunk;

template <typename Tag, typename R, typename... A>
struct Thunk<Tag, R (*)(A...)> {
    using Function = R (*)(A...);
    static inline Function original = nullptr;
    static inline std::size_t index = 0;

    static void Bind(void* address, std::size_t importIndex)
    {
        original = reinterpret_cast<Function>(address);
        index = importIndex;
    }

    // The calling convention of the platform's functions is the only one on x64.
    static R Call(A... arguments)
    {
        if (!IsRecordingThread())
            return original(std::forward<A>(arguments)...);
        const std::uintptr_t words[sizeof...(A) + 1] = {Word<A>(arguments)..., 0};
        const bool fail = BeforeCall(index);
        const ImportEntry& entry = ImportTable()[index];
        if (fail && !entry.callsThrough) {
            ApplyFailure(index, words, sizeof...(A));
            if constexpr (!std::is_void_v<R>)
                return AsResult<R>(FailureReturn(index));
            else
                return;
        }
        if constexpr (std::is_void_v<R>) {
            original(std::forward<A>(arguments)...);
            const DWORD lastError = GetLastError();
            const int error = errno;
            AfterCall(index, 0, words, sizeof...(A));
            errno = error;
            SetLastError(lastError);
        } else {
            R result = original(std::forward<A>(arguments)...);
            const DWORD lastError = GetLastError();
            const int error = errno;
            AfterCall(index, Word<R>(result), words, sizeof...(A));
            if (fail) {
                ApplyFailure(index, words, sizeof...(A));
                return AsResult<R>(FailureReturn(index));
            }
            errno = error;
            SetLastError(lastError);
            return result;
        }
    }
};

template <typename Tag, typename F>
ImportEntry MakeEntry(const char* name, Family family, std::intptr_t error, Pairing pairing, bool callsThrough,
                      const char* why)
{
    return ImportEntry{name, family, error, pairing, callsThrough,
                       reinterpret_cast<void*>(&Thunk<Tag, F>::Call), &Thunk<Tag, F>::Bind, why};
}

}  // namespace keltfaults::detail
