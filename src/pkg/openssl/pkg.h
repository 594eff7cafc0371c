/* The layer over the crypto library. Functions return 0 or -1, or an object
 * or null; they never log and leave reasons on the crypto library's error
 * queue, which pkg_error_string reads. Every _free accepts null. */
#ifndef NUBO_PKG_H
#define NUBO_PKG_H

#include <stddef.h>

#include <openssl/cmac.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include "nubo/nubo_decls.h"

NUBO_BEGIN_DECLS

/* Start-up and error queue. */
int pkg_init(void);
void pkg_error_clear(void);
const char *pkg_error_string(void);
int pkg_rand_hex(int len, char *buf);

/* Base64. A null out asks for the size. */
int pkg_base64_decode(const char *in, int in_len, unsigned char *out, int *out_len);
int pkg_base64_encode(const unsigned char *in, int in_len, int line_breaks, char *out, int *out_len);

/* Symmetric ciphers. */
typedef struct pkg_cipher_info_st {
    int aead;
    int is_gcm;
    int is_ccm;
    int key_len;
    int iv_len;
} pkg_cipher_info_t;

int pkg_cipher_info(const EVP_CIPHER *cipher, pkg_cipher_info_t *info);
EVP_CIPHER_CTX *pkg_cipher_new(const EVP_CIPHER *cipher, const unsigned char *key, int key_len, const unsigned char *iv,
                               int iv_len, const unsigned char *aad, int aad_len, const unsigned char *tag, int tag_len,
                               int padding, int enc);
/* out_len only reports what was written: the caller gives enough room. */
int pkg_cipher_update(EVP_CIPHER_CTX *ctx, const unsigned char *in, int in_len, unsigned char *out, int *out_len);
int pkg_cipher_final(EVP_CIPHER_CTX *ctx, unsigned char *out, int *out_len, int tag_len, unsigned char *tag);
void pkg_cipher_free(EVP_CIPHER_CTX *ctx);

/* MACs, key derivation and random bytes. */
HMAC_CTX *pkg_hmac_new(const char *digest_name, const unsigned char *key, int key_len);
int pkg_hmac_update(HMAC_CTX *ctx, const unsigned char *data, int len);
int pkg_hmac_final(HMAC_CTX *ctx, unsigned char *out, int *out_len);
void pkg_hmac_free(HMAC_CTX *ctx);

CMAC_CTX *pkg_cmac_new(const EVP_CIPHER *cipher, const unsigned char *key, int key_len);
int pkg_cmac_update(CMAC_CTX *ctx, const unsigned char *data, int len);
int pkg_cmac_final(CMAC_CTX *ctx, unsigned char *out, int *out_len);
void pkg_cmac_free(CMAC_CTX *ctx);

int pkg_kdf(const char *digest_name, const unsigned char *z, size_t z_len, unsigned char *out, int out_len);
int pkg_rand_bytes(int len, unsigned char *buf);

/* Public keys and signatures. */
int pkg_pkey_encrypt(EVP_PKEY *pkey, const unsigned char *in, int in_len, int rsa_padding, unsigned char *out,
                     int *out_len);
void pkg_pkey_free(EVP_PKEY *pkey);

EVP_MD_CTX *pkg_verify_new(const char *digest_name, EVP_PKEY *pkey);
int pkg_verify_update(EVP_MD_CTX *ctx, const void *data, size_t len);
int pkg_verify_final(EVP_MD_CTX *ctx, const unsigned char *sig, unsigned int sig_len);
void pkg_verify_free(EVP_MD_CTX *ctx);

/* Certificates and stores. */
void pkg_x509_free(X509 *cert);
void pkg_x509_stack_free(STACK_OF(X509) * certs);
X509_STORE *pkg_x509_store_new(void);
void pkg_x509_store_free(X509_STORE *store);
int pkg_x509_store_load(X509_STORE *store, const char *ca_file, const char *ca_path);
/* partial_chain 0 or more lets any certificate of the store anchor a chain. */
int pkg_x509_verify(X509 *cert, X509_STORE *store, STACK_OF(X509) * untrusted, STACK_OF(X509) * trusted,
                    STACK_OF(X509_CRL) * crls, int partial_chain);

/* Readers. data holds len bytes, or a NUL-terminated file path when len is 0.
 * Each tries PEM (not for PKCS#12), one-line base64 of DER, then DER, and
 * clears the error queue after a successful read. */
X509 *pkg_x509_read(const void *data, int len, const char *password);
PKCS7 *pkg_pkcs7_read(const void *data, int len, const char *password);
EVP_PKEY *pkg_private_key_read(const void *data, int len, const char *password);
EVP_PKEY *pkg_public_key_read(const void *data, int len, const char *password);
PKCS12 *pkg_pkcs12_read(const void *data, int len);
/* A private key, else the private key of a PKCS#12. */
EVP_PKEY *pkg_private_key_load(const void *data, int len, const char *password);
/* A certificate, else the last certificate of a PKCS#7, else the certificate
 * of a PKCS#12. */
X509 *pkg_certificate_load(const void *data, int len, const char *password);
/* Deep copies of a PKCS#7's lists; either output may be null, not both. */
int pkg_pkcs7_get_certs(PKCS7 *p7, STACK_OF(X509) * *certs_out, STACK_OF(X509_CRL) * *crls_out);
int pkg_pkcs12_parse(PKCS12 *p12, const char *password, EVP_PKEY **key_out, X509 **cert_out, STACK_OF(X509) * *ca_out);
void pkg_pkcs7_free(PKCS7 *p7);
void pkg_pkcs12_free(PKCS12 *p12);

/* Key objects from raw big-endian numbers. */
EVP_PKEY *pkg_ec_pkey_new(const char *curve_name, const unsigned char *d, int d_len, const unsigned char *point,
                          int point_len);
EVP_PKEY *pkg_rsa_pkey_new(const unsigned char *n, int n_len, const unsigned char *d, int d_len);

/* White-box SM4 key wrapping (ECB or CBC, PKCS#7; a null out asks for the
 * size): 0, or NUBO_ERR_ENCRYPT for any failure, decryption included. */
int pkg_wbsm4_encrypt(const unsigned char *key, int key_len, const unsigned char *iv, int iv_len,
                      const unsigned char *in, int in_len, unsigned char *out, int *out_len);
int pkg_wbsm4_decrypt(const unsigned char *key, int key_len, const unsigned char *iv, int iv_len,
                      const unsigned char *in, int in_len, unsigned char *out, int *out_len);

NUBO_END_DECLS

#endif
