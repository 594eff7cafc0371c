// The IUnknown of a small heap object that serves one interface: counted
// references, and the object deleted with the last one (what ATL's
// CComObject gives a class with a single interface).
#ifndef NUBOCTL_COM_OBJECT_H
#define NUBOCTL_COM_OBJECT_H

#include <windows.h>

namespace nuboctl {

template <typename Interface, const IID &InterfaceId> class com_object : public Interface {
  public:
    com_object() = default;
    com_object(const com_object &) = delete;
    com_object &operator=(const com_object &) = delete;
    virtual ~com_object() = default;

    STDMETHODIMP QueryInterface(REFIID iid, void **out) override
    {
        if (out == nullptr)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == InterfaceId) {
            *out = static_cast<Interface *>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    STDMETHODIMP_(ULONG) Release() override
    {
        LONG n = InterlockedDecrement(&refs_);
        if (n == 0)
            delete this;
        return static_cast<ULONG>(n);
    }

  private:
    LONG refs_ = 0;
};

} // namespace nuboctl

#endif
