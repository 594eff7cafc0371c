// The scripting members of INuboControl. Their logic comes with the scripting
// interface; until then they answer E_NOTIMPL, and errCode reads m_errCode.
#include "control.h"

namespace nuboctl {

STDMETHODIMP CNuboControl::set_logfile(BSTR) { return E_NOTIMPL; }
STDMETHODIMP CNuboControl::get_version(BSTR *) { return E_NOTIMPL; }
STDMETHODIMP CNuboControl::get_strerror(LONG, BSTR *) { return E_NOTIMPL; }
STDMETHODIMP CNuboControl::base64_encode(BSTR, BSTR *) { return E_NOTIMPL; }
STDMETHODIMP CNuboControl::base64_decode(BSTR, BSTR *) { return E_NOTIMPL; }
STDMETHODIMP CNuboControl::ke_new(LONGLONG *) { return E_NOTIMPL; }
STDMETHODIMP CNuboControl::ke_free(ULONGLONG, LONG *) { return E_NOTIMPL; }
STDMETHODIMP CNuboControl::ke_set_public_key(LONGLONG, BSTR, BSTR, BSTR, LONG *) { return E_NOTIMPL; }
STDMETHODIMP CNuboControl::ke_set_certificate(LONGLONG, BSTR, BSTR, BSTR, LONG *) { return E_NOTIMPL; }
STDMETHODIMP CNuboControl::ke_set_root_certificate(LONGLONG, BSTR, LONG *) { return E_NOTIMPL; }
STDMETHODIMP CNuboControl::ke_client_hello(LONGLONG, BSTR *) { return E_NOTIMPL; }
STDMETHODIMP CNuboControl::ke_client_key_exchange(LONGLONG, BSTR, BSTR, BSTR, BSTR, BSTR *) { return E_NOTIMPL; }
STDMETHODIMP CNuboControl::ke_encrypt(LONGLONG, BSTR, BSTR *) { return E_NOTIMPL; }
STDMETHODIMP CNuboControl::ke_decrypt(LONGLONG, BSTR, BSTR *) { return E_NOTIMPL; }
STDMETHODIMP CNuboControl::ke_hmac(LONGLONG, BSTR, BSTR *) { return E_NOTIMPL; }
STDMETHODIMP CNuboControl::ke_cmac(LONGLONG, BSTR, BSTR *) { return E_NOTIMPL; }

STDMETHODIMP CNuboControl::get_errCode(LONG *pVal)
{
    if (pVal == nullptr)
        return E_POINTER;
    *pVal = m_errCode;
    return S_OK;
}

} // namespace nuboctl
