#pragma once
// Base of reference-counted engine objects. The count starts at 0; holders add one when they
// take a reference and drop it with Release, and the holder that brings the count to 0
// destroys the object. A count belongs to its object: a copy starts at 0 and an assignment
// keeps the target's holders.

#include <cstdint>

class RefCounter {
public:
    RefCounter() = default;
    RefCounter(const RefCounter&) {}
    RefCounter& operator=(const RefCounter&) { return *this; }
    virtual ~RefCounter() = default;

    void AddRef() { ++m_RefCount; }
    // Not inlined: GCC would otherwise take the virtual destructor's delete of a base that is
    // not first in its object for a delete at an offset, and warn (-Wfree-nonheap-object).
    __attribute__((noinline)) void Release()
    {
        if (--m_RefCount == 0)
            delete this;
    }
    int32_t GetRefCount() const { return m_RefCount; }

private:
    int32_t m_RefCount = 0;
};
