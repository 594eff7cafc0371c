/*
 * Serves the DLL's single COM class. The exported Dll* functions forward to g_module, which hands
 * out one cached class factory, counts server locks and runs registration. DllMain records the
 * instance first and starts the library, with a log file if one can be prepared. A real unload
 * also releases the factory through Term. Registration applies the module's script, the control's
 * class entries and the type library, either machine-wide or, after DllInstall with "user", per
 * user. Unregistration undoes them in reverse order.
 */
#include "module.h"

#include <cstdlib>
#include <new>

#include "com_object.h"
#include "control.h"
#include "nubo/nubo_base.h"
#include "os/os.h"
#include "resource.h"

// Per-user type-library registration (oleaut32 exports it; the headers here lack it).
extern "C" HRESULT WINAPI RegisterTypeLibForUser(ITypeLib *lib, OLECHAR *path, OLECHAR *help_dir);
extern "C" HRESULT WINAPI UnRegisterTypeLibForUser(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND kind);

namespace nuboctl {
namespace {

constexpr wchar_t kAppId[] = L"{c3f05b82-6a7d-4e19-9d2c-51b8e7a0f426}";

// The class factory of CNuboControl; its locks hold the module.
class ClassFactory final : public com_object<IClassFactory, IID_IClassFactory> {
  public:
    STDMETHODIMP CreateInstance(IUnknown *outer, REFIID iid, void **out) override
    {
        return CNuboControl::Create(outer, iid, out);
    }
    STDMETHODIMP LockServer(BOOL lock) override
    {
        // Counts into the same lock count that DllCanUnloadNow checks, so a locked server keeps
        // the DLL loaded.
        if (lock)
            g_module.Lock();
        else
            g_module.Unlock();
        return S_OK;
    }
};

// Grows the buffer until the whole path fits, because a truncated result fills the buffer exactly.
// With MAX_PATH 260 and a 300-character path, the first call returns 260, the buffer doubles to
// 520, and the second call returns 300. A zero result means failure and gives an empty path.
std::wstring module_path(HINSTANCE instance)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(instance, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return std::wstring();
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// Registration runs under the system's default locale, as the registrar's texts expect.
class SystemLocale {
  public:
    SystemLocale() : saved_(GetThreadLocale()) { SetThreadLocale(LOCALE_SYSTEM_DEFAULT); }
    ~SystemLocale() { SetThreadLocale(saved_); }
    SystemLocale(const SystemLocale &) = delete;
    SystemLocale &operator=(const SystemLocale &) = delete;

  private:
    LCID saved_;
};

} // namespace

CNuboCtlModule g_module;

CNuboCtlModule::CNuboCtlModule()
{
    // Keeps a failure, so that DllMain refuses the load, GetClassObject answers E_UNEXPECTED and
    // the destructor skips a section that was never made.
    init_failed_ = !InitializeCriticalSectionAndSpinCount(&cs_, 0);
}

CNuboCtlModule::~CNuboCtlModule()
{
    if (!init_failed_)
        DeleteCriticalSection(&cs_);
}

void CNuboCtlModule::Term()
{
    // Swapping in null lets only one caller release the module's reference; a later GetClassObject
    // makes a new factory.
    void *encoded = InterlockedExchangePointer(&factory_, nullptr);
    if (encoded != nullptr)
        static_cast<IClassFactory *>(DecodePointer(encoded))->Release();
    release_process_state(instance_);
}

void CNuboCtlModule::AddCommonRGSReplacements(Registrar *registrar)
{
    registrar->add_replacement(L"APPID", kAppId);
}

HRESULT CNuboCtlModule::UpdateRegistryFromResource(UINT id, bool do_register,
                                                   const std::vector<std::pair<std::wstring, std::wstring>> &extra)
{
    // The scripts get the module's file path; a path that cannot be read fails with the system's
    // last error.
    std::wstring path = module_path(instance_);
    if (path.empty())
        return HRESULT_FROM_WIN32(GetLastError());
    // "Module" sits inside quoted script texts, so its quotes are doubled.
    std::wstring quoted;
    // Example: C:\it's\a.dll becomes C:\it''s\a.dll, which the tokenizer reads back with a single
    // quote.
    for (wchar_t c : path) {
        quoted.push_back(c);
        if (c == L'\'')
            quoted.push_back(L'\'');
    }
    Registrar registrar;
    registrar.set_per_user(per_user_);
    registrar.add_replacement(L"Module", quoted);
    registrar.add_replacement(L"Module_Raw", path);
    AddCommonRGSReplacements(&registrar);
    for (const auto &r : extra)
        registrar.add_replacement(r.first, r.second);
    return registrar.run_resource(instance_, id, do_register);
}

HRESULT CNuboCtlModule::GetClassObject(REFCLSID clsid, REFIID iid, void **out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    if (init_failed_)
        return E_UNEXPECTED;
    if (clsid != CLSID_NuboControl)
        return CLASS_E_CLASSNOTAVAILABLE;

    IClassFactory *factory = nullptr;
    // The factory is made at most once, under the lock. It is AddRef'd for the module, which holds
    // that reference until Term. The pointer is stored encoded and decoded on each read.
    EnterCriticalSection(&cs_);
    if (factory_ == nullptr) {
        auto *made = new (std::nothrow) ClassFactory;
        if (made != nullptr) {
            made->AddRef();
            factory_ = EncodePointer(static_cast<IClassFactory *>(made));
        }
    }
    if (factory_ != nullptr)
        factory = static_cast<IClassFactory *>(DecodePointer(factory_));
    LeaveCriticalSection(&cs_);
    if (factory == nullptr)
        return E_OUTOFMEMORY;

    HRESULT hr = factory->QueryInterface(iid, out);
    // A success that still returns no pointer is reported as an unavailable class.
    if (hr == S_OK && *out == nullptr)
        hr = CLASS_E_CLASSNOTAVAILABLE;
    return hr;
}

HRESULT CNuboCtlModule::RegisterServer()
{
    SystemLocale locale;
    HRESULT hr = UpdateRegistryFromResource(IDR_NUBOCTL, true);
    if (SUCCEEDED(hr))
        hr = CNuboControl::UpdateRegistry(true); // the control declares no component categories
    if (FAILED(hr))
        return hr;

    std::wstring path = module_path(instance_);
    ITypeLib *lib = nullptr;
    // REGKIND_NONE loads the library from the DLL's own resources without registering it, so the
    // call below alone chooses between machine-wide and per-user registration.
    hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &lib);
    if (FAILED(hr))
        return hr;
    hr = per_user_ ? RegisterTypeLibForUser(lib, path.data(), nullptr) : RegisterTypeLib(lib, path.data(), nullptr);
    lib->Release();
    return hr;
}

HRESULT CNuboCtlModule::UnregisterServer()
{
    SystemLocale locale;
    // Runs in reverse of RegisterServer: class entries first, then the type library, then the
    // module's script.
    HRESULT hr = CNuboControl::UpdateRegistry(false);
    if (FAILED(hr))
        return hr;
    hr = per_user_ ? UnRegisterTypeLibForUser(LIBID_NuboCtlLib, 1, 0, LOCALE_NEUTRAL, SYS_WIN64)
                   : UnRegisterTypeLib(LIBID_NuboCtlLib, 1, 0, LOCALE_NEUTRAL, SYS_WIN64);
    // A library that is not registered is already where unregistration leads.
    if (hr == TYPE_E_REGISTRYACCESS || hr == TYPE_E_CANTLOADLIBRARY)
        hr = S_OK;
    if (FAILED(hr))
        return hr;
    return UpdateRegistryFromResource(IDR_NUBOCTL, false);
}

} // namespace nuboctl

using nuboctl::g_module;

namespace {
constexpr char kDefaultLogPath[] = "%appdata%\\nuboctl.log";
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH: {
        g_module.set_instance(instance);
        nubo_config_t cfg = {nullptr};
        // If the path cannot be expanded or its directories cannot be made, cfg.log_path stays
        // null.
        char *log_path = os_expand_env(kDefaultLogPath);
        if (log_path != nullptr && os_make_dirs(log_path) == 0)
            cfg.log_path = log_path;
        nubo_library_init(&cfg); // the control works without a log
        std::free(log_path);
        // FALSE makes the load fail when the module's critical section could not be created.
        return g_module.init_failed() ? FALSE : TRUE;
    }
    case DLL_PROCESS_DETACH:
        nubo_library_cleanup();
        // At process exit the system DLLs may be gone already: release COM
        // objects only when the DLL itself is unloaded.
        if (reserved == nullptr)
            g_module.Term();
        return TRUE;
    default: return TRUE;
    }
}

extern "C" HRESULT WINAPI DllCanUnloadNow(void)
{
    return g_module.GetLockCount() == 0 ? S_OK : S_FALSE;
}

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID *out)
{
    return g_module.GetClassObject(clsid, iid, out);
}

extern "C" HRESULT WINAPI DllRegisterServer(void)
{
    return g_module.RegisterServer();
}

extern "C" HRESULT WINAPI DllUnregisterServer(void)
{
    return g_module.UnregisterServer();
}

extern "C" HRESULT WINAPI DllInstall(BOOL install, LPCWSTR cmd_line)
{
    // The command line matches "user" without regard to case; any other text keeps machine-wide
    // registration.
    if (cmd_line != nullptr && _wcsicmp(cmd_line, L"user") == 0)
        g_module.set_per_user(true); // for the rest of the process
    if (!install)
        return DllUnregisterServer();
    HRESULT hr = DllRegisterServer();
    // A failed registration is rolled back by an unregistration whose own result is ignored; the
    // caller gets the registration's error.
    if (FAILED(hr))
        DllUnregisterServer();
    return hr;
}
