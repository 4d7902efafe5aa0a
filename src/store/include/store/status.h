// What a store operation came to: one value for every way it can go wrong, with its
// text written once. Callers pass it up and turn it into a user's message in one place.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace tv::store {

enum class StatusCode {
    Ok,
    Busy,     // another open file holds a lock the operation needs (after any busy wait)
    Changed,  // the record at the cursor is not the one expected: another program moved it
    Io,       // a file system call failed; ioError() is its errno-style code
    Corrupt,  // the file is not a database of this format
    Refused,  // the operation cannot be done here: no record at the cursor, a value that
              // does not fit its field, a name or path the store cannot use
};

class [[nodiscard]] Status {
public:
    Status() = default;
    explicit Status(StatusCode code, int ioError = 0) : code_(code), ioError_(ioError) {}

    [[nodiscard]] bool ok() const { return code_ == StatusCode::Ok; }
    explicit operator bool() const { return ok(); }
    [[nodiscard]] StatusCode code() const { return code_; }
    [[nodiscard]] bool busy() const { return code_ == StatusCode::Busy; }
    // The errno-style code of an Io status; 0 otherwise.
    [[nodiscard]] int ioError() const { return ioError_; }
    friend bool operator==(const Status&, const Status&) = default;

private:
    StatusCode code_ = StatusCode::Ok;
    int ioError_ = 0;
};

// A short English text of the status ("ok", "locked by another open file", "input/output
// error" and so on), for the command line and diagnostics.
std::string statusText(const Status& status);

// A value, or the status that kept it from being made.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Status status) : status_(status) {}

    [[nodiscard]] bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    [[nodiscard]] const Status& status() const { return status_; }
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }

private:
    std::optional<T> value_;
    Status status_;
};

}  // namespace tv::store
