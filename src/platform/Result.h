#pragma once
// A value or the reason there is none. The text is what the user is shown,
// word for word; the errno, when the failure came from the system, lets a
// caller tell "missing" from "unreadable" without parsing the text.
//
// There is deliberately no conversion to bool: the writers returned an
// optional error text before, where "true" meant failure, and a silent
// change of meaning is worse than a call to ok().

#include <QString>

#include <cerrno>
#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

struct Error {
    QString text;
    int errnum = 0;  // 0 when the failure is not the system's

    // The system's text for err ("No such file or directory").
    static QString systemText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }
    // The system's text for the errno now, with the errno kept.
    static Error fromErrno() { return fromErrno(errno); }
    static Error fromErrno(int err) { return Error{systemText(err), err}; }

    bool operator==(const Error&) const = default;
};

// An Error that also names its kind, from an enum of the part that failed,
// for the callers that branch on the kind (a photo that cannot be read is
// not a disk that is full). The text is still what the user is shown.
template <typename Code>
struct CodedError : Error {
    Code code{};

    CodedError() = default;
    CodedError(Code kind, QString message, int err = 0) : Error{std::move(message), err}, code(kind) {}

    bool operator==(const CodedError&) const = default;
};

// E is Error, or a CodedError where callers branch on the kind.
template <typename T, typename E = Error>
class [[nodiscard]] Result {
    static_assert(std::is_base_of_v<Error, E>);

public:
    Result(T value) : v(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : v(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v.index() == 0; }
    // Only when ok().
    const T& value() const& { return std::get<0>(v); }
    T& value() & { return std::get<0>(v); }
    T&& value() && { return std::get<0>(std::move(v)); }
    // Only when !ok().
    const E& error() const { return std::get<1>(v); }

private:
    std::variant<T, E> v;
};

template <typename E>
class [[nodiscard]] Result<void, E> {
    static_assert(std::is_base_of_v<Error, E>);

public:
    Result() = default;
    Result(E error) : failure(std::move(error)), failed(true) {}

    bool ok() const { return !failed; }
    // Only when !ok().
    const E& error() const { return failure; }

private:
    E failure;
    bool failed = false;
};

// The error text, or nothing on success: for the callers that still hand an
// optional error text on (the sidecar and store writers' own callers).
inline std::optional<QString> failureText(const Result<void>& result) {
    if (result.ok())
        return std::nullopt;
    return result.error().text;
}
