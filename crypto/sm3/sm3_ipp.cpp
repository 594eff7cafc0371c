// EVP_MD_meth_* is the record interface the extensions are built on.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "crypto/sm3/sm3_ipp.h"

#include <cstdlib>

#include <openssl/crypto.h>
#include <openssl/objects.h>

#include "crypto/sm_err.h"
#include "ippcp/ippcp_sm3.h"

namespace {

IppsSM3State *as_state(void *p)
{
    return static_cast<IppsSM3State *>(p);
}

// Context data: an unused area the size of the crypto library's own SM3
// state, then the kit's state with room to spare for its alignment.
constexpr int kUnusedArea = 108;
constexpr int kKitArea = 1032;
constexpr int kCtxSize = kUnusedArea + kKitArea;

void *kit_area(EVP_MD_CTX *ctx)
{
    return static_cast<unsigned char *>(EVP_MD_CTX_md_data(ctx)) + kUnusedArea;
}

int sm3_md_init(EVP_MD_CTX *ctx)
{
    return ipp_sm3_init(kit_area(ctx));
}

// The kit takes an int length: long inputs go in slices below 2^31 bytes.
int sm3_md_update(EVP_MD_CTX *ctx, const void *data, size_t count)
{
    constexpr size_t kSlice = size_t{1} << 30;
    const auto *p = static_cast<const unsigned char *>(data);
    do {
        size_t n = count < kSlice ? count : kSlice;
        if (!ipp_sm3_update(kit_area(ctx), p, static_cast<int>(n)))
            return 0;
        p += n;
        count -= n;
    } while (count > 0);
    return 1;
}

int sm3_md_final(EVP_MD_CTX *ctx, unsigned char *md)
{
    return ipp_sm3_final(kit_area(ctx), md);
}

EVP_MD *make_sm3_md()
{
    EVP_MD *md = EVP_MD_meth_new(NID_sm3, NID_SM2_with_SM3);
    if (md == nullptr)
        return nullptr;
    if (EVP_MD_meth_set_result_size(md, IPP_SM3_DIGEST_BYTES) != 1 ||
        EVP_MD_meth_set_input_blocksize(md, 64) != 1 ||
        EVP_MD_meth_set_flags(md, EVP_MD_FLAG_DIGALGID_ABSENT) != 1 ||
        EVP_MD_meth_set_init(md, sm3_md_init) != 1 || EVP_MD_meth_set_update(md, sm3_md_update) != 1 ||
        EVP_MD_meth_set_final(md, sm3_md_final) != 1 || EVP_MD_meth_set_app_datasize(md, kCtxSize) != 1) {
        EVP_MD_meth_free(md);
        return nullptr;
    }
    return md;
}

} // namespace

extern "C" {

void *ipp_sm3_new(void)
{
    int size = 0;
    IppStatus sts = ippsSM3GetSize(&size);
    if (sts != ippStsNoErr) {
        SM_PRINT_STATUS("ipp_sm3_new", sts);
        return nullptr;
    }
    void *state = std::malloc(static_cast<size_t>(size));
    if (state == nullptr) {
        SM_PRINT_ERRNO("ipp_sm3_new");
        return nullptr;
    }
    return state;
}

int ipp_sm3_init(void *state)
{
    IppStatus sts = ippsSM3Init(as_state(state));
    if (sts != ippStsNoErr) {
        SM_PRINT_STATUS("ipp_sm3_init", sts);
        return 0;
    }
    return 1;
}

int ipp_sm3_update(void *state, const unsigned char *data, int len)
{
    IppStatus sts = ippsSM3Update(data, len, as_state(state));
    if (sts != ippStsNoErr) {
        SM_PRINT_STATUS("ipp_sm3_update", sts);
        return 0;
    }
    return 1;
}

int ipp_sm3_final(void *state, unsigned char *digest)
{
    IppStatus sts = ippsSM3Final(digest, as_state(state));
    if (sts != ippStsNoErr) {
        SM_PRINT_STATUS("ipp_sm3_final", sts);
        return 0;
    }
    return 1;
}

// The state may hold message bytes: wipe it before it goes back to the heap.
void ipp_sm3_free(void *state)
{
    if (state == nullptr)
        return;
    int size = 0;
    if (ippsSM3GetSize(&size) == ippStsNoErr)
        OPENSSL_cleanse(state, static_cast<size_t>(size));
    std::free(state);
}

const EVP_MD *sm3_ipp_md(void)
{
    static const EVP_MD *const md = make_sm3_md();
    return md;
}

} // extern "C"
