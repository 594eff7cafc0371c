/*
 * Implements the control's event connection point and two enumerators over it.
 * EventConnectionPoint keeps its sinks in a vector, and each sink's cookie is its index plus one.
 * Unadvise empties a slot instead of erasing it, so other cookies stay valid, and Advise reuses
 * the first empty slot. AddRef and Release forward to owner_, so handing out this point keeps its
 * container alive. EnumConnections copies the live sinks into a snapshot that holds its own
 * references, and com_object starts each new object at count zero, so every creator calls AddRef
 * once before returning it.
 */
#include "connection_point.h"

#include <new>

#include "NuboCtl_h.h"
#include "com_object.h"

namespace nuboctl {
namespace {

// One connection point, then the end.
class EnumOneConnectionPoint final : public com_object<IEnumConnectionPoints, IID_IEnumConnectionPoints> {
  public:
    // The enumerator keeps cp_ alive with its own reference, released in the destructor.
    EnumOneConnectionPoint(IConnectionPoint *cp, ULONG pos) : cp_(cp), pos_(pos) { cp_->AddRef(); }
    ~EnumOneConnectionPoint() { cp_->Release(); }
    EnumOneConnectionPoint(const EnumOneConnectionPoint &) = delete;
    EnumOneConnectionPoint &operator=(const EnumOneConnectionPoint &) = delete;

    STDMETHODIMP Next(ULONG count, IConnectionPoint **out, ULONG *fetched) override
    {
        // fetched may be null only when at most one item is requested.
        if (out == nullptr || (count > 1 && fetched == nullptr))
            return E_POINTER;
        ULONG n = 0;
        if (count > 0 && pos_ == 0) {
            out[0] = cp_;
            cp_->AddRef();
            n = 1;
            pos_ = 1;
        }
        if (fetched != nullptr)
            *fetched = n;
        // Returns S_FALSE when fewer than count items came back. For example, count 2 at position
        // 0 yields one item and S_FALSE.
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override
    {
        if (count == 0)
            return S_OK;
        // Any nonzero skip moves to the end. Only skipping exactly the one remaining item returns
        // S_OK.
        bool ok = pos_ == 0 && count == 1;
        pos_ = 1;
        return ok ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override
    {
        pos_ = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumConnectionPoints **out) override
    {
        if (out == nullptr)
            return E_POINTER;
        *out = new (std::nothrow) EnumOneConnectionPoint(cp_, pos_);
        if (*out == nullptr)
            return E_OUTOFMEMORY;
        (*out)->AddRef();
        return S_OK;
    }

  private:
    IConnectionPoint *cp_;
    ULONG pos_;
};

// A snapshot of the sinks of a connection point.
class EnumConnectionsSnapshot final : public com_object<IEnumConnections, IID_IEnumConnections> {
  public:
    explicit EnumConnectionsSnapshot(std::vector<CONNECTDATA> items, ULONG pos = 0)
        : items_(std::move(items)), pos_(pos)
    {
        // Each snapshot owns one reference per sink. A clone copies the vector and takes its own
        // set of references here.
        for (CONNECTDATA &c : items_)
            c.pUnk->AddRef();
    }
    ~EnumConnectionsSnapshot()
    {
        for (CONNECTDATA &c : items_)
            c.pUnk->Release();
    }
    EnumConnectionsSnapshot(const EnumConnectionsSnapshot &) = delete;
    EnumConnectionsSnapshot &operator=(const EnumConnectionsSnapshot &) = delete;

    STDMETHODIMP Next(ULONG count, CONNECTDATA *out, ULONG *fetched) override
    {
        if (out == nullptr || (count > 1 && fetched == nullptr))
            return E_POINTER;
        ULONG n = 0;
        while (n < count && pos_ < items_.size()) {
            out[n] = items_[pos_++];
            // The caller gets its own reference on each returned pUnk and must release it.
            out[n].pUnk->AddRef();
            ++n;
        }
        if (fetched != nullptr)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override
    {
        // Skip clamps to the end. For example, with 3 items at position 1, Skip(5) moves to 3 and
        // returns S_FALSE.
        ULONG left = static_cast<ULONG>(items_.size()) - pos_;
        pos_ += count < left ? count : left;
        return count <= left ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override
    {
        pos_ = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumConnections **out) override
    {
        if (out == nullptr)
            return E_POINTER;
        try {
            *out = new EnumConnectionsSnapshot(items_, pos_);
        } catch (const std::bad_alloc &) {
            *out = nullptr;
            return E_OUTOFMEMORY;
        }
        (*out)->AddRef();
        return S_OK;
    }

  private:
    std::vector<CONNECTDATA> items_;
    ULONG pos_;
};

} // namespace

HRESULT make_connection_point_enum(IConnectionPoint *cp, IEnumConnectionPoints **out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = new (std::nothrow) EnumOneConnectionPoint(cp, 0);
    if (*out == nullptr)
        return E_OUTOFMEMORY;
    (*out)->AddRef();
    return S_OK;
}

EventConnectionPoint::~EventConnectionPoint()
{
    for (IUnknown *sink : sinks_)
        if (sink != nullptr)
            sink->Release();
}

STDMETHODIMP EventConnectionPoint::QueryInterface(REFIID iid, void **out)
{
    if (out == nullptr)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IConnectionPoint) {
        *out = static_cast<IConnectionPoint *>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) EventConnectionPoint::AddRef()
{
    return owner_->AddRef();
}
STDMETHODIMP_(ULONG) EventConnectionPoint::Release()
{
    return owner_->Release();
}

STDMETHODIMP EventConnectionPoint::GetConnectionInterface(IID *iid)
{
    if (iid == nullptr)
        return E_POINTER;
    *iid = DIID__INuboControlEvents;
    return S_OK;
}

STDMETHODIMP EventConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer **out)
{
    if (out == nullptr)
        return E_POINTER;
    // The query goes to owner_, so the result is the container itself, with a reference for the
    // caller.
    return owner_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void **>(out));
}

STDMETHODIMP EventConnectionPoint::Advise(IUnknown *sink, DWORD *cookie)
{
    if (cookie == nullptr)
        return E_POINTER;
    *cookie = 0;
    if (sink == nullptr)
        return E_POINTER;
    IUnknown *events = nullptr;
    // The sink must expose the event interface. The reference returned by QueryInterface is the
    // one stored here and later dropped by Unadvise or the destructor.
    if (FAILED(sink->QueryInterface(DIID__INuboControlEvents, reinterpret_cast<void **>(&events))))
        return CONNECT_E_CANNOTCONNECT;
    // Cookies are slot index plus one, so 0 never names a sink and stays the value returned on
    // failure.
    for (size_t i = 0; i < sinks_.size(); ++i)
        if (sinks_[i] == nullptr) {
            sinks_[i] = events;
            *cookie = static_cast<DWORD>(i + 1);
            return S_OK;
        }
    try {
        sinks_.push_back(events);
    } catch (const std::bad_alloc &) {
        // When the vector cannot grow, the reference just taken is dropped so nothing is held for
        // a sink that was never stored.
        events->Release();
        return E_OUTOFMEMORY;
    }
    *cookie = static_cast<DWORD>(sinks_.size());
    return S_OK;
}

STDMETHODIMP EventConnectionPoint::Unadvise(DWORD cookie)
{
    // The bounds and empty-slot checks make a stale or repeated cookie return
    // CONNECT_E_NOCONNECTION.
    if (cookie == 0 || cookie > sinks_.size() || sinks_[cookie - 1] == nullptr)
        return CONNECT_E_NOCONNECTION;
    IUnknown *sink = sinks_[cookie - 1];
    sinks_[cookie - 1] = nullptr;
    sink->Release();
    return S_OK;
}

STDMETHODIMP EventConnectionPoint::EnumConnections(IEnumConnections **out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    try {
        // Cookies are rebuilt from slot positions, so the snapshot reports the same values Advise
        // handed out.
        std::vector<CONNECTDATA> items;
        for (size_t i = 0; i < sinks_.size(); ++i)
            if (sinks_[i] != nullptr)
                items.push_back({sinks_[i], static_cast<DWORD>(i + 1)});
        *out = new EnumConnectionsSnapshot(std::move(items));
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    (*out)->AddRef();
    return S_OK;
}

} // namespace nuboctl
