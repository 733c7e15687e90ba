// Owning pointers for the C handles of the database clients, freed by the client's own function.
#pragma once

#include <memory>

namespace tbn {

template <auto Free>
struct FreeWith {
    template <class T>
    void operator()(T* p) const {
        Free(p);
    }
};

template <class T, auto Free>
using Handle = std::unique_ptr<T, FreeWith<Free>>;

}  // namespace tbn
