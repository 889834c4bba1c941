#pragma once
#include <concepts>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace platform {

// The outcome of a file or business operation: ok, or what failed, said where the failure happened (for
// a file: the file's name and the system's error the failing call gave).
class [[nodiscard]] TStatus {
 public:
  TStatus() = default;  // ok
  static TStatus Ok() { return {}; }
  // The failure of an operation on path, with the error the failing call gave (an errno value).
  static TStatus FileError(const std::string& path, int error);
  // The same with errno as the failing call just left it: call it right after that call.
  static TStatus LastFileError(const std::string& path);
  // A failure said in words (a business rule, a file refused for what it holds), about file when given.
  static TStatus Failure(std::string error, std::string file = "") {
    return TStatus(std::move(file), std::move(error));
  }

  bool IsOk() const { return fError.empty(); }
  explicit operator bool() const { return IsOk(); }
  // "<file> : <error>", or the error alone when it names no file; empty when ok.
  std::string Message() const { return fFile.empty() ? fError : fFile + " : " + fError; }
  // The system's error (its strerror text) or the words of the failure; empty when ok.
  const std::string& Error() const { return fError; }
  const std::string& File() const { return fFile; }
  // Said where a failure changes nothing for the caller (a clean-up that a later start redoes).
  void IgnoreFailure() const {}

 private:
  TStatus(std::string file, std::string error) : fFile(std::move(file)), fError(std::move(error)) {}
  std::string fFile;
  std::string fError;
};

// A value, or the failure that kept an operation from giving one.
template <typename T>
class [[nodiscard]] TStatusOr {
 public:
  // A value, or what converts to one, is ok; a failure (never an ok status) is not.
  template <typename U>
  requires(std::constructible_from<T, U&&> && !std::same_as<std::remove_cvref_t<U>, TStatus>)
      TStatusOr(U&& value)
      : fValue(std::in_place, std::forward<U>(value)) {}       // NOLINT: implicit, as a reply
  TStatusOr(TStatus failure) : fStatus(std::move(failure)) {}  // NOLINT: implicit
  bool IsOk() const { return fStatus.IsOk(); }
  explicit operator bool() const { return IsOk(); }
  const TStatus& Status() const { return fStatus; }
  // The value; only when ok.
  const T& Value() const { return *fValue; }
  T TakeValue() { return std::move(*fValue); }

 private:
  TStatus fStatus;
  std::optional<T> fValue;
};

// The first failure of a sequence of steps: first when it failed, else next.
inline TStatus FirstFailure(TStatus first, TStatus next) {
  return first.IsOk() ? std::move(next) : std::move(first);
}

}  // namespace platform
