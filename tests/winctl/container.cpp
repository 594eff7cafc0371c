// A small OLE container that checks the control as a host sees it: its
// interfaces, safety answers, connection point, misc status, type library,
// drawing and the DLL's exports. Run under wine after registration:
//   container.exe <path of NuboCtl.dll>
//   container.exe --default-log <path of NuboCtl.dll> creatable|blocked
//   container.exe --install-failure <path of NuboCtl.dll>
// Prints "N passed, M failed" and exits non-zero on any failure.
#include <windows.h>
#include <ocidl.h>
#include <objsafe.h>
#include <olectl.h>
#include <sddl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "NuboCtl_h.h"

namespace {

int g_passed = 0;
int g_failed = 0;

// Counts one result; only failures print, and got is shown as 64-bit hex, so a negative HRESULT
// such as E_NOINTERFACE (0x80004002) sign-extends and prints as 0xffffffff80004002.
void check(bool ok, const char *what, long long got = 0)
{
    if (ok) {
        ++g_passed;
        return;
    }
    ++g_failed;
    std::printf("FAILED: %s (got 0x%llx)\n", what, static_cast<unsigned long long>(got));
}

// Owns one COM reference and releases it on destruction; copying is deleted so two wrappers never
// release the same reference.
template <class T> struct Ptr {
    T *p = nullptr;
    Ptr() = default;
    Ptr(const Ptr &) = delete;
    Ptr &operator=(const Ptr &) = delete;
    ~Ptr() { reset(); }
    void reset()
    {
        if (p != nullptr)
            p->Release();
        p = nullptr;
    }
    // Converts to the typed and the untyped out pointer that COM calls take.
    struct Out {
        T **pp;
        operator T **() const { return pp; }
        operator void **() const { return reinterpret_cast<void **>(pp); }
    };
    // Releases any pointer already held before handing out its address, so reusing a wrapper for a
    // second call never leaks the first result.
    Out out()
    {
        reset();
        return Out{&p};
    }
    T *operator->() const { return p; }
};

// A sink for the event interface that counts every call it gets.
class EventSink final : public IDispatch {
public:
    // Raised by each of the four IDispatch methods; the connection-point check expects it to stay
    // 0 while the sink is advised.
    LONG calls = 0;
    STDMETHODIMP QueryInterface(REFIID iid, void **out) override
    {
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == DIID__INuboControlEvents) {
            *out = static_cast<IDispatch *>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs_); }
    // Never deletes; with refs_ starting at 1, a count back at 1 after the control is done shows
    // that every AddRef the control made was matched.
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--refs_); } // lives on the stack
    STDMETHODIMP GetTypeInfoCount(UINT *) override { ++calls; return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo **) override { ++calls; return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override { ++calls; return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *, EXCEPINFO *, UINT *) override
    {
        ++calls;
        return S_OK;
    }
    LONG refs() const { return refs_; }

private:
    LONG refs_ = 1;
};

// An outer object that aggregates the control.
class Outer final : public IUnknown {
public:
    // Set only once the aggregated instance exists, and cleared before the second creation, so
    // QueryInterface then answers E_NOINTERFACE for anything but IUnknown.
    IUnknown *inner = nullptr;
    STDMETHODIMP QueryInterface(REFIID iid, void **out) override
    {
        if (iid == IID_IUnknown) {
            *out = this;
            AddRef();
            return S_OK;
        }
        // Every other interface is delegated to the inner nondelegating unknown, so interfaces of
        // the aggregated control are reached through this object.
        return inner != nullptr ? inner->QueryInterface(iid, out) : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs_); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--refs_); }

private:
    LONG refs_ = 1;
};

// A site for in-place activation, windowed or windowless.
class Site final : public IOleClientSite, public IOleInPlaceSiteWindowless {
public:
    explicit Site(HWND parent, bool windowless) : parent_(parent), windowless_(windowless) {}
    // activated counts both OnInPlaceActivate and OnInPlaceActivateEx, so a control calling both
    // would show 2 and fail the checks that expect exactly 1.
    int activated = 0, activated_windowless = 0, deactivated = 0, ui_activated = 0;
    // Client coordinates in the parent window, 101 x 51 pixels; GetWindowContext hands it out as
    // both the position and the clip rectangle.
    RECT pos = {10, 10, 111, 61};

    STDMETHODIMP QueryInterface(REFIID iid, void **out) override
    {
        // IUnknown goes through the IOleClientSite base so every IUnknown query yields the same
        // pointer; the in-place interfaces all come from the windowless base, whose vtable extends
        // IOleWindow, IOleInPlaceSite and IOleInPlaceSiteEx.
        if (iid == IID_IUnknown || iid == IID_IOleClientSite)
            *out = static_cast<IOleClientSite *>(this);
        else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite || iid == IID_IOleInPlaceSiteEx ||
                 iid == IID_IOleInPlaceSiteWindowless)
            *out = static_cast<IOleInPlaceSiteWindowless *>(this);
        else
            *out = nullptr;
        if (*out == nullptr)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs_); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--refs_); } // lives on the stack
    LONG refs() const { return refs_; }

    // IOleClientSite
    STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker **) override { return E_NOTIMPL; }
    STDMETHODIMP GetContainer(IOleContainer **c) override { *c = nullptr; return E_NOINTERFACE; }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }
    // IOleWindow
    STDMETHODIMP GetWindow(HWND *hwnd) override { *hwnd = parent_; return S_OK; }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    // IOleInPlaceSite
    STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnInPlaceActivate() override { ++activated; return S_OK; }
    STDMETHODIMP OnUIActivate() override { ++ui_activated; return S_OK; }
    // No frame and no document window are given, so the control gets only the site's rectangles.
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame **frame, IOleInPlaceUIWindow **doc, LPRECT p, LPRECT clip,
                                  LPOLEINPLACEFRAMEINFO) override
    {
        *frame = nullptr;
        *doc = nullptr;
        *p = pos;
        *clip = pos;
        return S_OK;
    }
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnInPlaceDeactivate() override { ++deactivated; return S_OK; }
    STDMETHODIMP DiscardUndoState() override { return S_OK; }
    STDMETHODIMP DeactivateAndUndo() override { return S_OK; }
    STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }
    // IOleInPlaceSiteEx
    STDMETHODIMP OnInPlaceActivateEx(BOOL *no_redraw, DWORD flags) override
    {
        if (no_redraw != nullptr)
            *no_redraw = FALSE;
        ++activated;
        if (flags & ACTIVATE_WINDOWLESS)
            ++activated_windowless;
        return S_OK;
    }
    STDMETHODIMP OnInPlaceDeactivateEx(BOOL) override { ++deactivated; return S_OK; }
    STDMETHODIMP RequestUIActivate() override { return S_OK; }
    // IOleInPlaceSiteWindowless
    STDMETHODIMP CanWindowlessActivate() override { return windowless_ ? S_OK : S_FALSE; }
    STDMETHODIMP GetCapture() override { return S_FALSE; }
    STDMETHODIMP SetCapture(BOOL) override { return S_OK; }
    STDMETHODIMP GetFocus() override { return S_FALSE; }
    STDMETHODIMP SetFocus(BOOL) override { return S_OK; }
    STDMETHODIMP GetDC(LPCRECT, DWORD, HDC *dc) override { *dc = nullptr; return E_NOTIMPL; }
    STDMETHODIMP ReleaseDC(HDC) override { return E_NOTIMPL; }
    STDMETHODIMP InvalidateRect(LPCRECT, BOOL) override { return S_OK; }
    STDMETHODIMP InvalidateRgn(HRGN, BOOL) override { return S_OK; }
    STDMETHODIMP ScrollRect(INT, INT, LPCRECT, LPCRECT) override { return E_NOTIMPL; }
    STDMETHODIMP AdjustRect(LPRECT) override { return S_OK; }
    STDMETHODIMP OnDefWindowMessage(UINT, WPARAM, LPARAM, LRESULT *r) override { *r = 0; return S_FALSE; }

private:
    HWND parent_;
    bool windowless_;
    LONG refs_ = 1;
};

struct NamedIid {
    const char *name;
    const IID *iid;
};

void check_interfaces(IUnknown *control)
{
    // Each of these must be answered with S_OK and a non-null pointer.
    const NamedIid present[] = {
        {"INuboControl", &IID_INuboControl},
        {"IDispatch", &IID_IDispatch},
        {"IViewObjectEx", &IID_IViewObjectEx},
        {"IViewObject2", &IID_IViewObject2},
        {"IViewObject", &IID_IViewObject},
        {"IOleInPlaceObjectWindowless", &IID_IOleInPlaceObjectWindowless},
        {"IOleInPlaceObject", &IID_IOleInPlaceObject},
        {"IOleWindow", &IID_IOleWindow},
        {"IOleInPlaceActiveObject", &IID_IOleInPlaceActiveObject},
        {"IOleControl", &IID_IOleControl},
        {"IOleObject", &IID_IOleObject},
        {"ISupportErrorInfo", &IID_ISupportErrorInfo},
        {"IConnectionPointContainer", &IID_IConnectionPointContainer},
        {"IQuickActivate", &IID_IQuickActivate},
        {"IDataObject", &IID_IDataObject},
        {"IProvideClassInfo", &IID_IProvideClassInfo},
        {"IProvideClassInfo2", &IID_IProvideClassInfo2},
        {"IObjectSafety", &IID_IObjectSafety},
    };
    // Each of these must be refused with E_NOINTERFACE and a null out pointer.
    const NamedIid absent[] = {
        {"IPersistStreamInit", &IID_IPersistStreamInit},
        {"IPersistPropertyBag", &IID_IPersistPropertyBag},
        {"ISpecifyPropertyPages", &IID_ISpecifyPropertyPages},
    };
    for (const NamedIid &n : present) {
        Ptr<IUnknown> p;
        HRESULT hr = control->QueryInterface(*n.iid, p.out());
        std::string what = std::string("QueryInterface ") + n.name;
        check(hr == S_OK && p.p != nullptr, what.c_str(), hr);
        // Every interface leads back to the same object.
        Ptr<IUnknown> id;
        // When the first query failed, id stays null and the identity check fails as well, so a
        // missing interface counts as two failures.
        if (p.p != nullptr)
            p->QueryInterface(IID_IUnknown, id.out());
        what += " identity";
        // control came from CoCreateInstance as IID_IUnknown, so it is the identity pointer that a
        // query for IUnknown on any other interface must return.
        check(id.p == control, what.c_str());
    }
    for (const NamedIid &n : absent) {
        Ptr<IUnknown> p;
        HRESULT hr = control->QueryInterface(*n.iid, p.out());
        std::string what = std::string("no ") + n.name;
        check(hr == E_NOINTERFACE && p.p == nullptr, what.c_str(), hr);
    }
}

void check_safety_and_errors(IUnknown *control)
{
    Ptr<IObjectSafety> safety;
    control->QueryInterface(IID_IObjectSafety, safety.out());
    if (safety.p == nullptr)
        return check(false, "IObjectSafety");
    // Seeded with 9 so the checks prove the calls write both values; the query for a missing
    // interface must overwrite them with 0.
    DWORD supported = 9, enabled = 9;
    HRESULT hr = safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled);
    // The order of the following calls matters: enabled starts at 0, the caller option is turned
    // on, the data option is refused, and the later read must still show the caller option alone.
    check(hr == S_OK && supported == INTERFACESAFE_FOR_UNTRUSTED_CALLER && enabled == 0,
          "GetInterfaceSafetyOptions(IDispatch) at first", hr);
    hr = safety->SetInterfaceSafetyOptions(IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER,
                                           INTERFACESAFE_FOR_UNTRUSTED_CALLER);
    check(hr == S_OK, "SetInterfaceSafetyOptions(UNTRUSTED_CALLER)", hr);
    hr = safety->SetInterfaceSafetyOptions(IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_DATA,
                                           INTERFACESAFE_FOR_UNTRUSTED_DATA);
    check(hr == E_FAIL, "SetInterfaceSafetyOptions(UNTRUSTED_DATA) fails", hr);
    hr = safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled);
    // A refused SetInterfaceSafetyOptions must leave in place what the earlier successful call
    // enabled.
    check(hr == S_OK && enabled == INTERFACESAFE_FOR_UNTRUSTED_CALLER, "safety options kept", enabled);
    hr = safety->GetInterfaceSafetyOptions(IID_IPersistStreamInit, &supported, &enabled);
    check(hr == E_NOINTERFACE && supported == 0 && enabled == 0, "safety of a missing interface", hr);
    hr = safety->SetInterfaceSafetyOptions(IID_IPersistStreamInit, 1, 1);
    check(hr == E_NOINTERFACE, "set safety of a missing interface", hr);
    // Only supported is null here while enabled is valid, so E_POINTER must come from checking
    // each out pointer.
    hr = safety->GetInterfaceSafetyOptions(IID_IDispatch, nullptr, &enabled);
    check(hr == E_POINTER, "safety options to a null pointer", hr);

    Ptr<ISupportErrorInfo> sei;
    control->QueryInterface(IID_ISupportErrorInfo, sei.out());
    if (sei.p == nullptr)
        return check(false, "ISupportErrorInfo");
    check(sei->InterfaceSupportsErrorInfo(IID_INuboControl) == S_OK, "error info for INuboControl");
    // Error-info support is answered per interface: only INuboControl gets S_OK.
    check(sei->InterfaceSupportsErrorInfo(IID_IDispatch) == S_FALSE, "no error info for IDispatch");
}

void check_connection_point(IUnknown *control)
{
    Ptr<IConnectionPointContainer> cpc;
    control->QueryInterface(IID_IConnectionPointContainer, cpc.out());
    if (cpc.p == nullptr)
        return check(false, "IConnectionPointContainer");
    Ptr<IConnectionPoint> other;
    // The control must offer no property-change connection point at all.
    check(cpc->FindConnectionPoint(IID_IPropertyNotifySink, other.out()) == CONNECT_E_NOCONNECTION,
          "no property-notify connection point");
    Ptr<IConnectionPoint> cp;
    HRESULT hr = cpc->FindConnectionPoint(DIID__INuboControlEvents, cp.out());
    check(hr == S_OK && cp.p != nullptr, "FindConnectionPoint(_INuboControlEvents)", hr);
    if (cp.p == nullptr)
        return;
    IID iid = IID_NULL;
    cp->GetConnectionInterface(&iid);
    check(iid == DIID__INuboControlEvents, "connection interface");

    Ptr<IEnumConnectionPoints> points;
    cpc->EnumConnectionPoints(points.out());
    ULONG fetched = 0;
    IConnectionPoint *listed[2] = {};
    // Asking for two when one exists makes Next return S_FALSE with fetched 1; S_OK would mean a
    // second point was listed.
    hr = points.p != nullptr ? points->Next(2, listed, &fetched) : E_FAIL;
    check(hr == S_FALSE && fetched == 1 && listed[0] == cp.p, "one connection point listed", fetched);
    // Next hands out an added reference, released here so the count on the connection point stays
    // balanced.
    if (listed[0] != nullptr)
        listed[0]->Release();

    // Lives on this stack frame, so the control must have dropped every reference to it before the
    // function returns; refs() shows that.
    EventSink sink;
    DWORD cookie = 0;
    hr = cp->Advise(&sink, &cookie);
    check(hr == S_OK && cookie != 0, "Advise a sink", hr);
    Ptr<IEnumConnections> conns;
    cp->EnumConnections(conns.out());
    CONNECTDATA data[2] = {};
    fetched = 0;
    if (conns.p != nullptr)
        conns->Next(2, data, &fetched);
    check(fetched == 1 && data[0].dwCookie == cookie, "one connection listed", fetched);
    // The CONNECTDATA entry carries a reference to the sink; releasing it and the enumerator
    // before Unadvise lets the final refs() read 1.
    if (data[0].pUnk != nullptr)
        data[0].pUnk->Release();
    conns.reset();
    hr = cp->Unadvise(cookie);
    check(hr == S_OK, "Unadvise", hr);
    // A cookie that was already removed must not be accepted a second time.
    check(cp->Unadvise(cookie) == CONNECT_E_NOCONNECTION, "Unadvise twice");
    check(sink.calls == 0, "the sink was never called", sink.calls);
    check(sink.refs() == 1, "the sink was released", sink.refs());
}

void check_ole_object(IUnknown *control)
{
    Ptr<IOleObject> ole;
    control->QueryInterface(IID_IOleObject, ole.out());
    if (ole.p == nullptr)
        return check(false, "IOleObject");
    DWORD misc = 0;
    HRESULT hr = ole->GetMiscStatus(DVASPECT_CONTENT, &misc);
    // The same value is checked again through QuickActivate below, so both paths must report it
    // identically.
    check(hr == S_OK && misc == 0x20191, "misc status 131473", misc);
    SIZEL extent = {};
    hr = ole->GetExtent(DVASPECT_CONTENT, &extent);
    // Only extent.cx is passed as got, so a wrong height alone prints the width.
    check(hr == S_OK && extent.cx == 5080 && extent.cy == 5080, "extent 5080 x 5080", extent.cx);
    CLSID clsid = CLSID_NULL;
    ole->GetUserClassID(&clsid);
    check(clsid == CLSID_NuboControl, "user class id");
    LPOLESTR type = nullptr;
    hr = ole->GetUserType(USERCLASSTYPE_FULL, &type);
    check(hr == S_OK && type != nullptr && wcscmp(type, L"NuboControl class") == 0, "user type", hr);
    // CoTaskMemFree accepts null, so this also works when GetUserType failed.
    CoTaskMemFree(type);

    Ptr<IQuickActivate> qa;
    control->QueryInterface(IID_IQuickActivate, qa.out());
    QACONTAINER container = {};
    // Both cbSize fields are filled in before the call, as the QuickActivate structures require.
    container.cbSize = sizeof container;
    QACONTROL answer = {};
    answer.cbSize = sizeof answer;
    hr = qa.p != nullptr ? qa->QuickActivate(&container, &answer) : E_FAIL;
    check(hr == S_OK && answer.dwMiscStatus == 0x20191, "QuickActivate misc status", answer.dwMiscStatus);

    // The drawing as a metafile picture of the control's extent.
    Ptr<IDataObject> data;
    control->QueryInterface(IID_IDataObject, data.out());
    // lindex -1 asks for the whole content, rendered as a metafile picture in global memory.
    FORMATETC format = {CF_METAFILEPICT, nullptr, DVASPECT_CONTENT, -1, TYMED_MFPICT};
    STGMEDIUM medium = {};
    hr = data.p != nullptr ? data->GetData(&format, &medium) : E_FAIL;
    bool picture = false;
    if (hr == S_OK && medium.tymed == TYMED_MFPICT) {
        // The picture's fields are read under GlobalLock; the lock is dropped before
        // ReleaseStgMedium frees the medium.
        const auto *pict = static_cast<const METAFILEPICT *>(GlobalLock(medium.hMetaFilePict));
        // The picture must be anisotropic and carry the same 5080 x 5080 extent that GetExtent
        // reported above.
        picture = pict != nullptr && pict->mm == MM_ANISOTROPIC && pict->xExt == 5080 && pict->yExt == 5080 &&
                  pict->hMF != nullptr;
        GlobalUnlock(medium.hMetaFilePict);
        ReleaseStgMedium(&medium);
    }
    check(picture, "GetData metafile picture", hr);
    FORMATETC text = {CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    // QueryGetData must reject a format the object does not render, and with DV_E_FORMATETC
    // specifically rather than any failure.
    check(data.p != nullptr && data->QueryGetData(&text) == DV_E_FORMATETC, "no text format");

    Ptr<IProvideClassInfo2> pci;
    control->QueryInterface(IID_IProvideClassInfo2, pci.out());
    if (pci.p == nullptr)
        return check(false, "IProvideClassInfo2");
    GUID source = GUID_NULL;
    // The default source must be the same event dispinterface that the connection point above
    // serves.
    hr = pci->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source);
    check(hr == S_OK && source == DIID__INuboControlEvents, "default source", hr);
    Ptr<ITypeInfo> ci;
    hr = pci->GetClassInfo(ci.out());
    TYPEATTR *attr = nullptr;
    if (ci.p != nullptr)
        ci->GetTypeAttr(&attr);
    // got is GetClassInfo's result; attr stays null when either call failed, which fails the
    // check.
    check(attr != nullptr && attr->guid == CLSID_NuboControl && attr->typekind == TKIND_COCLASS, "class info", hr);
    if (attr != nullptr)
        ci->ReleaseTypeAttr(attr);
}

// The members of INuboControl with their parameters, as the type library must hold them.
struct Param {
    VARTYPE vt;      // for an out pointer: the pointed-to type
    // Marks the out, retval parameter; the check also requires it to be the last one.
    bool retval;
};
struct Member {
    const wchar_t *name;
    MEMBERID id;
    INVOKEKIND kind;
    std::vector<Param> params;
};

// Entry i is compared with GetFuncDesc(i), so the table's order is the type library's order, and
// ids run from 1 to 17 along it.
const std::vector<Member> &members()
{
    static const std::vector<Member> table = {
        {L"set_logfile", 1, INVOKE_FUNC, {{VT_BSTR, false}}},
        {L"get_version", 2, INVOKE_FUNC, {{VT_BSTR, true}}},
        {L"get_strerror", 3, INVOKE_FUNC, {{VT_I4, false}, {VT_BSTR, true}}},
        {L"base64_encode", 4, INVOKE_FUNC, {{VT_BSTR, false}, {VT_BSTR, true}}},
        {L"base64_decode", 5, INVOKE_FUNC, {{VT_BSTR, false}, {VT_BSTR, true}}},
        {L"ke_new", 6, INVOKE_FUNC, {{VT_I8, true}}},
        {L"ke_free", 7, INVOKE_FUNC, {{VT_UI8, false}, {VT_I4, true}}},
        {L"ke_set_public_key", 8, INVOKE_FUNC,
         {{VT_I8, false}, {VT_BSTR, false}, {VT_BSTR, false}, {VT_BSTR, false}, {VT_I4, true}}},
        {L"ke_set_certificate", 9, INVOKE_FUNC,
         {{VT_I8, false}, {VT_BSTR, false}, {VT_BSTR, false}, {VT_BSTR, false}, {VT_I4, true}}},
        {L"ke_set_root_certificate", 10, INVOKE_FUNC, {{VT_I8, false}, {VT_BSTR, false}, {VT_I4, true}}},
        {L"ke_client_hello", 11, INVOKE_FUNC, {{VT_I8, false}, {VT_BSTR, true}}},
        {L"ke_client_key_exchange", 12, INVOKE_FUNC,
         {{VT_I8, false}, {VT_BSTR, false}, {VT_BSTR, false}, {VT_BSTR, false}, {VT_BSTR, false}, {VT_BSTR, true}}},
        {L"ke_encrypt", 13, INVOKE_FUNC, {{VT_I8, false}, {VT_BSTR, false}, {VT_BSTR, true}}},
        {L"ke_decrypt", 14, INVOKE_FUNC, {{VT_I8, false}, {VT_BSTR, false}, {VT_BSTR, true}}},
        {L"ke_hmac", 15, INVOKE_FUNC, {{VT_I8, false}, {VT_BSTR, false}, {VT_BSTR, true}}},
        {L"ke_cmac", 16, INVOKE_FUNC, {{VT_I8, false}, {VT_BSTR, false}, {VT_BSTR, true}}},
        {L"errCode", 17, INVOKE_PROPERTYGET, {{VT_I4, true}}},
    };
    return table;
}

// Returns the type library's name for id, or an empty string when the lookup fails; MEMBERID_NIL
// asks for the type's own name.
std::wstring member_name(ITypeInfo *info, MEMBERID id)
{
    BSTR name = nullptr;
    std::wstring out;
    if (SUCCEEDED(info->GetDocumentation(id, &name, nullptr, nullptr, nullptr)) && name != nullptr)
        out = name;
    // SysFreeString accepts null, so no branch is needed when the lookup failed.
    SysFreeString(name);
    return out;
}

void check_interface_functions(ITypeInfo *info)
{
    TYPEATTR *attr = nullptr;
    info->GetTypeAttr(&attr);
    if (attr == nullptr)
        return check(false, "INuboControl vtable attributes");
    check(attr->typekind == TKIND_INTERFACE, "INuboControl vtable part", attr->typekind);
    check((attr->wTypeFlags & (TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDUAL)) == (TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDUAL),
          "INuboControl automation compatible", attr->wTypeFlags);
    // 24 slots: 7 for IUnknown and IDispatch (3 + 4), followed by the 17 members.
    check(attr->cbSizeVft == 24 * sizeof(void *), "24 table slots", attr->cbSizeVft);
    check(attr->cFuncs == 17, "17 members", attr->cFuncs);
    // Kept before ReleaseTypeAttr frees attr.
    UINT count = attr->cFuncs;
    info->ReleaseTypeAttr(attr);

    const auto &table = members();
    // Bounded by both counts so the table is never read past its end; a count mismatch is already
    // reported by the cFuncs check above.
    for (UINT i = 0; i < count && i < table.size(); ++i) {
        const Member &m = table[i];
        FUNCDESC *fd = nullptr;
        info->GetFuncDesc(i, &fd);
        std::string what = "member " + std::to_string(i + 1);
        if (fd == nullptr) {
            check(false, what.c_str());
            continue;
        }
        // Member i must sit in slot 7 + i: with 8-byte pointers set_logfile (i = 0) is at offset
        // 56 and errCode (i = 16) at 184.
        bool ok = fd->memid == m.id && fd->invkind == m.kind && member_name(info, fd->memid) == m.name &&
                  fd->elemdescFunc.tdesc.vt == VT_HRESULT && fd->cParams == static_cast<SHORT>(m.params.size()) &&
                  fd->oVft == static_cast<SHORT>((7 + i) * sizeof(void *));
        // ok is part of the loop condition, so checking stops at the first parameter that does not
        // match.
        for (SHORT p = 0; ok && p < fd->cParams; ++p) {
            const ELEMDESC &e = fd->lprgelemdescParam[p];
            const Param &want = m.params[static_cast<size_t>(p)];
            // Only the in, out and retval flags are compared; any other parameter flag is ignored.
            USHORT flags = e.paramdesc.wParamFlags & (PARAMFLAG_FIN | PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
            // A retval parameter is a pointer whose pointed-to type is the table's vt;
            // get_version's single parameter, for instance, must be VT_PTR to VT_BSTR, flagged out
            // and retval, and last.
            if (want.retval)
                ok = e.tdesc.vt == VT_PTR && e.tdesc.lptdesc->vt == want.vt &&
                     flags == (PARAMFLAG_FOUT | PARAMFLAG_FRETVAL) && p == fd->cParams - 1;
            else
                ok = e.tdesc.vt == want.vt && flags == PARAMFLAG_FIN;
        }
        check(ok, what.c_str(), fd->memid);
        info->ReleaseFuncDesc(fd);
    }
}

void check_type_library()
{
    Ptr<ITypeLib> lib;
    // Loads through the registry, so this passes only after the library was registered as version
    // 1.0.
    HRESULT hr = LoadRegTypeLib(LIBID_NuboCtlLib, 1, 0, LOCALE_NEUTRAL, lib.out());
    check(hr == S_OK, "LoadRegTypeLib NuboCtlLib 1.0", hr);
    if (lib.p == nullptr)
        return;
    TLIBATTR *la = nullptr;
    lib->GetLibAttr(&la);
    // lcid 0 is the neutral locale; SYS_WIN64 ties the check to a 64-bit type library.
    check(la != nullptr && la->guid == LIBID_NuboCtlLib && la->lcid == 0 && la->syskind == SYS_WIN64 &&
              la->wMajorVerNum == 1 && la->wMinorVerNum == 0,
          "library attributes");
    if (la != nullptr)
        lib->ReleaseTLibAttr(la);
    check(lib->GetTypeInfoCount() == 3, "three type descriptions", lib->GetTypeInfoCount());

    struct Expect {
        const wchar_t *name;
        const GUID *guid;
        TYPEKIND kind;
    };
    // Index order in the library: the event interface, the coclass, then INuboControl.
    const Expect expected[] = {
        {L"_INuboControlEvents", &DIID__INuboControlEvents, TKIND_DISPATCH},
        {L"NuboControl", &CLSID_NuboControl, TKIND_COCLASS},
        {L"INuboControl", &IID_INuboControl, TKIND_DISPATCH}, // dual: the dispatch side first
    };
    for (UINT i = 0; i < 3; ++i) {
        Ptr<ITypeInfo> info;
        lib->GetTypeInfo(i, info.out());
        TYPEATTR *attr = nullptr;
        if (info.p != nullptr)
            info->GetTypeAttr(&attr);
        std::string what = "type description " + std::to_string(i + 1);
        bool ok = attr != nullptr && attr->guid == *expected[i].guid && attr->typekind == expected[i].kind &&
                  member_name(info.p, MEMBERID_NIL) == expected[i].name;
        // got is the typekind found, or -1 when no attributes came back.
        check(ok, what.c_str(), attr != nullptr ? attr->typekind : -1);
        if (attr == nullptr)
            continue;
        if (i == 0) {
            check(attr->cFuncs == 0 && attr->cVars == 0, "event interface has no members", attr->cFuncs);
        } else if (i == 1) {
            check((attr->wTypeFlags & (TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL)) ==
                      (TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL),
                  "coclass creatable and a control", attr->wTypeFlags);
            check(attr->cImplTypes == 2, "coclass has two interfaces", attr->cImplTypes);
            // The order of the two implemented types is not assumed: each one's source flag
            // decides which GUID it must carry, and both must be marked default.
            for (UINT k = 0; k < attr->cImplTypes && k < 2; ++k) {
                INT flags = 0;
                HREFTYPE ref = 0;
                Ptr<ITypeInfo> impl;
                info->GetImplTypeFlags(k, &flags);
                info->GetRefTypeOfImplType(k, &ref);
                info->GetRefTypeInfo(ref, impl.out());
                TYPEATTR *ia = nullptr;
                if (impl.p != nullptr)
                    impl->GetTypeAttr(&ia);
                bool source = (flags & IMPLTYPEFLAG_FSOURCE) != 0;
                const GUID &want = source ? DIID__INuboControlEvents : IID_INuboControl;
                check(ia != nullptr && ia->guid == want && (flags & IMPLTYPEFLAG_FDEFAULT) != 0,
                      source ? "default source interface" : "default interface", flags);
                if (ia != nullptr)
                    impl->ReleaseTypeAttr(ia);
            }
        } else {
            WORD want = TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FDISPATCHABLE;
            check((attr->wTypeFlags & want) == want, "INuboControl dual and non-extensible", attr->wTypeFlags);
            HREFTYPE ref = 0;
            Ptr<ITypeInfo> vtable;
            // For a dual interface, index -1 on the dispatch-side description leads to the
            // vtable-side one, whose functions are then checked.
            if (SUCCEEDED(info->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref)))
                info->GetRefTypeInfo(ref, vtable.out());
            if (vtable.p != nullptr)
                check_interface_functions(vtable.p);
            else
                check(false, "INuboControl vtable part");
        }
        info->ReleaseTypeAttr(attr);
    }
}

void check_dispatch(IUnknown *control)
{
    Ptr<IDispatch> disp;
    control->QueryInterface(IID_IDispatch, disp.out());
    if (disp.p == nullptr)
        return check(false, "IDispatch");
    // Names are looked up out of table order; their ids must match the members table (errCode 17,
    // ke_cmac 16, set_logfile 1).
    const wchar_t *names[] = {L"errCode", L"ke_cmac", L"set_logfile"};
    const DISPID want[] = {17, 16, 1};
    for (int i = 0; i < 3; ++i) {
        DISPID id = 0;
        LPOLESTR name = const_cast<LPOLESTR>(names[i]);
        HRESULT hr = disp->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
        check(hr == S_OK && id == want[i], "GetIDsOfNames", id);
    }
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    // Property get of id 17 with no arguments; after the calls above, the control must report
    // errCode 0 as VT_I4.
    HRESULT hr =
        disp->Invoke(17, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
    check(hr == S_OK && V_VT(&result) == VT_I4 && V_I4(&result) == 0, "errCode through Invoke", hr);
    VariantClear(&result);
}

// Records of an enhanced metafile that the drawing produced.
struct DrawRecord {
    // Each flag reflects the last record of its type, since a later record overwrites it.
    bool aligned = false;
    bool text_at_centre = false;
    bool rectangle = false;
};

int CALLBACK on_record(HDC, HANDLETABLE *, const ENHMETARECORD *rec, int, LPARAM arg)
{
    auto *seen = reinterpret_cast<DrawRecord *>(arg);
    if (rec->iType == EMR_SETTEXTALIGN) {
        const auto *r = reinterpret_cast<const EMRSETTEXTALIGN *>(rec);
        // The mode must be exactly centre plus baseline, with no other bits set.
        seen->aligned = r->iMode == (TA_CENTER | TA_BASELINE);
    } else if (rec->iType == EMR_EXTTEXTOUTW) {
        const auto *r = reinterpret_cast<const EMREXTTEXTOUTW *>(rec);
        // The string lies offString bytes from the start of the record, not inside the structure.
        const auto *text = reinterpret_cast<const wchar_t *>(reinterpret_cast<const BYTE *>(r) + r->emrtext.offString);
        // 11 is the length of "NuboControl"; 50,25 is the midpoint of the 0,0-101,51 bounds with
        // integer halving (101 / 2 = 50, 51 / 2 = 25).
        seen->text_at_centre = r->emrtext.ptlReference.x == 50 && r->emrtext.ptlReference.y == 25 &&
                               r->emrtext.nChars == 11 && std::wmemcmp(text, L"NuboControl", 11) == 0;
    } else if (rec->iType == EMR_RECTANGLE) {
        const auto *r = reinterpret_cast<const EMRRECTANGLE *>(rec);
        // The record's box is inclusive: 0,0-101,51 is kept as 0,0-100,50.
        seen->rectangle = r->rclBox.left == 0 && r->rclBox.top == 0 && r->rclBox.right == 100 &&
                          r->rclBox.bottom == 50;
    }
    // A non-zero return keeps the enumeration going through every record.
    return 1;
}

void check_drawing(IUnknown *control)
{
    Ptr<IViewObjectEx> view;
    control->QueryInterface(IID_IViewObjectEx, view.out());
    if (view.p == nullptr)
        return check(false, "IViewObjectEx");
    // Used for both drawings; as device pixels it covers columns 0 to 100 and rows 0 to 50.
    const RECTL bounds = {0, 0, 101, 51};

    // Into a memory device context: the frame's corners take the pen's colour.
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    // The bitmap is 120 x 70, larger than the bounds, leaving a margin that shows whether anything
    // was painted outside them.
    HBITMAP bmp = CreateCompatibleBitmap(screen, 120, 70);
    // The screen DC was needed only to create the compatible DC and bitmap.
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(mem, bmp);
    RECT all = {0, 0, 120, 70};
    // A gray background lets black frame pixels be told apart from untouched ones.
    FillRect(mem, &all, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    HRESULT hr = view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, mem, &bounds, nullptr, nullptr, 0);
    check(hr == S_OK, "Draw into a memory device context", hr);
    // (0,0) and (100,50) are the frame's opposite corners: right and bottom at 101,51 are
    // exclusive, so the last drawn pixel is 100,50.
    check(GetPixel(mem, 0, 0) == RGB(0, 0, 0) && GetPixel(mem, 100, 50) == RGB(0, 0, 0), "frame drawn",
          GetPixel(mem, 0, 0));
    // Two pixels outside the bounds must both still show the gray fill: equal to each other and
    // not black.
    check(GetPixel(mem, 110, 60) == GetPixel(mem, 119, 69) && GetPixel(mem, 110, 60) != RGB(0, 0, 0),
          "nothing drawn outside the bounds", GetPixel(mem, 110, 60));
    // Read after Draw returns, so the control must leave this text alignment selected in the DC.
    check(GetTextAlign(mem) == (TA_CENTER | TA_BASELINE), "text alignment centre and baseline", GetTextAlign(mem));
    // The old bitmap is selected back before the one drawn into is deleted.
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);

    // Into a metafile, whose records show where the text was put.
    HDC emf = CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
    hr = view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, emf, &bounds, nullptr, nullptr, 0);
    // Enumeration runs only for a non-null handle; otherwise every DrawRecord flag stays false and
    // the three checks below fail.
    HENHMETAFILE meta = CloseEnhMetaFile(emf);
    DrawRecord seen;
    if (meta != nullptr) {
        EnumEnhMetaFile(nullptr, meta, on_record, &seen, nullptr);
        DeleteEnhMetaFile(meta);
    }
    check(hr == S_OK && seen.rectangle, "frame at 0,0-101,51", hr);
    check(seen.aligned, "text alignment 6 | 24 recorded");
    check(seen.text_at_centre, "text reference point at 50,25");
    // With no device context Draw must be refused with E_INVALIDARG.
    check(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, nullptr, &bounds, nullptr, nullptr, 0) ==
              E_INVALIDARG,
          "Draw without a device context");
}

void check_in_place(IUnknown *control)
{
    Ptr<IOleObject> ole;
    Ptr<IOleInPlaceObjectWindowless> inplace;
    control->QueryInterface(IID_IOleObject, ole.out());
    control->QueryInterface(IID_IOleInPlaceObjectWindowless, inplace.out());
    if (ole.p == nullptr || inplace.p == nullptr)
        return check(false, "in-place interfaces");
    // A STATIC window serves as the site's window; it is never shown.
    HWND parent = CreateWindowExW(0, L"STATIC", L"container", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    check(parent != nullptr, "container window", GetLastError());

    {   // Windowed: a child window of the site's window, style 0x56000000.
        Site site(parent, false);
        HRESULT hr = ole->SetClientSite(&site);
        // DoVerb's result is the one checked; SetClientSite's result above is overwritten.
        hr = ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site, 0, parent, &site.pos);
        // activated_windowless must stay 0 because this site's CanWindowlessActivate answers
        // S_FALSE.
        check(hr == S_OK && site.activated == 1 && site.activated_windowless == 0, "windowed activation", hr);
        HWND hwnd = nullptr;
        hr = inplace->GetWindow(&hwnd);
        check(hr == S_OK && hwnd != nullptr && GetParent(hwnd) == parent, "control window", hr);
        if (hwnd != nullptr) {
            check(static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)) == 0x56000000, "window style 0x56000000",
                  GetWindowLongW(hwnd, GWL_STYLE));
            check(GetWindowLongW(hwnd, GWL_EXSTYLE) == 0, "extended style 0", GetWindowLongW(hwnd, GWL_EXSTYLE));
            RECT moved = {20, 30, 70, 60};
            // SetObjectRects takes parent-client coordinates while GetWindowRect returns screen
            // ones, so MapWindowPoints converts both corners before the compare.
            inplace->SetObjectRects(&moved, &moved);
            RECT rc;
            GetWindowRect(hwnd, &rc);
            MapWindowPoints(nullptr, parent, reinterpret_cast<POINT *>(&rc), 2);
            check(EqualRect(&rc, &moved) != 0, "SetObjectRects moves the window", rc.left);
            // A reflected colour message reaches the default procedure as the original.
            HDC dc = GetDC(hwnd);
            LRESULT brush = SendMessageW(hwnd, 0x2000 + WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                         reinterpret_cast<LPARAM>(hwnd));
            ReleaseDC(hwnd, dc);
            // A non-zero result means a brush handle came back.
            check(brush != 0, "reflected WM_CTLCOLORSTATIC handled");
            check(SendMessageW(hwnd, 0x2000 + WM_USER, 0, 0) == 0, "other 0x2000 messages not handled");
        }
        hr = inplace->InPlaceDeactivate();
        // Deactivating must call the site back once and also destroy the child window.
        check(hr == S_OK && site.deactivated == 1 && (hwnd == nullptr || !IsWindow(hwnd)), "windowed deactivation",
              hr);
        ole->SetClientSite(nullptr);
        // The control must drop its site reference before site leaves scope at the closing brace.
        check(site.refs() == 1, "site released", site.refs());
    }
    {   // Windowless: no window; Draw without bounds draws where the site put it.
        Site site(parent, true);
        // The rectangle that Draw must use when it is called without bounds.
        site.pos = {0, 0, 101, 51};
        Ptr<IViewObject> view;
        control->QueryInterface(IID_IViewObject, view.out());
        HDC mem = CreateCompatibleDC(nullptr);
        // Before activation there is no site rectangle, so Draw without bounds must be refused.
        check(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, mem, nullptr, nullptr, nullptr, 0) ==
                  E_INVALIDARG,
              "Draw without bounds while inactive");
        ole->SetClientSite(&site);
        HRESULT hr = ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site, 0, parent, &site.pos);
        check(hr == S_OK && site.activated_windowless == 1, "windowless activation", hr);
        // Seeded non-null to prove that the failing GetWindow writes null.
        HWND hwnd = reinterpret_cast<HWND>(1);
        check(inplace->GetWindow(&hwnd) == E_FAIL && hwnd == nullptr, "no window when windowless");
        // After windowless activation the same call must succeed, drawing into the site's
        // 0,0-101,51.
        check(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, mem, nullptr, nullptr, nullptr, 0) == S_OK,
              "Draw without bounds while windowless");
        DeleteDC(mem);
        hr = inplace->InPlaceDeactivate();
        check(hr == S_OK && site.deactivated == 1, "windowless deactivation", hr);
        ole->SetClientSite(nullptr);
        check(site.refs() == 1, "windowless site released", site.refs());
    }
    // Destroyed only after both sites have been released.
    DestroyWindow(parent);
}

void check_aggregation()
{
    // On the stack with a count of 1; its Release never deletes.
    Outer outer;
    Ptr<IUnknown> inner;
    HRESULT hr = CoCreateInstance(CLSID_NuboControl, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown, inner.out());
    check(hr == S_OK && inner.p != nullptr, "aggregated instance", hr);
    if (inner.p == nullptr)
        return;
    // Only now can the outer object route queries to the inner one.
    outer.inner = inner.p;
    Ptr<INuboControl> part;
    inner->QueryInterface(IID_INuboControl, part.out());
    Ptr<IUnknown> id;
    if (part.p != nullptr)
        part->QueryInterface(IID_IUnknown, id.out());
    // An aggregated part must answer IUnknown with the outer object, not with its own identity.
    check(id.p == &outer, "the part answers for the outer object");
    id.reset();
    // The part and the identity are released and inner cleared before outer is reused for the
    // refused creation below.
    part.reset();
    outer.inner = nullptr;

    Ptr<IDispatch> refused;
    hr = CoCreateInstance(CLSID_NuboControl, &outer, CLSCTX_INPROC_SERVER, IID_IDispatch, refused.out());
    // An aggregating creation must ask for IUnknown; any other interface must be refused with
    // CLASS_E_NOAGGREGATION.
    check(hr == CLASS_E_NOAGGREGATION, "aggregation asks for IUnknown only", hr);
}

using GetClassObjectFn = HRESULT(WINAPI *)(REFCLSID, REFIID, void **);
using CanUnloadFn = HRESULT(WINAPI *)();

void check_exports(const wchar_t *dll_path, IUnknown **control)
{
    // COM has already loaded this DLL for the instances above; this load takes one more reference,
    // which FreeLibrary at the end gives back.
    HMODULE dll = LoadLibraryW(dll_path);
    check(dll != nullptr, "LoadLibrary NuboCtl.dll", GetLastError());
    if (dll == nullptr)
        return;
    // Cast through void * to turn the FARPROC into the typed function pointer.
    auto get = reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void *>(GetProcAddress(dll, "DllGetClassObject")));
    auto can_unload = reinterpret_cast<CanUnloadFn>(reinterpret_cast<void *>(GetProcAddress(dll, "DllCanUnloadNow")));
    const char *exports[] = {"DllRegisterServer", "DllUnregisterServer", "DllInstall"};
    for (const char *name : exports)
        check(GetProcAddress(dll, name) != nullptr, name);
    if (get == nullptr || can_unload == nullptr) {
        check(false, "DllGetClassObject and DllCanUnloadNow exported");
        return;
    }
    // The resources: type library, the two registration scripts, name and toolbox bitmap.
    check(FindResourceW(dll, MAKEINTRESOURCEW(1), L"TYPELIB") != nullptr, "TYPELIB 1");
    check(FindResourceW(dll, MAKEINTRESOURCEW(101), L"REGISTRY") != nullptr, "REGISTRY 101");
    check(FindResourceW(dll, MAKEINTRESOURCEW(107), L"REGISTRY") != nullptr, "REGISTRY 107");
    wchar_t name[32] = {};
    // name starts zeroed, so a failed load leaves an empty string and the compare fails.
    LoadStringW(dll, 100, name, 32);
    check(wcscmp(name, L"NuboCtl") == 0, "string 100");
    HBITMAP bmp = static_cast<HBITMAP>(LoadImageW(dll, MAKEINTRESOURCEW(106), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    // Zeroed so that a failed LoadImageW leaves width, height and depth at 0 and fails the check.
    BITMAP info = {};
    if (bmp != nullptr)
        GetObjectW(bmp, sizeof info, &info);
    check(info.bmWidth == 16 && info.bmHeight == 16 && info.bmBitsPixel == 4, "bitmap 106, 16 x 16 x 4",
          info.bmBitsPixel);
    if (bmp != nullptr)
        DeleteObject(bmp);

    // A null out pointer must be rejected with E_POINTER.
    check(get(CLSID_NuboControl, IID_IClassFactory, nullptr) == E_POINTER, "DllGetClassObject null out");
    // Seeded non-null to show that the failing call writes null.
    void *p = reinterpret_cast<void *>(1);
    check(get(LIBID_NuboCtlLib, IID_IClassFactory, &p) == CLASS_E_CLASSNOTAVAILABLE && p == nullptr,
          "DllGetClassObject with the library id");
    check(get(IID_INuboControl, IID_IClassFactory, &p) == CLASS_E_CLASSNOTAVAILABLE,
          "DllGetClassObject with the interface id");
    check(get(CLSID_NuboControl, IID_IDispatch, &p) == E_NOINTERFACE, "class factory has no IDispatch");

    // The object that the caller still holds keeps the module loaded.
    check(can_unload() == S_FALSE, "DllCanUnloadNow with a control alive");
    (*control)->Release();
    *control = nullptr;
    // The instance from check_aggregation is already gone, so after the release above no object
    // from the module is alive; *control is nulled so wmain does not release it again.
    check(can_unload() == S_OK, "DllCanUnloadNow with nothing alive");

    Ptr<IClassFactory> factory;
    // The factory stays held through the lock checks; the last check expects S_OK while it is
    // held, so holding it alone must not keep the module busy.
    HRESULT hr = get(CLSID_NuboControl, IID_IClassFactory, factory.out());
    check(hr == S_OK && factory.p != nullptr, "DllGetClassObject", hr);
    Ptr<IClassFactory> again;
    get(CLSID_NuboControl, IID_IClassFactory, again.out());
    // Both calls must return the same factory object.
    check(again.p == factory.p, "the class factory is cached");
    if (factory.p != nullptr) {
        // A lock must make DllCanUnloadNow answer S_FALSE, and unlocking must bring it back to
        // S_OK.
        factory->LockServer(TRUE);
        check(can_unload() == S_FALSE, "DllCanUnloadNow with a locked factory");
        factory->LockServer(FALSE);
        check(can_unload() == S_OK, "DllCanUnloadNow after unlocking");
    }
    // Balances the LoadLibraryW above.
    FreeLibrary(dll);
}

// Loading the DLL starts the library with "%appdata%\\nuboctl.log", making its
// folders; where they cannot be made the DLL still loads (the log goes to
// standard error). One case a process: the static OpenSSL inside pins the DLL,
// so a second load would not start it again.
int check_default_log(const wchar_t *dll_path, bool creatable)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // A folder per process under the temp path, named with the process id so separate runs do not
    // collide.
    std::wstring base = std::wstring(temp) + L"nuboctl_log_" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(base.c_str(), nullptr);
    std::wstring blocker = base + L"\\file"; // a file where a folder should be
    // Creates an empty file at base\file and closes it at once.
    CloseHandle(CreateFileW(blocker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    std::wstring appdata = (creatable ? base + L"\\roaming" : blocker) + L"\\user";
    std::wstring log = appdata + L"\\nuboctl.log";

    // Set before LoadLibraryW because the log is started while the DLL loads.
    _wputenv_s(L"APPDATA", appdata.c_str());
    HMODULE dll = LoadLibraryW(dll_path);
    check(dll != nullptr, creatable ? "load with a creatable log folder" : "load with no creatable log folder",
          GetLastError());
    bool made = GetFileAttributesW(log.c_str()) != INVALID_FILE_ATTRIBUTES;
    check(made == creatable, creatable ? "default log file made with its folders" : "no log file");
    if (dll != nullptr)
        FreeLibrary(dll);

    // This mode runs without OLE and ends the process with its own totals.
    std::printf("default log: %d passed, %d failed\n", g_passed, g_failed);
    return g_failed == 0 ? 0 : 1;
}

// An installation whose registration fails is undone: the type library's
// registration is refused (a deny entry on the TypeLib key), so the class keys
// that were written before it must be gone again, and DllInstall returns the
// failure.
int check_install_failure(const wchar_t *dll_path)
{
    const wchar_t *typelib_root = L"Software\\Classes\\TypeLib";
    HKEY root = nullptr;
    // READ_CONTROL lets the current DACL be saved and WRITE_DAC lets it be replaced and later
    // restored.
    LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, typelib_root, 0, READ_CONTROL | WRITE_DAC, &root);
    check(rc == ERROR_SUCCESS, "open the TypeLib key", rc);
    if (root == nullptr)
        return 1;
    BYTE saved[4096];
    DWORD saved_size = sizeof saved;
    // saved_size goes in as the buffer size and comes back as the size used.
    rc = RegGetKeySecurity(root, DACL_SECURITY_INFORMATION, saved, &saved_size);
    check(rc == ERROR_SUCCESS, "read the TypeLib key's security", rc);

    PSECURITY_DESCRIPTOR deny = nullptr;
    // The descriptor is built from an SDDL string and freed once it has been applied to the key.
    ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(D;;0x4;;;WD)(A;;KA;;;WD)", SDDL_REVISION_1, &deny,
                                                         nullptr);
    rc = deny != nullptr ? RegSetKeySecurity(root, DACL_SECURITY_INFORMATION, deny) : -1;
    LocalFree(deny);
    check(rc == ERROR_SUCCESS, "deny new type libraries", rc);

    HMODULE dll = LoadLibraryW(dll_path);
    using InstallFn = HRESULT(WINAPI *)(BOOL, LPCWSTR);
    auto install = dll != nullptr
                       ? reinterpret_cast<InstallFn>(reinterpret_cast<void *>(GetProcAddress(dll, "DllInstall")))
                       : nullptr;
    // After the call the class key is looked up under HKEY_CURRENT_USER.
    HRESULT hr = install != nullptr ? install(TRUE, L"user") : E_FAIL;
    check(FAILED(hr), "DllInstall returns the registration's failure", hr);
    std::wstring class_key = L"Software\\Classes\\CLSID\\{7d2e9a41-5c3b-4f08-b6a1-0e4c8d2f9b73}";
    HKEY key = nullptr;
    rc = RegOpenKeyExW(HKEY_CURRENT_USER, class_key.c_str(), 0, KEY_READ, &key);
    if (key != nullptr)
        RegCloseKey(key);
    // ERROR_FILE_NOT_FOUND specifically: another error, such as access denied, would not show that
    // the key is gone.
    check(rc == ERROR_FILE_NOT_FOUND, "the class keys were removed again", rc);

    // The same failure through DllRegisterServer alone (still per user in this
    // process) leaves the class keys: the undo above was DllInstall's.
    using EntryFn = HRESULT(WINAPI *)();
    auto entry = [dll](const char *name) {
        return dll != nullptr ? reinterpret_cast<EntryFn>(reinterpret_cast<void *>(GetProcAddress(dll, name)))
                              : nullptr;
    };
    EntryFn reg = entry("DllRegisterServer");
    EntryFn unreg = entry("DllUnregisterServer");
    // If DllRegisterServer were not exported, S_OK would not equal the failed hr and the check
    // would fail.
    HRESULT again = reg != nullptr ? reg() : S_OK;
    check(again == hr, "DllRegisterServer fails the same way", again);
    key = nullptr;
    rc = RegOpenKeyExW(HKEY_CURRENT_USER, class_key.c_str(), 0, KEY_READ, &key);
    if (key != nullptr)
        RegCloseKey(key);
    check(rc == ERROR_SUCCESS, "a failed DllRegisterServer leaves the class keys", rc);
    // Removes the class keys the failed DllRegisterServer left behind.
    if (unreg != nullptr)
        unreg();

    // Puts back the DACL saved at the start, whatever the checks found.
    RegSetKeySecurity(root, DACL_SECURITY_INFORMATION, saved);
    RegCloseKey(root);
    std::printf("install failure: %d passed, %d failed\n", g_passed, g_failed);
    return g_failed == 0 ? 0 : 1;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    // Both special modes are chosen before OleInitialize and return without it.
    if (argc == 3 && wcscmp(argv[1], L"--install-failure") == 0)
        return check_install_failure(argv[2]);
    if (argc == 4 && wcscmp(argv[1], L"--default-log") == 0)
        return check_default_log(argv[2], wcscmp(argv[3], L"creatable") == 0);
    if (argc != 2) {
        std::printf("usage: container [--default-log] <path of NuboCtl.dll> [creatable|blocked]\n");
        return 2;
    }
    // OLE, not bare COM, is initialised because in-place activation and data transfer are
    // exercised below.
    HRESULT hr = OleInitialize(nullptr);
    check(SUCCEEDED(hr), "OleInitialize", hr);

    IUnknown *control = nullptr;
    // Asked for as IUnknown, so control is the identity pointer that check_interfaces compares
    // against.
    hr = CoCreateInstance(CLSID_NuboControl, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                          reinterpret_cast<void **>(&control));
    check(hr == S_OK && control != nullptr, "CoCreateInstance NuboControl", hr);
    if (control != nullptr) {
        check_interfaces(control);
        check_safety_and_errors(control);
        check_connection_point(control);
        check_ole_object(control);
        check_dispatch(control);
        check_drawing(control);
        check_in_place(control);
    }
    // These two checks need no instance.
    check_type_library();
    check_aggregation();
    // Comes last because it releases control to test DllCanUnloadNow and sets it to null.
    if (control != nullptr)
        check_exports(argv[1], &control);
    // control is still set here only if check_exports returned before its release.
    if (control != nullptr)
        control->Release();

    OleUninitialize();
    std::printf("container: %d passed, %d failed\n", g_passed, g_failed);
    return g_failed == 0 ? 0 : 1;
}
