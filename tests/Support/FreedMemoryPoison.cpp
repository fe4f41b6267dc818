// Linked into the exit-test child programs: freed memory is overwritten, so an object that
// touches a destroyed manager during the tear-down crashes instead of reading stale bytes by luck.

#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <new>

void* operator new(size_t size)
{
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept
{
    if (!memory)
        return;
    // Every word a different wild address, so a dead container's begin and end differ too.
    const size_t size = _msize(memory);
    uint64_t* words = static_cast<uint64_t*>(memory);
    for (size_t i = 0; i < size / sizeof(uint64_t); ++i)
        words[i] = 0xDDDD0000DDDD0000ull + i * 0x40;
    std::free(memory);
}

void operator delete(void* memory, size_t) noexcept
{
    operator delete(memory);
}
