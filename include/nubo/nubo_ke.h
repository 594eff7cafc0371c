/* The client side of the key exchange and the session operations. A context
 * belongs to its caller from nubo_ke_new to nubo_ke_free and must not be used
 * by two threads at once. */
#ifndef NUBO_KE_H
#define NUBO_KE_H

#include "nubo_base.h"

NUBO_BEGIN_DECLS

typedef struct nubo_ke_st nubo_ke_t;

nubo_status_t nubo_ke_new(nubo_ke_t **ks);
/* Wipes and releases the context; a null context is fine. */
nubo_status_t nubo_ke_free(nubo_ke_t *ks);

/* The server's certificates or public keys, given in advance: each stands in
 * when the server's answer carries none. A null argument keeps its side; a
 * length of 0 means the argument is a file path. */
nubo_status_t nubo_ke_set_certificate(nubo_ke_t *ks, const void *sig_cert, int sig_cert_len, const void *enc_cert,
                                      int enc_cert_len, const char *key_pass);
nubo_status_t nubo_ke_set_public_key(nubo_ke_t *ks, const void *sig_key, int sig_key_len, const void *enc_key,
                                     int enc_key_len, const char *key_pass);
/* The root certificates that the server's signing certificate must chain to. */
nubo_status_t nubo_ke_set_root_certificate(nubo_ke_t *ks, const char *ca_file, const char *ca_path);

/* Draws and keeps a new 32-byte client random; out may be null. */
nubo_status_t nubo_ke_client_hello(nubo_ke_t *ks, unsigned char *out, int *out_len);

/* Checks the server's answer, encrypts a new pre-master key to the server's
 * encryption key into out (a null out asks for the size and still completes
 * the exchange) and derives the session keys. */
nubo_status_t nubo_ke_client_key_exchange(nubo_ke_t *ks, const unsigned char *srvr_rand, int srvr_rand_len,
                                          const unsigned char *srvr_sig_cert, int srvr_sig_cert_len,
                                          const unsigned char *srvr_enc_cert, int srvr_enc_cert_len,
                                          const unsigned char *srvr_sign, int srvr_sign_len, unsigned char *out,
                                          int *out_len);

/* Session operations: SM4-CBC with PKCS#7 (the output needs in_len + 16
 * bytes to encrypt, in_len to decrypt), HMAC-SM3 (32 bytes), CMAC-SM4 (16). */
nubo_status_t nubo_ke_encrypt(nubo_ke_t *ks, const unsigned char *in, int in_len, unsigned char *out, int *out_len);
nubo_status_t nubo_ke_decrypt(nubo_ke_t *ks, const unsigned char *in, int in_len, unsigned char *out, int *out_len);
nubo_status_t nubo_ke_hmac(nubo_ke_t *ks, const unsigned char *in, int in_len, unsigned char *out, int *out_len);
nubo_status_t nubo_ke_cmac(nubo_ke_t *ks, const unsigned char *in, int in_len, unsigned char *out, int *out_len);

NUBO_END_DECLS

#endif
