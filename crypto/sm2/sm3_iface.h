/* The SM3 bridge over the kit's SM3 state, as the SM2 and RSA code call it. */
#ifndef NUBO_SM3_IFACE_H
#define NUBO_SM3_IFACE_H

#ifdef __cplusplus
extern "C" {
#endif

void *ipp_sm3_new(void);
int ipp_sm3_init(void *state);
int ipp_sm3_update(void *state, const unsigned char *data, int len);
int ipp_sm3_final(void *state, unsigned char *digest);
void ipp_sm3_free(void *state);

#ifdef __cplusplus
}
#endif

#endif
