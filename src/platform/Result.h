#pragma once
#include <string>
#include <utility>
#include <variant>

namespace plakon {

// An error a caller must look at: a sentence fit to show to the user (UTF-8).
struct Error {
    std::string message;
};

// Either a value or an Error. Failures are values, not exceptions, across subsystem borders.
template <typename T>
class Result {
  public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error error) : v_(std::move(error)) {}

    bool Ok() const { return v_.index() == 0; }
    explicit operator bool() const { return Ok(); }
    T& Value() { return std::get<0>(v_); }
    const T& Value() const { return std::get<0>(v_); }
    T* operator->() { return &Value(); }
    const T* operator->() const { return &Value(); }
    T& operator*() { return Value(); }
    const T& operator*() const { return Value(); }
    const std::string& ErrorMessage() const { return std::get<1>(v_).message; }

  private:
    std::variant<T, Error> v_;
};

template <>
class Result<void> {
  public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), ok_(false) {}
    bool Ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const std::string& ErrorMessage() const { return error_.message; }

  private:
    Error error_;
    bool ok_ = true;
};

using Status = Result<void>;

}  // namespace plakon
