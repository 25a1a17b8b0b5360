#pragma once
#include <string>
#include <utility>
#include <variant>

namespace plakon {

// An error a caller must look at: a sentence fit to show to the user (UTF-8).
struct Error {
    std::string message;
};

// Either a value or an error (an Error, or a type of a subsystem's own with a message).
// Failures are values, not exceptions, across subsystem borders; one left unread is a
// compiler warning. Where passing over a failure is right, the caller says why and casts the
// result to void.
template <typename T, typename E = Error>
class [[nodiscard]] Result {
  public:
    Result(T value) : v_(std::move(value)) {}
    Result(E error) : v_(std::move(error)) {}

    bool Ok() const { return v_.index() == 0; }
    explicit operator bool() const { return Ok(); }
    T& Value() { return std::get<0>(v_); }
    const T& Value() const { return std::get<0>(v_); }
    T* operator->() { return &Value(); }
    const T* operator->() const { return &Value(); }
    T& operator*() { return Value(); }
    const T& operator*() const { return Value(); }
    const E& GetError() const { return std::get<1>(v_); }
    const std::string& ErrorMessage() const { return GetError().message; }

  private:
    std::variant<T, E> v_;
};

template <typename E>
class [[nodiscard]] Result<void, E> {
  public:
    Result() = default;
    Result(E error) : error_(std::move(error)), ok_(false) {}
    bool Ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const E& GetError() const { return error_; }
    const std::string& ErrorMessage() const { return error_.message; }

  private:
    E error_{};
    bool ok_ = true;
};

using Status = Result<void>;

}  // namespace plakon
