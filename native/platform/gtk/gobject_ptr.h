#pragma once

// One owner for one GObject reference.

#include <glib-object.h>

#include <utility>

namespace kilu::platform::gtk {

template<typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    // Takes over a reference the caller owns.
    static GObjectPtr adopt(T* object)
    {
        GObjectPtr pointer;
        pointer.m_object = object;
        return pointer;
    }
    // Adds a reference of its own.
    static GObjectPtr retain(T* object)
    {
        if (object)
            g_object_ref(object);
        return adopt(object);
    }
    GObjectPtr(GObjectPtr&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr))
    {
    }
    GObjectPtr& operator=(GObjectPtr&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_object = std::exchange(other.m_object, nullptr);
        }
        return *this;
    }
    GObjectPtr(GObjectPtr const&) = delete;
    GObjectPtr& operator=(GObjectPtr const&) = delete;
    ~GObjectPtr() { reset(); }

    T* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    // Gives up the reference without dropping it; the caller owns it from then on.
    T* release() { return std::exchange(m_object, nullptr); }
    void reset()
    {
        if (m_object)
            g_object_unref(std::exchange(m_object, nullptr));
    }

private:
    T* m_object { nullptr };
};

}
