#ifndef VELORA_APP_RESULT_H
#define VELORA_APP_RESULT_H

#include <QString>

#include <optional>
#include <utility>

// Why a call failed, in words for the user; turns into any Result.
struct Failure {
    QString message;
};

// What a call outside the engine hands back: its value, or the Failure that
// says why there is none. Result<> carries no value, only the outcome.
//
//     Result<OutputPath> output = check_output(song, out, overwrite);
//     if (!output)
//         print_error(output.error());
template <typename T = void>
class [[nodiscard]] Result
{
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Failure failure) : error_(std::move(failure.message)) {}

    explicit operator bool() const { return value_.has_value(); }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    // Empty on success.
    const QString& error() const { return error_; }

private:
    std::optional<T> value_;
    QString error_;
};

template <>
class [[nodiscard]] Result<void>
{
public:
    Result() = default;
    Result(Failure failure) : failed_(true), error_(std::move(failure.message)) {}

    explicit operator bool() const { return !failed_; }
    const QString& error() const { return error_; }

private:
    bool failed_ = false;
    QString error_;
};

#endif
