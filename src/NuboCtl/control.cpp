/*
 * Implements an ActiveX control whose own identity lives in the nested Inner unknown, which counts
 * references and maps interface IDs onto the class's bases. Every IUnknown call made through a
 * base goes to outer_, so one count serves both plain and aggregated use. Hosts embed it through
 * SetClientSite, DoVerb or QuickActivate, and activation then runs through InPlaceActivate, which
 * chooses windowed or windowless mode and creates a child window when needed. WM_PAINT,
 * IViewObject::Draw and IDataObject::GetData all end in OnDraw. IDispatch is answered from a type
 * library that is loaded once per process and cached, and release_process_state frees it together
 * with the window class.
 */
#include "control.h"

#include <new>
#include <string>

#include "module.h"
#include "resource.h"

namespace nuboctl {
namespace {

// The class is registered on the first windowed activation and unregistered by
// release_process_state, so both places must use this one name.
constexpr wchar_t kWindowClass[] = L"NuboControlWindow";
// LoadRegTypeLib looks up the registered library by this major version and at least this minor
// version.
constexpr WORD kTypeLibMajor = 1;
constexpr WORD kTypeLibMinor = 0;

// The pointer is nulled before Release runs, so any code reentered from Release sees null instead
// of a pointer to an object that may be gone.
template <class T> void release(T *&p)
{
    if (p != nullptr) {
        T *q = p;
        p = nullptr;
        q->Release();
    }
}

// The new value is AddRef'd before the old one is released, so assigning a pointer to itself never
// drops its last reference in between.
template <class T> void assign(T *&p, T *value)
{
    if (value != nullptr)
        value->AddRef();
    release(p);
    p = value;
}

// A process-wide cache that type_library fills and release_process_state empties. Callers borrow
// it without AddRef.
ITypeLib *g_type_library = nullptr;
// Set only when this module's own RegisterClassExW succeeded, so release_process_state unregisters
// only a class it registered.
bool g_window_class = false;

// The registered type library, loaded once per process.
ITypeLib *type_library()
{
    // A reference alias, so the compare-exchange below writes the global itself.
    ITypeLib *&cached = g_type_library;
    if (cached == nullptr) {
        ITypeLib *lib = nullptr;
        // On failure the cache stays empty and the next call tries the load again.
        if (FAILED(LoadRegTypeLib(LIBID_NuboCtlLib, kTypeLibMajor, kTypeLibMinor, LOCALE_NEUTRAL, &lib)))
            return nullptr;
        // Two threads can both load the library. Only the first to swap its pointer into the empty
        // cache keeps it, and the other releases its own copy, so the cache holds exactly one
        // reference.
        if (InterlockedCompareExchangePointer(reinterpret_cast<void **>(&cached), lib, nullptr) != nullptr)
            lib->Release();
    }
    return cached;
}

// GetTypeInfoOfGuid hands back an AddRef'd ITypeInfo that the caller must release.
// TYPE_E_CANTLOADLIBRARY is returned when the library cannot be loaded.
HRESULT type_info(REFGUID guid, ITypeInfo **out)
{
    ITypeLib *lib = type_library();
    if (lib == nullptr)
        return TYPE_E_CANTLOADLIBRARY;
    return lib->GetTypeInfoOfGuid(guid, out);
}

// Reflected notifications go back to the default procedure as the originals.
bool is_reflected(UINT msg)
{
    // A reflected notification is the original message plus 0x2000, so nothing below that value
    // can be one. For example, WM_COMMAND (0x0111) arrives as 0x2111.
    if (msg < 0x2000)
        return false;
    // Only the listed notifications count. Any other message at or above 0x2000 is left to the
    // caller as an ordinary message.
    switch (msg - 0x2000) {
    case WM_COMMAND: case WM_HSCROLL: case WM_VSCROLL:
    case WM_CTLCOLORMSGBOX: case WM_CTLCOLOREDIT: case WM_CTLCOLORLISTBOX: case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG: case WM_CTLCOLORSCROLLBAR: case WM_CTLCOLORSTATIC:
    case WM_DRAWITEM: case WM_MEASUREITEM: case WM_DELETEITEM: case WM_VKEYTOITEM:
    case WM_CHARTOITEM: case WM_COMPAREITEM: case WM_NOTIFY: case WM_PARENTNOTIFY:
        return true;
    default:
        return false;
    }
}

// HIMETRIC is hundredths of a millimetre, 2540 to the inch, and MulDiv scales it by the screen
// DPI. For example, 5080 at 96 DPI gives 5080*96/2540 = 192 pixels.
void himetric_to_pixels(const SIZEL &himetric, SIZE *pixels)
{
    // The screen DC is used only to read the DPI and is given back at once.
    HDC screen = GetDC(nullptr);
    pixels->cx = MulDiv(himetric.cx, GetDeviceCaps(screen, LOGPIXELSX), 2540);
    pixels->cy = MulDiv(himetric.cy, GetDeviceCaps(screen, LOGPIXELSY), 2540);
    ReleaseDC(nullptr, screen);
}

} // namespace

void release_process_state(HINSTANCE instance)
{
    // The cache is swapped to null before Release, so a later type_library call loads the library
    // again instead of returning the released pointer.
    void *lib = InterlockedExchangePointer(reinterpret_cast<void **>(&g_type_library), nullptr);
    if (lib != nullptr)
        static_cast<ITypeLib *>(lib)->Release();
    // The flag is cleared, so a second call does nothing.
    if (g_window_class)
        UnregisterClassW(kWindowClass, instance);
    g_window_class = false;
}

// ---- object identity

CNuboControl::CNuboControl(IUnknown *outer)
    : inner_(this), outer_(outer != nullptr ? outer : &inner_), events_(static_cast<INuboControl *>(this))
{
    // Each instance takes one module lock, and the destructor gives it back.
    g_module.Lock();
}

// Reached only from Inner::Release when the count falls to zero. It destroys any remaining window
// and drops every held interface before giving back the module lock.
CNuboControl::~CNuboControl()
{
    // DestroyWindow delivers WM_NCDESTROY to WindowProc, which clears the window's object pointer
    // and hwnd_, so no message reaches the object once it is freed.
    if (hwnd_ != nullptr)
        DestroyWindow(hwnd_);
    release(view_sink_);
    release(ole_advise_);
    release(data_advise_);
    release(windowless_site_);
    release(inplace_site_);
    release(client_site_);
    g_module.Unlock();
}

// outer is the aggregating object or null. On success *out holds the caller's only reference.
HRESULT CNuboControl::Create(IUnknown *outer, REFIID iid, void **out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    // An aggregating outer must get the inner, non-delegating unknown to control the lifetime, so
    // any other interface is refused.
    if (outer != nullptr && iid != IID_IUnknown)
        return CLASS_E_NOAGGREGATION; // an aggregate hands out its inner unknown only
    // With nothrow new, an allocation failure becomes E_OUTOFMEMORY instead of an exception
    // crossing the COM boundary.
    CNuboControl *self = new (std::nothrow) CNuboControl(outer);
    if (self == nullptr)
        return E_OUTOFMEMORY;
    // The temporary reference lets a failed QueryInterface bring the count back to zero and delete
    // the object. A successful call leaves exactly one reference: 0 to 1 here, 1 to 2 in
    // QueryInterface, then 2 to 1 on Release.
    self->inner_.AddRef();
    HRESULT hr = self->inner_.QueryInterface(iid, out);
    self->inner_.Release();
    return hr;
}

// For IUnknown it returns the Inner itself, which is what an aggregating outer needs. Every other
// interface is a base of the class, and its AddRef goes through outer_.
STDMETHODIMP CNuboControl::Inner::QueryInterface(REFIID iid, void **out)
{
    if (out == nullptr)
        return E_POINTER;
    CNuboControl *s = self_;
    IUnknown *p = nullptr;
    if (iid == IID_IUnknown)
        p = this;
    else if (iid == IID_INuboControl || iid == IID_IDispatch)
        p = static_cast<INuboControl *>(s);
    else if (iid == IID_IViewObjectEx || iid == IID_IViewObject2 || iid == IID_IViewObject)
        p = static_cast<IViewObjectEx *>(s);
    else if (iid == IID_IOleInPlaceObjectWindowless || iid == IID_IOleInPlaceObject || iid == IID_IOleWindow)
        p = static_cast<IOleInPlaceObjectWindowless *>(s);
    else if (iid == IID_IOleInPlaceActiveObject)
        p = static_cast<IOleInPlaceActiveObject *>(s);
    else if (iid == IID_IOleControl)
        p = static_cast<IOleControl *>(s);
    else if (iid == IID_IOleObject)
        p = static_cast<IOleObject *>(s);
    else if (iid == IID_ISupportErrorInfo)
        p = static_cast<ISupportErrorInfo *>(s);
    else if (iid == IID_IConnectionPointContainer)
        p = static_cast<IConnectionPointContainer *>(s);
    else if (iid == IID_IQuickActivate)
        p = static_cast<IQuickActivate *>(s);
    else if (iid == IID_IDataObject)
        p = static_cast<IDataObject *>(s);
    else if (iid == IID_IProvideClassInfo || iid == IID_IProvideClassInfo2)
        p = static_cast<IProvideClassInfo2 *>(s);
    else if (iid == IID_IObjectSafety)
        p = static_cast<IObjectSafety *>(s);
    // For an unknown iid, *out is cleared as COM requires and E_NOINTERFACE is returned.
    if (p == nullptr) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // For a base, this AddRef goes through outer_, which without aggregation is this same Inner.
    p->AddRef();
    *out = p;
    return S_OK;
}

// refs_ starts at 0, and Create raises it to 1 before the first QueryInterface.
STDMETHODIMP_(ULONG) CNuboControl::Inner::AddRef() { return static_cast<ULONG>(++refs_); }

STDMETHODIMP_(ULONG) CNuboControl::Inner::Release()
{
    LONG n = --refs_;
    if (n == 0) {
        refs_ = 1; // guard against re-entry while the object goes
        // Deleting self_ destroys this Inner along with it, so afterwards only the local n is
        // used.
        delete self_;
    }
    return static_cast<ULONG>(n);
}

HRESULT CNuboControl::UpdateRegistry(bool do_register)
{
    // The buffer is ample for any 32-bit value in decimal, which has at most 10 digits.
    // kMiscStatus 0x20191 becomes "131473".
    wchar_t misc[32];
    _ultow_s(kMiscStatus, misc, 10);
    // The decimal text is passed under the name OLEMISC as a substitution for the registration
    // script.
    return g_module.UpdateRegistryFromResource(IDR_NUBOCONTROL, do_register, {{L"OLEMISC", misc}});
}

// ---- IDispatch

STDMETHODIMP CNuboControl::GetTypeInfoCount(UINT *count)
{
    // The one type info is the INuboControl interface description.
    if (count == nullptr)
        return E_POINTER;
    *count = 1;
    return S_OK;
}

STDMETHODIMP CNuboControl::GetTypeInfo(UINT index, LCID, ITypeInfo **out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    // Index 0 is the only one allowed, and any other gives DISP_E_BADINDEX.
    if (index != 0)
        return DISP_E_BADINDEX;
    return type_info(IID_INuboControl, out);
}

// The iid and locale are ignored, and names are resolved against the INuboControl type info.
STDMETHODIMP CNuboControl::GetIDsOfNames(REFIID, LPOLESTR *names, UINT count, LCID, DISPID *ids)
{
    ITypeInfo *info = nullptr;
    HRESULT hr = type_info(IID_INuboControl, &info);
    if (FAILED(hr))
        return hr;
    hr = DispGetIDsOfNames(info, names, count, ids);
    // This releases the reference that GetTypeInfoOfGuid returned.
    info->Release();
    return hr;
}

STDMETHODIMP CNuboControl::Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS *params, VARIANT *result,
                                  EXCEPINFO *excep, UINT *arg_err)
{
    // IDispatch defines this argument as reserved, so anything but IID_NULL is refused.
    if (iid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo *info = nullptr;
    HRESULT hr = type_info(IID_INuboControl, &info);
    if (FAILED(hr))
        return hr;
    // DispInvoke unpacks the DISPPARAMS using the type info and calls the matching method through
    // the INuboControl vtable, so the pointer must be the INuboControl base.
    hr = DispInvoke(static_cast<INuboControl *>(this), info, id, flags, params, result, excep, arg_err);
    info->Release();
    return hr;
}

// ---- drawing

HRESULT CNuboControl::OnDraw(HDC dc, const RECT &rc)
{
    // The host's clip region is saved. GetClipRgn returns 1 only when one exists, so had_clip
    // tells apart restoring that region from restoring no clipping at all.
    HRGN old_clip = CreateRectRgn(0, 0, 0, 0);
    bool had_clip = old_clip != nullptr && GetClipRgn(dc, old_clip) == 1;
    HRGN bounds = CreateRectRgnIndirect(&rc);
    // Clipping to rc keeps drawing inside the bounds on a shared DC, such as a windowless site's.
    // SelectClipRgn copies the region, so bounds can be deleted afterwards.
    bool clipped = bounds != nullptr && SelectClipRgn(dc, bounds) != ERROR;

    Rectangle(dc, rc.left, rc.top, rc.right, rc.bottom);
    // The centre and baseline of the text sit at the midpoint of rc. For rc 0,0,192,192 that is
    // (96,96).
    SetTextAlign(dc, TA_CENTER | TA_BASELINE);
    static constexpr wchar_t kText[] = L"NuboControl";
    TextOutW(dc, (rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2, kText, static_cast<int>(wcslen(kText)));

    if (clipped)
        SelectClipRgn(dc, had_clip ? old_clip : nullptr);
    // Both regions are deleted whether or not selecting them succeeded.
    if (bounds != nullptr)
        DeleteObject(bounds);
    if (old_clip != nullptr)
        DeleteObject(old_clip);
    return S_OK;
}

// ---- IViewObjectEx

STDMETHODIMP CNuboControl::Draw(DWORD aspect, LONG, void *, DVTARGETDEVICE *, HDC, HDC draw_dc, LPCRECTL bounds,
                                LPCRECTL, BOOL(STDMETHODCALLTYPE *)(ULONG_PTR), ULONG_PTR)
{
    if (draw_dc == nullptr)
        return E_INVALIDARG;
    // Only the content, opaque and transparent aspects are drawn, and the rest return
    // DV_E_DVASPECT.
    if (aspect != DVASPECT_CONTENT && aspect != DVASPECT_OPAQUE && aspect != DVASPECT_TRANSPARENT)
        return DV_E_DVASPECT;
    RECT rc;
    // Null bounds are accepted only while the control is windowless and in-place active, and then
    // the site's placement in pos_ is used.
    if (bounds != nullptr) {
        rc = {bounds->left, bounds->top, bounds->right, bounds->bottom};
    } else if (inplace_active_ && windowless_) {
        rc = pos_; // a windowless control draws where its site put it
    } else {
        // Otherwise there is no rectangle to draw into.
        return E_INVALIDARG;
    }
    return OnDraw(draw_dc, rc);
}

STDMETHODIMP CNuboControl::GetColorSet(DWORD, LONG, void *, DVTARGETDEVICE *, HDC, LOGPALETTE **) { return E_NOTIMPL; }
STDMETHODIMP CNuboControl::Freeze(DWORD, LONG, void *, DWORD *) { return E_NOTIMPL; }
STDMETHODIMP CNuboControl::Unfreeze(DWORD) { return E_NOTIMPL; }

// This is a single sink that replaces the previous one, and a null sink clears it. The aspects and
// flags are stored only for GetAdvise, while SendViewChange always reports DVASPECT_CONTENT.
STDMETHODIMP CNuboControl::SetAdvise(DWORD aspects, DWORD flags, IAdviseSink *sink)
{
    assign(view_sink_, sink);
    view_aspects_ = aspects;
    view_flags_ = flags;
    return S_OK;
}

// Each out argument is optional, and the returned sink carries its own reference.
STDMETHODIMP CNuboControl::GetAdvise(DWORD *aspects, DWORD *flags, IAdviseSink **sink)
{
    if (aspects != nullptr)
        *aspects = view_aspects_;
    if (flags != nullptr)
        *flags = view_flags_;
    if (sink != nullptr) {
        *sink = view_sink_;
        if (view_sink_ != nullptr)
            view_sink_->AddRef();
    }
    return S_OK;
}

// The index and device are ignored, and the IOleObject overload reports extent_.
STDMETHODIMP CNuboControl::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE *, LPSIZEL size)
{
    return GetExtent(aspect, size);
}

STDMETHODIMP CNuboControl::GetRect(DWORD, LPRECTL) { return E_NOTIMPL; }

// Reports an opaque, solid background, on the basis that OnDraw fills the whole rectangle with
// Rectangle.
STDMETHODIMP CNuboControl::GetViewStatus(DWORD *status)
{
    if (status == nullptr)
        return E_POINTER;
    *status = VIEWSTATUS_SOLIDBKGND | VIEWSTATUS_OPAQUE;
    return S_OK;
}

// Anywhere in bounds counts as a hit, and the close hint is ignored. PtInRect excludes the right
// and bottom edges, so in bounds 0,0,100,100 the point (100,50) is outside.
STDMETHODIMP CNuboControl::QueryHitPoint(DWORD aspect, LPCRECT bounds, POINT loc, LONG, DWORD *hit)
{
    if (bounds == nullptr || hit == nullptr)
        return E_POINTER;
    if (aspect != DVASPECT_CONTENT)
        return E_FAIL;
    *hit = PtInRect(bounds, loc) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
    return S_OK;
}

// Any overlap counts as a hit. Rectangles that only touch have an empty intersection and are
// outside.
STDMETHODIMP CNuboControl::QueryHitRect(DWORD aspect, LPCRECT bounds, LPCRECT loc, LONG, DWORD *hit)
{
    if (bounds == nullptr || loc == nullptr || hit == nullptr)
        return E_POINTER;
    if (aspect != DVASPECT_CONTENT)
        return E_FAIL;
    RECT overlap;
    *hit = IntersectRect(&overlap, bounds, loc) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
    return S_OK;
}

STDMETHODIMP CNuboControl::GetNaturalExtent(DWORD aspect, LONG, DVTARGETDEVICE *, HDC, DVEXTENTINFO *info,
                                            LPSIZEL size)
{
    if (info == nullptr || size == nullptr)
        return E_POINTER;
    // Only the content aspect in DVEXTENT_CONTENT mode is answered, and any other extent mode
    // fails.
    if (aspect != DVASPECT_CONTENT || info->dwExtentMode != DVEXTENT_CONTENT)
        return E_FAIL;
    *size = natural_extent_;
    return S_OK;
}

// ---- in-place activation

LRESULT CALLBACK CNuboControl::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    // WM_NCCREATE carries the this pointer passed to CreateWindowExW. Storing it lets every later
    // message find the object, while messages sent before it see null and go to DefWindowProcW.
    if (msg == WM_NCCREATE) {
        auto *cs = reinterpret_cast<CREATESTRUCTW *>(lparam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto *self = reinterpret_cast<CNuboControl *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    LRESULT result = 0;
    if (self != nullptr && self->ProcessWindowMessage(hwnd, msg, wparam, lparam, &result, 0))
        return result;
    // WM_NCDESTROY is the window's last message. Clearing both links means the destructor and
    // InPlaceDeactivate won't destroy a window that is already gone.
    if (msg == WM_NCDESTROY && self != nullptr) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->hwnd_ = nullptr;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// Serves both paths: the windowed one with a real hwnd, and the windowless one with a null hwnd
// via OnWindowMessage. It returns TRUE with *result set when it handled the message, and any
// nonzero map_id is left unhandled.
BOOL CNuboControl::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT *result,
                                        DWORD map_id)
{
    if (map_id != 0)
        return FALSE;
    switch (msg) {
    // The whole client rectangle is drawn, and BeginPaint's clipping limits the output to the
    // invalid area.
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT rc;
        GetClientRect(hwnd, &rc);
        OnDraw(dc, rc);
        EndPaint(hwnd, &ps);
        *result = 0;
        return TRUE;
    }
    // A site that offers IOleControlSite is told about focus changes, and the message still goes
    // to the default procedure.
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
        IOleControlSite *site = nullptr;
        if (client_site_ != nullptr &&
            SUCCEEDED(client_site_->QueryInterface(IID_IOleControlSite, reinterpret_cast<void **>(&site)))) {
            site->OnFocus(msg == WM_SETFOCUS);
            site->Release();
        }
        *result = DefaultProc(hwnd, msg, wparam, lparam);
        return TRUE;
    }
    // A click makes the control UI-active. If it is already in-place active, InPlaceActivate
    // performs only the UI step.
    case WM_MOUSEACTIVATE:
        InPlaceActivate(OLEIVERB_UIACTIVATE);
        *result = DefaultProc(hwnd, msg, wparam, lparam);
        return TRUE;
    default:
        break;
    }
    // A reflected message goes to the default procedure as the original. For example, 0x204E
    // (WM_NOTIFY reflected) is passed on as 0x004E.
    if (is_reflected(msg)) {
        *result = DefaultProc(hwnd, msg - 0x2000, wparam, lparam);
        return TRUE;
    }
    // FALSE leaves the message to DefWindowProcW in WindowProc, or to the site in OnWindowMessage.
    return FALSE;
}

// The default procedure: the window's, or the site's when windowless.
LRESULT CNuboControl::DefaultProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    if (hwnd != nullptr)
        return DefWindowProcW(hwnd, msg, wparam, lparam);
    // Without a window the site's default handling is used, and the result stays 0 when there is
    // no windowless site.
    LRESULT result = 0;
    if (windowless_site_ != nullptr)
        windowless_site_->OnDefWindowMessage(msg, wparam, lparam, &result);
    return result;
}

// Without a client site this does nothing and returns S_OK. In-place activation happens once, and
// UI activation follows only for OLEIVERB_UIACTIVATE.
HRESULT CNuboControl::InPlaceActivate(LONG verb)
{
    if (client_site_ == nullptr)
        return S_OK;
    if (!inplace_active_) {
        windowless_ = false;
        // Windowless mode needs a site that offers IOleInPlaceSiteWindowless and answers
        // CanWindowlessActivate with exactly S_OK. Any other answer drops that interface, and the
        // control is windowed.
        if (SUCCEEDED(client_site_->QueryInterface(IID_IOleInPlaceSiteWindowless,
                                                   reinterpret_cast<void **>(&windowless_site_)))) {
            if (windowless_site_->CanWindowlessActivate() == S_OK)
                windowless_ = true;
            else
                release(windowless_site_);
        }
        // Both modes need IOleInPlaceSite, and a failure here undoes the windowless query.
        if (FAILED(client_site_->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void **>(&inplace_site_)))) {
            release(windowless_site_);
            return E_FAIL;
        }
        // Only S_OK allows activation, and S_FALSE is a refusal.
        if (inplace_site_->CanInPlaceActivate() != S_OK) {
            release(windowless_site_);
            release(inplace_site_);
            return E_FAIL;
        }
        HRESULT hr;
        if (windowless_) {
            BOOL no_redraw = FALSE;
            // A windowless site is told through the Ex call with ACTIVATE_WINDOWLESS. The returned
            // no-redraw flag is not used.
            hr = windowless_site_->OnInPlaceActivateEx(&no_redraw, ACTIVATE_WINDOWLESS);
        } else {
            hr = inplace_site_->OnInPlaceActivate();
        }
        if (FAILED(hr)) {
            release(windowless_site_);
            release(inplace_site_);
            return hr;
        }
        // From here on any early return leaves inplace_active_ true, so a later InPlaceDeactivate
        // still notifies the site.
        inplace_active_ = true;

        IOleInPlaceFrame *frame = nullptr;
        IOleInPlaceUIWindow *doc = nullptr;
        RECT clip;
        OLEINPLACEFRAMEINFO frame_info = {};
        frame_info.cb = sizeof frame_info;
        // On success pos_ holds the place given by the site, and the frame and document windows
        // are not kept. On failure pos_ keeps the value from DoVerb or SetObjectRects.
        if (SUCCEEDED(inplace_site_->GetWindowContext(&frame, &doc, &pos_, &clip, &frame_info))) {
            release(frame);
            release(doc);
        }
        if (!windowless_) {
            HWND parent = nullptr;
            if (FAILED(inplace_site_->GetWindow(&parent)) || parent == nullptr)
                return E_FAIL;
            WNDCLASSEXW wc = {};
            wc.cbSize = sizeof wc;
            // The class is registered by the first windowed activation in the process. Later ones
            // find it through GetClassInfoExW.
            if (!GetClassInfoExW(g_module.instance(), kWindowClass, &wc)) {
                wc = {};
                wc.cbSize = sizeof wc;
                wc.lpfnWndProc = WindowProc;
                wc.hInstance = g_module.instance();
                wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
                wc.lpszClassName = kWindowClass;
                // The flag records only this module's own registration. If registration fails,
                // CreateWindowExW below fails too.
                g_window_class = RegisterClassExW(&wc) != 0;
            }
            // this is the create parameter that WindowProc picks up on WM_NCCREATE. For pos_
            // 10,20,202,212 the window is 192x192 at (10,20).
            hwnd_ = CreateWindowExW(0, kWindowClass, nullptr, kWindowStyle, pos_.left, pos_.top,
                                    pos_.right - pos_.left, pos_.bottom - pos_.top, parent, nullptr,
                                    g_module.instance(), this);
            if (hwnd_ == nullptr)
                return HRESULT_FROM_WIN32(GetLastError());
        }
    }
    // UI activation happens once until UIDeactivate. inplace_site_ is set at this point, because
    // in-place activation succeeded or was already in effect.
    if (verb == OLEIVERB_UIACTIVATE && !ui_active_) {
        ui_active_ = true;
        inplace_site_->OnUIActivate();
        // A windowless control has no window to focus.
        if (hwnd_ != nullptr)
            SetFocus(hwnd_);
    }
    return S_OK;
}

STDMETHODIMP CNuboControl::GetWindow(HWND *hwnd)
{
    if (hwnd == nullptr)
        return E_POINTER;
    *hwnd = hwnd_;
    // A windowless or inactive control returns E_FAIL with *hwnd null.
    return hwnd_ != nullptr ? S_OK : E_FAIL;
}

STDMETHODIMP CNuboControl::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

// The order is: leave UI activity, destroy the window, notify the site in the mode it was
// activated in, then drop both site interfaces. client_site_ is kept.
STDMETHODIMP CNuboControl::InPlaceDeactivate()
{
    if (!inplace_active_)
        return S_OK;
    UIDeactivate();
    inplace_active_ = false;
    if (hwnd_ != nullptr)
        DestroyWindow(hwnd_);
    hwnd_ = nullptr;
    // The windowless site receives TRUE for its no-redraw flag.
    if (windowless_ && windowless_site_ != nullptr)
        windowless_site_->OnInPlaceDeactivateEx(TRUE);
    else if (inplace_site_ != nullptr)
        inplace_site_->OnInPlaceDeactivate();
    release(windowless_site_);
    release(inplace_site_);
    return S_OK;
}

STDMETHODIMP CNuboControl::UIDeactivate()
{
    if (!ui_active_)
        return S_OK;
    ui_active_ = false;
    if (inplace_site_ != nullptr)
        inplace_site_->OnUIDeactivate(FALSE);
    return S_OK;
}

// The clip rectangle is ignored. pos_ is kept for windowless Draw and moves the window when there
// is one.
STDMETHODIMP CNuboControl::SetObjectRects(LPCRECT pos, LPCRECT)
{
    if (pos == nullptr)
        return E_POINTER;
    pos_ = *pos;
    if (hwnd_ != nullptr)
        SetWindowPos(hwnd_, nullptr, pos->left, pos->top, pos->right - pos->left, pos->bottom - pos->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    return S_OK;
}

STDMETHODIMP CNuboControl::ReactivateAndUndo() { return E_NOTIMPL; }

STDMETHODIMP CNuboControl::OnWindowMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT *result)
{
    if (result == nullptr)
        return E_POINTER;
    *result = 0;
    // Painting of a windowless control comes through Draw; the rest is the site's.
    if (msg == WM_PAINT)
        return S_FALSE;
    // A null hwnd sends unhandled default processing to the site's OnDefWindowMessage. S_FALSE
    // tells the site the message was not handled.
    return ProcessWindowMessage(nullptr, msg, wparam, lparam, result, 0) ? S_OK : S_FALSE;
}

STDMETHODIMP CNuboControl::GetDropTarget(IDropTarget **) { return E_NOTIMPL; }

// ---- IOleInPlaceActiveObject

STDMETHODIMP CNuboControl::TranslateAccelerator(LPMSG) { return S_FALSE; }
// These frame and document notifications are accepted and need no action here.
STDMETHODIMP CNuboControl::OnFrameWindowActivate(BOOL) { return S_OK; }
STDMETHODIMP CNuboControl::OnDocWindowActivate(BOOL) { return S_OK; }
STDMETHODIMP CNuboControl::ResizeBorder(LPCRECT, IOleInPlaceUIWindow *, BOOL) { return S_OK; }
STDMETHODIMP CNuboControl::EnableModeless(BOOL) { return S_OK; }

// ---- IOleControl

STDMETHODIMP CNuboControl::GetControlInfo(CONTROLINFO *) { return E_NOTIMPL; }
STDMETHODIMP CNuboControl::OnMnemonic(MSG *) { return E_NOTIMPL; }
// Changes to ambient properties are accepted and ignored.
STDMETHODIMP CNuboControl::OnAmbientPropertyChange(DISPID) { return S_OK; }

// Freezes nest as a count, and an unbalanced unfreeze stops at 0. Freezing twice and unfreezing
// once leaves 1.
STDMETHODIMP CNuboControl::FreezeEvents(BOOL freeze)
{
    if (freeze)
        ++freeze_events_;
    else if (freeze_events_ > 0)
        --freeze_events_;
    return S_OK;
}

// ---- IOleObject

STDMETHODIMP CNuboControl::SetClientSite(IOleClientSite *site)
{
    // A null site releases the current one without deactivating the control.
    assign(client_site_, site);
    return S_OK;
}

STDMETHODIMP CNuboControl::GetClientSite(IOleClientSite **site)
{
    if (site == nullptr)
        return E_POINTER;
    *site = client_site_;
    // The returned site carries its own reference, and a null site gives S_OK with null.
    if (client_site_ != nullptr)
        client_site_->AddRef();
    return S_OK;
}

STDMETHODIMP CNuboControl::SetHostNames(LPCOLESTR, LPCOLESTR) { return S_OK; }

// The save option is ignored, and the advise holders and client site stay.
STDMETHODIMP CNuboControl::Close(DWORD)
{
    InPlaceDeactivate();
    release(view_sink_);
    return S_OK;
}

STDMETHODIMP CNuboControl::SetMoniker(DWORD, IMoniker *) { return E_NOTIMPL; }
STDMETHODIMP CNuboControl::GetMoniker(DWORD, DWORD, IMoniker **) { return E_NOTIMPL; }
STDMETHODIMP CNuboControl::InitFromData(IDataObject *, BOOL, DWORD) { return E_NOTIMPL; }
STDMETHODIMP CNuboControl::GetClipboardData(DWORD, IDataObject **) { return E_NOTIMPL; }

STDMETHODIMP CNuboControl::DoVerb(LONG verb, LPMSG, IOleClientSite *site, LONG, HWND, LPCRECT pos)
{
    // The site passed in is adopted only when none is set yet.
    if (site != nullptr && client_site_ == nullptr)
        SetClientSite(site);
    // GetWindowContext may still replace this position during activation.
    if (pos != nullptr)
        pos_ = *pos;
    switch (verb) {
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_INPLACEACTIVATE:
    case OLEIVERB_UIACTIVATE:
        // Only OLEIVERB_UIACTIVATE reaches the UI step. The other three verbs stop after in-place
        // activation.
        return InPlaceActivate(verb);
    // Hiding leaves the control in-place active, and only its window is hidden.
    case OLEIVERB_HIDE:
        UIDeactivate();
        if (hwnd_ != nullptr)
            ShowWindow(hwnd_, SW_HIDE);
        return S_OK;
    case OLEIVERB_DISCARDUNDOSTATE:
        return S_OK;
    case OLEIVERB_OPEN:
    case OLEIVERB_PROPERTIES:
        return E_NOTIMPL;
    default:
        // An unknown positive verb such as 3 gives OLEOBJ_S_INVALIDVERB, and an unknown negative
        // one gives E_NOTIMPL.
        return verb > 0 ? OLEOBJ_S_INVALIDVERB : E_NOTIMPL;
    }
}

// Verbs, user type and misc status are read from the registry entries for CLSID_NuboControl.
STDMETHODIMP CNuboControl::EnumVerbs(IEnumOLEVERB **verbs) { return OleRegEnumVerbs(CLSID_NuboControl, verbs); }
STDMETHODIMP CNuboControl::Update() { return S_OK; }
STDMETHODIMP CNuboControl::IsUpToDate() { return S_OK; }

STDMETHODIMP CNuboControl::GetUserClassID(CLSID *clsid)
{
    if (clsid == nullptr)
        return E_POINTER;
    *clsid = CLSID_NuboControl;
    return S_OK;
}

STDMETHODIMP CNuboControl::GetUserType(DWORD form, LPOLESTR *type)
{
    return OleRegGetUserType(CLSID_NuboControl, form, type);
}

STDMETHODIMP CNuboControl::SetExtent(DWORD aspect, SIZEL *size)
{
    if (size == nullptr)
        return E_POINTER;
    // The extent is in HIMETRIC and is kept for the content aspect only.
    if (aspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    extent_ = *size;
    // A new size makes the host redraw through SendViewChange.
    SendViewChange();
    return S_OK;
}

STDMETHODIMP CNuboControl::GetExtent(DWORD aspect, SIZEL *size)
{
    if (size == nullptr)
        return E_POINTER;
    if (aspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    *size = extent_;
    return S_OK;
}

STDMETHODIMP CNuboControl::Advise(IAdviseSink *sink, DWORD *cookie)
{
    // The holder is created on the first Advise, and it keeps the sinks and cookies.
    if (ole_advise_ == nullptr) {
        HRESULT hr = CreateOleAdviseHolder(&ole_advise_);
        if (FAILED(hr))
            return hr;
    }
    return ole_advise_->Advise(sink, cookie);
}

STDMETHODIMP CNuboControl::Unadvise(DWORD cookie)
{
    return ole_advise_ != nullptr ? ole_advise_->Unadvise(cookie) : OLE_E_NOCONNECTION;
}

STDMETHODIMP CNuboControl::EnumAdvise(IEnumSTATDATA **out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    // With no holder yet, S_OK is returned with a null enumerator.
    return ole_advise_ != nullptr ? ole_advise_->EnumAdvise(out) : S_OK;
}

STDMETHODIMP CNuboControl::GetMiscStatus(DWORD aspect, DWORD *status)
{
    return OleRegGetMiscStatus(CLSID_NuboControl, aspect, status);
}

STDMETHODIMP CNuboControl::SetColorScheme(LOGPALETTE *) { return E_NOTIMPL; }

HRESULT CNuboControl::SendViewChange()
{
    // An index of -1 means the whole content changed.
    if (view_sink_ != nullptr)
        view_sink_->OnViewChange(DVASPECT_CONTENT, -1);
    // The control's own window is repainted, or a windowless site is asked to repaint the
    // control's whole area.
    if (hwnd_ != nullptr)
        InvalidateRect(hwnd_, nullptr, TRUE);
    else if (windowless_ && windowless_site_ != nullptr)
        windowless_site_->InvalidateRect(nullptr, TRUE);
    return S_OK;
}

// ---- ISupportErrorInfo

STDMETHODIMP CNuboControl::InterfaceSupportsErrorInfo(REFIID iid)
{
    // Only INuboControl claims rich error information.
    return iid == IID_INuboControl ? S_OK : S_FALSE;
}

// ---- IConnectionPointContainer

STDMETHODIMP CNuboControl::EnumConnectionPoints(IEnumConnectionPoints **out)
{
    return make_connection_point_enum(&events_, out);
}

STDMETHODIMP CNuboControl::FindConnectionPoint(REFIID iid, IConnectionPoint **out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    // The events dispinterface is the only connection point.
    if (iid != DIID__INuboControlEvents)
        return CONNECT_E_NOCONNECTION;
    *out = &events_;
    events_.AddRef();
    return S_OK;
}

// ---- IQuickActivate

STDMETHODIMP CNuboControl::QuickActivate(QACONTAINER *container, QACONTROL *control)
{
    if (container == nullptr || control == nullptr)
        return E_POINTER;
    // A cbSize smaller than the current structures is rejected.
    if (container->cbSize < sizeof(QACONTAINER) || control->cbSize < sizeof(QACONTROL))
        return E_INVALIDARG;
    // The client site is set before anything else, as OLEMISC_SETCLIENTSITEFIRST promises the
    // host.
    HRESULT hr = SetClientSite(container->pClientSite);
    if (FAILED(hr))
        return hr;
    if (container->pAdviseSink != nullptr)
        SetAdvise(DVASPECT_CONTENT, 0, container->pAdviseSink);
    control->dwEventCookie = 0;
    // The event cookie stays 0 when no sink is offered.
    if (container->pUnkEventSink != nullptr)
        events_.Advise(container->pUnkEventSink, &control->dwEventCookie);
    control->dwPropNotifyCookie = 0;
    // The misc status is read back from the registry.
    GetMiscStatus(DVASPECT_CONTENT, &control->dwMiscStatus);
    GetViewStatus(&control->dwViewStatus);
    control->dwPointerActivationPolicy = 0;
    return S_OK;
}

STDMETHODIMP CNuboControl::SetContentExtent(LPSIZEL size) { return SetExtent(DVASPECT_CONTENT, size); }
STDMETHODIMP CNuboControl::GetContentExtent(LPSIZEL size) { return GetExtent(DVASPECT_CONTENT, size); }

// ---- IDataObject: the drawing as a metafile picture

STDMETHODIMP CNuboControl::GetData(FORMATETC *format, STGMEDIUM *medium)
{
    if (format == nullptr || medium == nullptr)
        return E_POINTER;
    // Anything QueryGetData does not accept with S_OK is refused with its code.
    HRESULT hr = QueryGetData(format);
    if (hr != S_OK)
        return hr;
    SIZE px;
    // For example, the default extent of 5080 becomes 192x192 pixels at 96 DPI.
    himetric_to_pixels(extent_, &px);
    // A null name makes the metafile a memory metafile.
    HDC mf = CreateMetaFileW(nullptr);
    if (mf == nullptr)
        return E_OUTOFMEMORY;
    SetWindowOrgEx(mf, 0, 0, nullptr);
    // The window extent in pixels lets MM_ANISOTROPIC playback stretch the drawing to whatever
    // rectangle the host chooses.
    SetWindowExtEx(mf, px.cx, px.cy, nullptr);
    RECT rc = {0, 0, px.cx, px.cy};
    OnDraw(mf, rc);
    HMETAFILE meta = CloseMetaFile(mf);
    // If the handle cannot be allocated, the metafile is deleted so nothing leaks.
    HGLOBAL mem = meta != nullptr ? GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, sizeof(METAFILEPICT)) : nullptr;
    if (mem == nullptr) {
        if (meta != nullptr)
            DeleteMetaFile(meta);
        return E_OUTOFMEMORY;
    }
    auto *pict = static_cast<METAFILEPICT *>(GlobalLock(mem));
    pict->mm = MM_ANISOTROPIC;
    // xExt and yExt give the suggested size in HIMETRIC.
    pict->xExt = extent_.cx;
    pict->yExt = extent_.cy;
    pict->hMF = meta;
    GlobalUnlock(mem);
    medium->tymed = TYMED_MFPICT;
    medium->hMetaFilePict = mem;
    // A null pUnkForRelease hands both the handle and the metafile to the caller, who frees them
    // with ReleaseStgMedium.
    medium->pUnkForRelease = nullptr;
    return S_OK;
}

STDMETHODIMP CNuboControl::GetDataHere(FORMATETC *, STGMEDIUM *) { return E_NOTIMPL; }

STDMETHODIMP CNuboControl::QueryGetData(FORMATETC *format)
{
    if (format == nullptr)
        return E_POINTER;
    if (format->cfFormat != CF_METAFILEPICT || format->dwAspect != DVASPECT_CONTENT)
        return DV_E_FORMATETC;
    // tymed is a bitmask of the media the caller accepts, so it only has to include TYMED_MFPICT.
    return (format->tymed & TYMED_MFPICT) != 0 ? S_OK : DV_E_TYMED;
}

STDMETHODIMP CNuboControl::GetCanonicalFormatEtc(FORMATETC *, FORMATETC *) { return E_NOTIMPL; }
STDMETHODIMP CNuboControl::SetData(FORMATETC *, STGMEDIUM *, BOOL) { return E_NOTIMPL; }
STDMETHODIMP CNuboControl::EnumFormatEtc(DWORD, IEnumFORMATETC **) { return E_NOTIMPL; }

STDMETHODIMP CNuboControl::DAdvise(FORMATETC *format, DWORD flags, IAdviseSink *sink, DWORD *cookie)
{
    if (data_advise_ == nullptr) {
        HRESULT hr = CreateDataAdviseHolder(&data_advise_);
        if (FAILED(hr))
            return hr;
    }
    // This object is passed as the data object, so the holder can fetch data from it when a sink
    // is to be sent data.
    return data_advise_->Advise(static_cast<IDataObject *>(this), format, flags, sink, cookie);
}

STDMETHODIMP CNuboControl::DUnadvise(DWORD cookie)
{
    return data_advise_ != nullptr ? data_advise_->Unadvise(cookie) : OLE_E_NOCONNECTION;
}

STDMETHODIMP CNuboControl::EnumDAdvise(IEnumSTATDATA **out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    return data_advise_ != nullptr ? data_advise_->EnumAdvise(out) : S_OK;
}

// ---- IProvideClassInfo2

STDMETHODIMP CNuboControl::GetClassInfo(ITypeInfo **out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    // Returns the type info of the coclass, not of the interface.
    return type_info(CLSID_NuboControl, out);
}

STDMETHODIMP CNuboControl::GetGUID(DWORD kind, GUID *guid)
{
    if (guid == nullptr)
        return E_POINTER;
    // GUIDKIND_DEFAULT_SOURCE_DISP_IID is the only kind answered, and any other kind gives
    // GUID_NULL with E_INVALIDARG.
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
        *guid = GUID_NULL;
        return E_INVALIDARG;
    }
    *guid = DIID__INuboControlEvents;
    return S_OK;
}

// ---- IObjectSafety: safe for scripting, not for initialisation

STDMETHODIMP CNuboControl::GetInterfaceSafetyOptions(REFIID iid, DWORD *supported, DWORD *enabled)
{
    if (supported == nullptr || enabled == nullptr)
        return E_POINTER;
    IUnknown *p = nullptr;
    // The QueryInterface checks that the interface exists at all, going through outer_ when
    // aggregated, and its reference is dropped at once.
    if (FAILED(QueryInterface(iid, reinterpret_cast<void **>(&p)))) {
        *supported = 0;
        *enabled = 0;
        return E_NOINTERFACE;
    }
    p->Release();
    *supported = INTERFACESAFE_FOR_UNTRUSTED_CALLER;
    *enabled = safety_enabled_;
    return S_OK;
}

STDMETHODIMP CNuboControl::SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled)
{
    IUnknown *p = nullptr;
    if (FAILED(QueryInterface(iid, reinterpret_cast<void **>(&p))))
        return E_NOINTERFACE;
    p->Release();
    // A mask that asks for any other option, such as safety for untrusted data, gives E_FAIL.
    if ((mask & ~static_cast<DWORD>(INTERFACESAFE_FOR_UNTRUSTED_CALLER)) != 0)
        return E_FAIL;
    // Only the bits in mask change. With 0 stored, mask 1 and enabled 1 give 1, and mask 1 with
    // enabled 0 then gives 0 again.
    safety_enabled_ = (safety_enabled_ & ~mask) | (enabled & mask);
    return S_OK;
}

} // namespace nuboctl
