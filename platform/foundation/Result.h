#pragma once

#include <string>
#include <utility>
#include <variant>

namespace platform {

// A value or one clear line saying why there is none. Errors travel as values through the platform
// layer; nothing here throws across a layer boundary.
template<typename T>
class Result {
public:
    Result(T value)
        : m_state(std::in_place_index<0>, std::move(value))
    {
    }

    static Result failure(std::string error) { return Result(std::in_place_index<1>, std::move(error)); }

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() { return std::get<0>(m_state); }
    const T& value() const { return std::get<0>(m_state); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }

    // Empty when the result holds a value.
    const std::string& error() const
    {
        static const std::string none;
        return ok() ? none : std::get<1>(m_state);
    }

private:
    template<size_t Index>
    Result(std::in_place_index_t<Index> index, std::string error)
        : m_state(index, std::move(error))
    {
    }

    std::variant<T, std::string> m_state;
};

// Success, or one clear line saying what failed.
class Status {
public:
    Status() = default;
    static Status success() { return {}; }
    static Status failure(std::string error)
    {
        Status status;
        status.m_failed = true;
        status.m_error = error.empty() ? std::string("unknown error") : std::move(error);
        return status;
    }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return m_error; }

private:
    bool m_failed { false };
    std::string m_error;
};

}
