#pragma once
// One process-wide instance of a class, created on first use. The instance pointer is a plain
// zero-initialised global, so it is valid before any constructor runs and after every
// destructor: code that runs during tear-down can ask whether the instance still exists.

template <class T>
class singleton {
public:
    // The instance, created when there is none.
    static T* GetInstance()
    {
        if (!s_Instance)
            s_Instance = new T;
        return s_Instance;
    }

    // The instance, or null; never creates one.
    static T* GetExistingInstance() { return s_Instance; }

    // Deletes the instance. The pointer is emptied first, so whatever the destructor triggers
    // already sees that the instance is gone.
    static void DestroyInstance()
    {
        T* instance = s_Instance;
        s_Instance = nullptr;
        delete instance;
    }

    // Destroys the instance at process exit: define one per class with LIRABELLE_GLOBAL.
    struct CHolder {
        CHolder() = default;
        CHolder(const CHolder&) = delete;
        CHolder& operator=(const CHolder&) = delete;
        ~CHolder() { DestroyInstance(); }
    };

protected:
    singleton() = default;
    ~singleton() = default;

private:
    static inline T* s_Instance = nullptr;
};
