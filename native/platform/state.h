#pragma once

// Process-wide state that the application registers once, before the event loop starts, and
// that every command and handler reaches by type. Each item guards itself (see Guarded); the
// map only hands out the shared items.

#include <cassert>
#include <memory>
#include <typeindex>
#include <unordered_map>

namespace kilu::platform {

class ManagedState {
public:
    template<typename T>
    void manage(std::shared_ptr<T> item)
    {
        auto inserted = m_items.emplace(std::type_index(typeid(T)), std::move(item)).second;
        assert(inserted && "each type of managed state is registered once");
        (void)inserted;
    }

    template<typename T>
    std::shared_ptr<T> find() const
    {
        auto it = m_items.find(std::type_index(typeid(T)));
        if (it == m_items.end())
            return nullptr;
        return std::static_pointer_cast<T>(it->second);
    }

    template<typename T>
    T& get() const
    {
        auto item = find<T>();
        assert(item && "managed state used before it was registered");
        return *item;
    }

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_items;
};

}
