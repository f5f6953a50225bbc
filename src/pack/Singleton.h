#pragma once

// A class T that derives from CSingleton<T> registers itself as the one instance when it is constructed and
// clears the registration when it is destroyed. Instance() creates an instance on first use, owned until exit;
// an instance the caller constructs itself (a test, for example) takes over the registration while it lives.
template <typename T>
class CSingleton {
public:
    CSingleton() { ms_singleton = static_cast<T*>(this); }
    virtual ~CSingleton() {
        // Only the registered object clears the registration: a replaced instance must not unregister its successor.
        if (ms_singleton == static_cast<T*>(this)) {
            ms_singleton = nullptr;
        }
    }
    CSingleton(const CSingleton&) = delete;
    CSingleton& operator=(const CSingleton&) = delete;

    static T* InstancePtr() { return ms_singleton; }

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
        return *ms_singleton;
    }

private:
    static inline T* ms_singleton = nullptr;
};
