// The DLL's module: lock count, registrar replacements, per-user switch and
// the one class that it serves.
#ifndef NUBOCTL_MODULE_H
#define NUBOCTL_MODULE_H

#include <windows.h>

#include "registrar.h"

namespace nuboctl {

class CNuboCtlModule {
public:
    virtual ~CNuboCtlModule();
    virtual LONG Lock() { return InterlockedIncrement(&lock_count_); }
    virtual LONG Unlock() { return InterlockedDecrement(&lock_count_); }
    virtual LONG GetLockCount() { return lock_count_; }
    // Adds "APPID" to the replacements that every script of the module gets.
    virtual void AddCommonRGSReplacements(Registrar *registrar);

    HINSTANCE instance() const { return instance_; }
    void set_instance(HINSTANCE instance) { instance_ = instance; }
    bool per_user() const { return per_user_; }
    void set_per_user(bool per_user) { per_user_ = per_user; }

    // Runs a REGISTRY resource with the module's replacements and the extra ones.
    HRESULT UpdateRegistryFromResource(UINT id, bool do_register,
                                       const std::vector<std::pair<std::wstring, std::wstring>> &extra = {});

    // The class factory of the control, made on first use and kept.
    HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void **out);
    HRESULT RegisterServer();
    HRESULT UnregisterServer();

    CRITICAL_SECTION *lock() { return &cs_; }
    bool init_failed() const { return init_failed_; }

    CNuboCtlModule();
    CNuboCtlModule(const CNuboCtlModule &) = delete;
    CNuboCtlModule &operator=(const CNuboCtlModule &) = delete;

    // Releases the cached class factory and what the control keeps per process.
    void Term();

private:
    LONG lock_count_ = 0;
    HINSTANCE instance_ = nullptr;
    bool per_user_ = false;
    bool init_failed_ = false;
    CRITICAL_SECTION cs_;
    void *factory_ = nullptr; // encoded IClassFactory pointer
};

extern CNuboCtlModule g_module;

} // namespace nuboctl

#endif
