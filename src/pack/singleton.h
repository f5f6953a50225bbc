#pragma once

// A class T that derives from CSingleton<T> registers itself as the one instance when it is constructed and
// clears the registration when it is destroyed. Instance() creates an instance on first use, owned until exit;
// an instance the caller constructs itself (a test, for example) takes over the registration while it lives.
template <typename T>
class CSingleton {
public:
    // The base is registered, not T: during these constructors and destructors T does not exist yet (or any
    // more), so the cast to T waits for the accessors.
    CSingleton() { ms_singleton = this; }
    virtual ~CSingleton() {
        // Only the registered object clears the registration: a replaced instance must not unregister its successor.
        if (ms_singleton == this) {
            ms_singleton = nullptr;
        }
    }
    CSingleton(const CSingleton&) = delete;
    CSingleton& operator=(const CSingleton&) = delete;

    static T* InstancePtr() { return static_cast<T*>(ms_singleton); }

    static T& Instance() {
        if (ms_singleton == nullptr) {
            static T* owned = nullptr;
            static struct Owner {
                T** instance;
                ~Owner() { delete *instance; }
            } owner{&owned};
            delete owned;  // a previous owned instance lost its registration to a caller's instance
            owned = new T;
        }
        return *InstancePtr();
    }

private:
    static inline CSingleton* ms_singleton = nullptr;
};
