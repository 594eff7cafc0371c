// CNuboControl: the ActiveX control that a page drives through INuboControl.
#ifndef NUBOCTL_CONTROL_H
#define NUBOCTL_CONTROL_H

#include <windows.h>
#include <ocidl.h>
#include <objsafe.h>
#include <olectl.h>

#include <vector>

#include "NuboCtl/members/members.h"
#include "NuboCtl_h.h"
#include "connection_point.h"

namespace nuboctl {

// What the control takes of the framework's control state.
constexpr DWORD kMiscStatus = OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT |
                              OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST; // 0x20191
// A child of the site's window that is visible on creation. The clipping flags keep its painting
// off neighbouring and child windows.
constexpr DWORD kWindowStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN; // 0x56000000
// This is the default for extent_ and natural_extent_, which comes to 192 pixels at 96 DPI.
constexpr LONG kExtentHimetric = 5080; // two inches

// What the control keeps per process: the loaded type library and the window
// class. Released when the DLL goes, so that a reloaded DLL never meets a
// window class whose procedure lay in the unloaded image.
void release_process_state(HINSTANCE instance);

// Every base inherits the three delegating IUnknown methods below, so each interface pointer
// handed out shares one count and one QueryInterface.
class CNuboControl final : public INuboControl,
                           public IViewObjectEx,
                           public IOleInPlaceObjectWindowless,
                           public IOleInPlaceActiveObject,
                           public IOleControl,
                           public IOleObject,
                           public ISupportErrorInfo,
                           public IConnectionPointContainer,
                           public IQuickActivate,
                           public IDataObject,
                           public IProvideClassInfo2,
                           public IObjectSafety {
public:
    // A plain instance when outer is null, else a part of the outer object.
    static HRESULT Create(IUnknown *outer, REFIID iid, void **out);

    // Registration script 107 with the misc status as "OLEMISC".
    static HRESULT UpdateRegistry(bool do_register);

    // IUnknown (delegating to the outer object when aggregated)
    STDMETHODIMP QueryInterface(REFIID iid, void **out) override { return outer_->QueryInterface(iid, out); }
    // Without aggregation outer_ is inner_, so these calls reach Inner's count. With aggregation
    // they reach the outer object's count.
    STDMETHODIMP_(ULONG) AddRef() override { return outer_->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return outer_->Release(); }

    // IDispatch, served from the registered type library
    STDMETHODIMP GetTypeInfoCount(UINT *count) override;
    // Index 0 is the only valid index.
    STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo **out) override;
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR *names, UINT count, LCID lcid, DISPID *ids) override;
    // iid must be IID_NULL.
    STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS *params, VARIANT *result,
                        EXCEPINFO *excep, UINT *arg_err) override;

    // INuboControl
    STDMETHODIMP set_logfile(BSTR log_file) override;
    STDMETHODIMP get_version(BSTR *ver) override;
    STDMETHODIMP get_strerror(LONG err, BSTR *msg) override;
    STDMETHODIMP base64_encode(BSTR data, BSTR *out) override;
    STDMETHODIMP base64_decode(BSTR str, BSTR *data) override;
    STDMETHODIMP ke_new(LONGLONG *ctx) override;
    STDMETHODIMP ke_free(ULONGLONG ctx, LONG *ret) override;
    STDMETHODIMP ke_set_public_key(LONGLONG ctx, BSTR sig_key, BSTR enc_key, BSTR key_pass, LONG *ret) override;
    STDMETHODIMP ke_set_certificate(LONGLONG ctx, BSTR sig_cert, BSTR enc_cert, BSTR key_pass, LONG *ret) override;
    STDMETHODIMP ke_set_root_certificate(LONGLONG ctx, BSTR ca_cert, LONG *ret) override;
    STDMETHODIMP ke_client_hello(LONGLONG ctx, BSTR *clnt_rand) override;
    STDMETHODIMP ke_client_key_exchange(LONGLONG ctx, BSTR srvr_rand, BSTR srvr_sig_cert, BSTR srvr_enc_cert,
                                        BSTR srvr_sign, BSTR *pre_master_key) override;
    STDMETHODIMP ke_encrypt(LONGLONG ctx, BSTR data, BSTR *cipher) override;
    STDMETHODIMP ke_decrypt(LONGLONG ctx, BSTR cipher, BSTR *data) override;
    STDMETHODIMP ke_hmac(LONGLONG ctx, BSTR data, BSTR *hmac) override;
    STDMETHODIMP ke_cmac(LONGLONG ctx, BSTR data, BSTR *cmac) override;
    STDMETHODIMP get_errCode(LONG *pVal) override;

    // IViewObject, IViewObject2, IViewObjectEx
    STDMETHODIMP Draw(DWORD aspect, LONG index, void *aspect_info, DVTARGETDEVICE *device, HDC target_dc,
                      HDC draw_dc, LPCRECTL bounds, LPCRECTL wbounds, BOOL(STDMETHODCALLTYPE *cont)(ULONG_PTR),
                      ULONG_PTR cont_arg) override;
    STDMETHODIMP GetColorSet(DWORD aspect, LONG index, void *aspect_info, DVTARGETDEVICE *device, HDC target_dc,
                             LOGPALETTE **colors) override;
    STDMETHODIMP Freeze(DWORD aspect, LONG index, void *aspect_info, DWORD *freeze) override;
    STDMETHODIMP Unfreeze(DWORD freeze) override;
    STDMETHODIMP SetAdvise(DWORD aspects, DWORD flags, IAdviseSink *sink) override;
    STDMETHODIMP GetAdvise(DWORD *aspects, DWORD *flags, IAdviseSink **sink) override;
    // The view-object overload, which forwards to the IOleObject one, and both report extent_.
    STDMETHODIMP GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE *device, LPSIZEL size) override;
    STDMETHODIMP GetRect(DWORD aspect, LPRECTL rect) override;
    STDMETHODIMP GetViewStatus(DWORD *status) override;
    STDMETHODIMP QueryHitPoint(DWORD aspect, LPCRECT bounds, POINT loc, LONG close_hint, DWORD *hit) override;
    STDMETHODIMP QueryHitRect(DWORD aspect, LPCRECT bounds, LPCRECT loc, LONG close_hint, DWORD *hit) override;
    STDMETHODIMP GetNaturalExtent(DWORD aspect, LONG index, DVTARGETDEVICE *device, HDC target_dc,
                                  DVEXTENTINFO *info, LPSIZEL size) override;

    // IOleWindow, IOleInPlaceObject, IOleInPlaceObjectWindowless
    STDMETHODIMP GetWindow(HWND *hwnd) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL enter) override;
    STDMETHODIMP InPlaceDeactivate() override;
    STDMETHODIMP UIDeactivate() override;
    STDMETHODIMP SetObjectRects(LPCRECT pos, LPCRECT clip) override;
    STDMETHODIMP ReactivateAndUndo() override;
    // The windowless message path, with WM_PAINT left to Draw.
    STDMETHODIMP OnWindowMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT *result) override;
    STDMETHODIMP GetDropTarget(IDropTarget **target) override;

    // IOleInPlaceActiveObject
    STDMETHODIMP TranslateAccelerator(LPMSG msg) override;
    STDMETHODIMP OnFrameWindowActivate(BOOL activate) override;
    STDMETHODIMP OnDocWindowActivate(BOOL activate) override;
    STDMETHODIMP ResizeBorder(LPCRECT border, IOleInPlaceUIWindow *window, BOOL frame) override;
    STDMETHODIMP EnableModeless(BOOL enable) override;

    // IOleControl
    STDMETHODIMP GetControlInfo(CONTROLINFO *info) override;
    STDMETHODIMP OnMnemonic(MSG *msg) override;
    STDMETHODIMP OnAmbientPropertyChange(DISPID id) override;
    STDMETHODIMP FreezeEvents(BOOL freeze) override;

    // IOleObject
    STDMETHODIMP SetClientSite(IOleClientSite *site) override;
    STDMETHODIMP GetClientSite(IOleClientSite **site) override;
    STDMETHODIMP SetHostNames(LPCOLESTR app, LPCOLESTR obj) override;
    STDMETHODIMP Close(DWORD save) override;
    STDMETHODIMP SetMoniker(DWORD which, IMoniker *mk) override;
    STDMETHODIMP GetMoniker(DWORD assign, DWORD which, IMoniker **mk) override;
    STDMETHODIMP InitFromData(IDataObject *data, BOOL creation, DWORD reserved) override;
    STDMETHODIMP GetClipboardData(DWORD reserved, IDataObject **data) override;
    STDMETHODIMP DoVerb(LONG verb, LPMSG msg, IOleClientSite *site, LONG index, HWND parent, LPCRECT pos) override;
    STDMETHODIMP EnumVerbs(IEnumOLEVERB **verbs) override;
    STDMETHODIMP Update() override;
    STDMETHODIMP IsUpToDate() override;
    STDMETHODIMP GetUserClassID(CLSID *clsid) override;
    STDMETHODIMP GetUserType(DWORD form, LPOLESTR *type) override;
    // The size is in HIMETRIC.
    STDMETHODIMP SetExtent(DWORD aspect, SIZEL *size) override;
    STDMETHODIMP GetExtent(DWORD aspect, SIZEL *size) override;
    STDMETHODIMP Advise(IAdviseSink *sink, DWORD *cookie) override;
    STDMETHODIMP Unadvise(DWORD cookie) override;
    STDMETHODIMP EnumAdvise(IEnumSTATDATA **out) override;
    STDMETHODIMP GetMiscStatus(DWORD aspect, DWORD *status) override;
    STDMETHODIMP SetColorScheme(LOGPALETTE *pal) override;

    // ISupportErrorInfo
    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID iid) override;

    // IConnectionPointContainer
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints **out) override;
    // Only DIID__INuboControlEvents has a connection point.
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint **out) override;

    // IQuickActivate
    STDMETHODIMP QuickActivate(QACONTAINER *container, QACONTROL *control) override;
    STDMETHODIMP SetContentExtent(LPSIZEL size) override;
    STDMETHODIMP GetContentExtent(LPSIZEL size) override;

    // IDataObject
    STDMETHODIMP GetData(FORMATETC *format, STGMEDIUM *medium) override;
    STDMETHODIMP GetDataHere(FORMATETC *format, STGMEDIUM *medium) override;
    STDMETHODIMP QueryGetData(FORMATETC *format) override;
    STDMETHODIMP GetCanonicalFormatEtc(FORMATETC *in, FORMATETC *out) override;
    STDMETHODIMP SetData(FORMATETC *format, STGMEDIUM *medium, BOOL release) override;
    STDMETHODIMP EnumFormatEtc(DWORD direction, IEnumFORMATETC **out) override;
    STDMETHODIMP DAdvise(FORMATETC *format, DWORD flags, IAdviseSink *sink, DWORD *cookie) override;
    STDMETHODIMP DUnadvise(DWORD cookie) override;
    STDMETHODIMP EnumDAdvise(IEnumSTATDATA **out) override;

    // IProvideClassInfo, IProvideClassInfo2
    STDMETHODIMP GetClassInfo(ITypeInfo **out) override;
    STDMETHODIMP GetGUID(DWORD kind, GUID *guid) override;

    // IObjectSafety
    STDMETHODIMP GetInterfaceSafetyOptions(REFIID iid, DWORD *supported, DWORD *enabled) override;
    STDMETHODIMP SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) override;

    // The placeholder drawing: a frame and the class name at the centre.
    HRESULT OnDraw(HDC dc, const RECT &bounds);

    // Returned without AddRef.
    IUnknown *controlling_unknown() { return outer_; }

private:
    // The identity of the object itself: reference count and interface map.
    class Inner final : public IUnknown {
    public:
        // The back-pointer holds no reference, since the Inner lives inside the object.
        explicit Inner(CNuboControl *self) : self_(self) {}
        STDMETHODIMP QueryInterface(REFIID iid, void **out) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;

    private:
        CNuboControl *self_;
        // Create raises this to 1 before the first QueryInterface.
        LONG refs_ = 0;
    };

    // Private, so objects come only from Create's heap allocation, which Inner::Release later
    // deletes.
    explicit CNuboControl(IUnknown *outer);
    // Private, because only Inner::Release may delete the object.
    ~CNuboControl();

    // A static function as Win32 requires. It finds the object through GWLP_USERDATA.
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
    // map_id must be 0 for the message to be handled.
    BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT *result, DWORD map_id);
    LRESULT DefaultProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
    // Takes an OLEIVERB value, and only OLEIVERB_UIACTIVATE goes past in-place activation.
    HRESULT InPlaceActivate(LONG verb);
    HRESULT SendViewChange();

    Inner inner_;
    // Either the aggregating object or &inner_, never null. It is held without a reference.
    IUnknown *outer_;

    // The member logic; its err_code() is the control's m_errCode.
    control_members members_;

    // Set by SetClientSite, DoVerb or QuickActivate, kept across deactivation, and released in the
    // destructor.
    IOleClientSite *client_site_ = nullptr;
    // Held only while in-place active: taken in InPlaceActivate and dropped by InPlaceDeactivate.
    IOleInPlaceSite *inplace_site_ = nullptr;
    // Held only while windowless_ is set during in-place activity.
    IOleInPlaceSiteWindowless *windowless_site_ = nullptr;
    // Created on first use by Advise.
    IOleAdviseHolder *ole_advise_ = nullptr;
    // Created on first use by DAdvise.
    IDataAdviseHolder *data_advise_ = nullptr;
    // Set by SetAdvise or QuickActivate, and dropped by Close.
    IAdviseSink *view_sink_ = nullptr;
    DWORD view_aspects_ = 0;
    DWORD view_flags_ = 0;
    // Set once the site has accepted in-place activation.
    bool inplace_active_ = false;
    // Set only after in-place activation has succeeded, and cleared by UIDeactivate.
    bool ui_active_ = false;
    // Chosen afresh on each activation from the site's answer.
    bool windowless_ = false;
    // Null while windowless or inactive. WindowProc clears it on WM_NCDESTROY.
    HWND hwnd_ = nullptr;
    // The place given by the site, from DoVerb, GetWindowContext or SetObjectRects.
    RECT pos_ = {0, 0, 0, 0};
    // In HIMETRIC, and changed only by SetExtent or SetContentExtent.
    SIZEL extent_ = {kExtentHimetric, kExtentHimetric};
    // Returned by GetNaturalExtent. SetExtent leaves it as it is.
    SIZEL natural_extent_ = {kExtentHimetric, kExtentHimetric};
    LONG freeze_events_ = 0;
    // One set of bits for all interfaces, written by SetInterfaceSafetyOptions.
    DWORD safety_enabled_ = 0;
    // Constructed with the INuboControl base as its owner and destroyed with the control.
    EventConnectionPoint events_;
};

} // namespace nuboctl

#endif
