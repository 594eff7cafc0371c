/* The key-exchange context. */
#ifndef NUBO_KE_INTERNAL_H
#define NUBO_KE_INTERNAL_H

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "nubo.h"

/* Length of each random, client and server. */
#define NUBO_KE_RANDOM_LEN 32
/* The pre-master key is encrypted to the server and forms the last 48 bytes of Z. */
#define NUBO_KE_PRE_MASTER_KEY_LEN 48
/* Size of the per-context wrapping key and IV. */
#define NUBO_KE_WRAPPING_LEN 16
/* Buffer size of each wrapped 16-byte session value. */
#define NUBO_KE_WRAPPED_LEN 32

NUBO_BEGIN_DECLS

struct nubo_ke_st {
    /* The four objects are owned by the context and freed by nubo_ke_free. */
    EVP_PKEY *enc_key;
    X509 *enc_cert;
    EVP_PKEY *sig_key;
    X509 *sig_cert;
    /* Both names are heap copies made with OPENSSL_malloc; null means not set. */
    char *ca_file;
    char *ca_path;
    unsigned char client_random[NUBO_KE_RANDOM_LEN];
    /* A length of 0 marks a value not yet set; nubo_ke_key_exchange checks these lengths. */
    int client_random_len;
    unsigned char server_random[NUBO_KE_RANDOM_LEN];
    int server_random_len;
    unsigned char pre_master_key[NUBO_KE_PRE_MASTER_KEY_LEN];
    int pre_master_key_len;
    unsigned char wbsm4_key[NUBO_KE_WRAPPING_LEN];
    int wbsm4_key_len;
    unsigned char wbsm4_iv[NUBO_KE_WRAPPING_LEN];
    int wbsm4_iv_len;
    /* The four wrapped session values are written in the order key, IV, HMAC key, CMAC key. */
    unsigned char wrapped_key[NUBO_KE_WRAPPED_LEN];
    int wrapped_key_len;
    unsigned char wrapped_iv[NUBO_KE_WRAPPED_LEN];
    int wrapped_iv_len;
    unsigned char wrapped_hmac_key[NUBO_KE_WRAPPED_LEN];
    int wrapped_hmac_key_len;
    unsigned char wrapped_cmac_key[NUBO_KE_WRAPPED_LEN];
    int wrapped_cmac_key_len;
};

/* Derives the four session values and stores them wrapped; the last step of
 * the client key exchange. */
nubo_status_t nubo_ke_key_exchange(nubo_ke_t *ks);

NUBO_END_DECLS

#endif
