// The owner from which every Win32 owner type is made (win_handles.h): it
// releases its resource with its kind's call on every path. Moving transfers
// ownership; copying is not allowed. Needs nothing of Win32 but the last
// error, so that a struct of owners can be declared where little else is.
#pragma once

#include <windows.h>

#include <cstddef>
#include <utility>

namespace tq {

// Empty is what Traits::empty() gives, or whatever Traits::is_empty() says
// when a kind has two empty values. A reset or destruction keeps the
// thread's last error: a close after a failed call leaves its reason for the
// caller to read.
template <typename Traits> class UniqueResource {
  public:
    using value_type = typename Traits::type;

    constexpr UniqueResource() noexcept : value_(Traits::empty()) {}
    explicit UniqueResource(value_type value) noexcept : value_(value) {}
    ~UniqueResource() { reset(); }
    UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;

    value_type get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return !is_empty(value_); }
    // Address for APIs that fill the value in; releases what was held first.
    value_type* put() noexcept {
        reset();
        return &value_;
    }
    value_type release() noexcept { return std::exchange(value_, Traits::empty()); }
    void reset(value_type value = Traits::empty()) noexcept {
        value_type old = std::exchange(value_, value);
        if (is_empty(old))
            return;
        const DWORD error = GetLastError();
        Traits::close(old);
        SetLastError(error);
    }

    // Compared with nullptr: whether it is empty.
    friend bool operator==(const UniqueResource& owner, std::nullptr_t) noexcept { return !owner; }
    friend bool operator==(std::nullptr_t, const UniqueResource& owner) noexcept { return !owner; }
    friend bool operator!=(const UniqueResource& owner, std::nullptr_t) noexcept {
        return static_cast<bool>(owner);
    }
    friend bool operator!=(std::nullptr_t, const UniqueResource& owner) noexcept {
        return static_cast<bool>(owner);
    }

  private:
    template <typename T>
    static auto empty_of(typename T::type value, int) noexcept -> decltype(T::is_empty(value)) {
        return T::is_empty(value);
    }
    template <typename T> static bool empty_of(typename T::type value, long) noexcept {
        return value == T::empty();
    }
    static bool is_empty(value_type value) noexcept { return empty_of<Traits>(value, 0); }

    value_type value_;
};

// Kernel handles: the calls that make them give null on failure
// (CreateFileMappingW, CreateEventW, OpenProcessToken ...) or
// INVALID_HANDLE_VALUE (CreateFileW), and either may be passed on; neither is
// closed.
inline bool is_empty_handle(HANDLE h) noexcept {
    return h == nullptr || h == INVALID_HANDLE_VALUE;
}

} // namespace tq
