// The control's connection point and the enumerators that it hands out.
#ifndef NUBOCTL_CONNECTION_POINT_H
#define NUBOCTL_CONNECTION_POINT_H

#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include <vector>

namespace nuboctl {

// The connection point of _INuboControlEvents: keeps the sinks that hosts
// advise and never calls them (the interface has no members).
class EventConnectionPoint final : public IConnectionPoint {
public:
    explicit EventConnectionPoint(IUnknown *owner) : owner_(owner) {}
    ~EventConnectionPoint();
    EventConnectionPoint(const EventConnectionPoint &) = delete;
    EventConnectionPoint &operator=(const EventConnectionPoint &) = delete;

    STDMETHODIMP QueryInterface(REFIID iid, void **out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetConnectionInterface(IID *iid) override;
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer **out) override;
    STDMETHODIMP Advise(IUnknown *sink, DWORD *cookie) override;
    STDMETHODIMP Unadvise(DWORD cookie) override;
    STDMETHODIMP EnumConnections(IEnumConnections **out) override;

private:
    IUnknown *owner_; // the control, whose references this object shares
    std::vector<IUnknown *> sinks_; // cookie = index + 1; null for a free slot
};

// An enumerator of the one connection point of a container.
HRESULT make_connection_point_enum(IConnectionPoint *cp, IEnumConnectionPoints **out);

} // namespace nuboctl

#endif
