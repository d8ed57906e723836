/*
 * Ties a libpq object's lifetime to its owner, with the freeing function fixed at compile time, so
 * only the pointer is stored.
 */
#pragma once

#include <utility>

// Owns one libpq object (PGconn, PGresult, PGcancel) and frees it with
// Free. Move-only; the destructor never throws.
template <typename T, void (*Free)(T*)>
class PgHandle {
public:
    PgHandle() = default;
    explicit PgHandle(T* object) noexcept : m_object(object) {}
    ~PgHandle() { reset(); }

    PgHandle(PgHandle&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    PgHandle& operator=(PgHandle&& other) noexcept
    {
        // other is emptied before the old object is freed, so ownership is never shared.
        if (this != &other)
            reset(std::exchange(other.m_object, nullptr));
        return *this;
    }
    PgHandle(const PgHandle&) = delete;
    PgHandle& operator=(const PgHandle&) = delete;

    T* get() const noexcept { return m_object; }
    explicit operator bool() const noexcept { return m_object != nullptr; }

    // object must not be the pointer already held, which is freed first.
    void reset(T* object = nullptr) noexcept
    {
        if (m_object)
            Free(m_object);
        m_object = object;
    }

private:
    T* m_object = nullptr;
};
