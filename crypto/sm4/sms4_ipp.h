/* SM4-CBC on the IPP kit. len: a positive multiple of 16; in and out may be
 * the same buffer; the IV is only read. Results: 1 success, 0 failure. */
#ifndef CRYPTO_SM4_SMS4_IPP_H
#define CRYPTO_SM4_SMS4_IPP_H

#ifdef __cplusplus
extern "C" {
#endif

int ipp_sms4_cbc_encrypt(const unsigned char *in, unsigned char *out, int len, const unsigned char *key,
                         const unsigned char *iv);
int ipp_sms4_cbc_decrypt(const unsigned char *in, unsigned char *out, int len, const unsigned char *key,
                         const unsigned char *iv);

#ifdef __cplusplus
}
#endif

#endif
