#pragma once
// Base of reference-counted engine objects. The count starts at 0; holders add one when they
// take a reference and drop it with Release, and the holder that brings the count to 0
// destroys the object.

#include <cstdint>

class RefCounter {
public:
    RefCounter() = default;
    RefCounter(const RefCounter&) = delete;
    RefCounter& operator=(const RefCounter&) = delete;
    virtual ~RefCounter() = default;

    void AddRef() { ++m_RefCount; }
    void Release()
    {
        if (--m_RefCount == 0)
            delete this;
    }
    int32_t GetRefCount() const { return m_RefCount; }

private:
    int32_t m_RefCount = 0;
};
