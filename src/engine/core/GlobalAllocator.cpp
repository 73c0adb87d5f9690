// Replaces the global allocation operators with the engine's allocation rule.
// Linked into the program and the engine's tests as one object, never into a
// library, so that exactly one replacement exists; sanitizer builds leave it
// out because they replace these operators themselves.

#include "engine/core/Allocation.h"

#include <cstdlib>
#include <new>

void* operator new(std::size_t size) {
    for (;;) {
        if (void* memory = std::malloc(PlimoPlayer::allocationSize(size))) return memory;
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

void* operator new[](std::size_t size) { return ::operator new(size); }

void operator delete(void* memory) noexcept { std::free(memory); }

void operator delete[](void* memory) noexcept { std::free(memory); }

void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
