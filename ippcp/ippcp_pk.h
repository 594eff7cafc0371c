/* The kit's public-key services: big numbers, Montgomery arithmetic, the
 * pseudo-random generator, the SM2 curve and RSA.
 *
 * Every object is caller-allocated: ask its size, allocate, initialise, use,
 * free. Objects hold no pointers, so a byte copy is an independent object.
 * Arithmetic stands on libcrypto's BN and EC_POINT routines. */
#ifndef NUBO_IPPCP_PK_H
#define NUBO_IPPCP_PK_H

#include <stdint.h>

#include "ippcp/ippcp_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- big numbers ---- */

typedef struct ipp_bignum_st IppsBigNumState;
typedef enum { IppsBigNumNEG = 0, IppsBigNumPOS = 1 } IppsBigNumSGN;

IppStatus ippsBigNumGetSize(int length, int *pSize);
IppStatus ippsBigNumInit(int length, IppsBigNumState *pBN);
IppStatus ippsSet_BN(IppsBigNumSGN sgn, int length, const Ipp32u *pData, IppsBigNumState *pBN);
IppStatus ippsGet_BN(IppsBigNumSGN *pSgn, int *pLength, Ipp32u *pData, const IppsBigNumState *pBN);
IppStatus ippsSetOctString_BN(const Ipp8u *pStr, int strLen, IppsBigNumState *pBN);
IppStatus ippsGetOctString_BN(Ipp8u *pStr, int strLen, const IppsBigNumState *pBN);
/* Room of the number in words. */
IppStatus ippsGetSize_BN(const IppsBigNumState *pBN, int *pSize);
/* Bit length of the value (0 for zero). */
IppStatus ippsGetBitSize_BN(const IppsBigNumState *pBN, int *pBits);
IppStatus ippsAdd_BN(const IppsBigNumState *pA, const IppsBigNumState *pB, IppsBigNumState *pR);
IppStatus ippsMul_BN(const IppsBigNumState *pA, const IppsBigNumState *pB, IppsBigNumState *pR);
IppStatus ippsMod_BN(const IppsBigNumState *pA, const IppsBigNumState *pM, IppsBigNumState *pR);

/* ---- Montgomery arithmetic over an odd modulus ---- */

typedef struct ipp_mont_st IppsMontState;

IppStatus ippsMontGetSize(int length, int *pSize);
IppStatus ippsMontInit(int length, IppsMontState *pMont);
IppStatus ippsMontSet(const Ipp32u *pModulus, int length, IppsMontState *pMont);
/* R = A * 2^(32*length) mod m. */
IppStatus ippsMontForm(const IppsBigNumState *pA, const IppsMontState *pMont, IppsBigNumState *pR);
/* R = A * B * 2^(-32*length) mod m. */
IppStatus ippsMontMul(const IppsBigNumState *pA, const IppsBigNumState *pB,
                      const IppsMontState *pMont, IppsBigNumState *pR);

/* ---- pseudo-random generator ---- */

typedef struct ipp_prng_st IppsPRNGState;

IppStatus ippsPRNGGetSize(int *pSize);
IppStatus ippsPRNGInit(int seedBits, IppsPRNGState *pRnd);
IppStatus ippsPRNGSetSeed(const IppsBigNumState *pSeed, IppsPRNGState *pRnd);
/* nBits of output, a function of the seed and the number of draws alone. */
IppStatus ippsPRNGen_BN(IppsBigNumState *pRand, int nBits, IppsPRNGState *pRnd);

/* ---- prime-field curves (the SM2 curve) ---- */

typedef struct ipp_eccp_st IppsECCPState;
typedef struct ipp_eccp_point_st IppsECCPPointState;

enum { IppECCPStdSM2 = 0x1000B };

typedef enum {
    ippECValid = 0,
    ippECPointIsAtInfinite = 1,
    ippECPointIsNotValid = 2,
    ippECInvalidSignature = 3,
    ippECInvalidPrivateKey = 4,
    ippECInvalidPublicKey = 5,
} IppECResult;

IppStatus ippsECCPGetSize(int feBitSize, int *pSize);
IppStatus ippsECCPInit(int feBitSize, IppsECCPState *pEC);
IppStatus ippsECCPSetStd(int stdCode, IppsECCPState *pEC);
/* Uses the base-point table of the SM2 curve for [k]G. */
IppStatus ippsECCPBindGxyTblStdSM2(IppsECCPState *pEC);

IppStatus ippsECCPPointGetSize(int feBitSize, int *pSize);
IppStatus ippsECCPPointInit(int feBitSize, IppsECCPPointState *pPoint);
/* Stores the coordinates; checks nothing. */
IppStatus ippsECCPSetPoint(const IppsBigNumState *pX, const IppsBigNumState *pY,
                           IppsECCPPointState *pPoint, const IppsECCPState *pEC);
IppStatus ippsECCPSetPointAtInfinity(IppsECCPPointState *pPoint, const IppsECCPState *pEC);
IppStatus ippsECCPGetPoint(IppsBigNumState *pX, IppsBigNumState *pY,
                           const IppsECCPPointState *pPoint, const IppsECCPState *pEC);
IppStatus ippsECCPCheckPoint(const IppsECCPPointState *pPoint, IppECResult *pResult,
                             const IppsECCPState *pEC);
IppStatus ippsECCPAddPoint(const IppsECCPPointState *pP, const IppsECCPPointState *pQ,
                           IppsECCPPointState *pR, const IppsECCPState *pEC);
/* R = [k]P; a null P means the base point G. */
IppStatus ippsECCPMulPointScalar(const IppsECCPPointState *pP, const IppsBigNumState *pK,
                                 IppsECCPPointState *pR, const IppsECCPState *pEC);
/* Sets the regular key pair (either part may be null). */
IppStatus ippsECCPSetKeyPair(const IppsBigNumState *pPrivate, const IppsECCPPointState *pPublic,
                             int regular, IppsECCPState *pEC);
/* SM2 signature of digest e with the regular private key and the caller's k
 * in [1, n-1]; fails with ippStsEphemeralKeyErr when k gives r = 0, r + k = n
 * or s = 0. */
IppStatus ippsECCPSignSM2(const IppsBigNumState *pMsgDigest, const IppsBigNumState *pEphPrivate,
                          IppsBigNumState *pSignR, IppsBigNumState *pSignS, IppsECCPState *pEC);
/* Verifies (r, s) over e with the regular public key. */
IppStatus ippsECCPVerifySM2(const IppsBigNumState *pMsgDigest, const IppsBigNumState *pSignR,
                            const IppsBigNumState *pSignS, IppECResult *pResult,
                            IppsECCPState *pEC);

const char *ippsECCGetResultString(IppECResult code);

/* ---- RSA ---- */

typedef struct ipp_rsa_key_st IppsRSAPublicKeyState;
typedef struct ipp_rsa_key_st IppsRSAPrivateKeyState;

typedef enum {
    ippHashAlg_SHA1 = 1,
    ippHashAlg_SHA256 = 2,
    ippHashAlg_SHA224 = 3,
    ippHashAlg_SHA512 = 4,
    ippHashAlg_SHA384 = 5,
    ippHashAlg_MD5 = 6,
    ippHashAlg_SM3 = 7,
} IppHashAlgId;

IppStatus ippsRSA_GetSizePublicKey(int modulusBits, int expBits, int *pKeySize);
IppStatus ippsRSA_InitPublicKey(int modulusBits, int expBits, IppsRSAPublicKeyState *pKey,
                                int keySize);
IppStatus ippsRSA_SetPublicKey(const IppsBigNumState *pModulus, const IppsBigNumState *pExp,
                               IppsRSAPublicKeyState *pKey);
/* Private key of the plain kind: n and d. */
IppStatus ippsRSA_GetSizePrivateKeyType1(int modulusBits, int expBits, int *pKeySize);
IppStatus ippsRSA_InitPrivateKeyType1(int modulusBits, int expBits, IppsRSAPrivateKeyState *pKey,
                                      int keySize);
IppStatus ippsRSA_SetPrivateKeyType1(const IppsBigNumState *pModulus,
                                     const IppsBigNumState *pPrivateExp,
                                     IppsRSAPrivateKeyState *pKey);
/* Private key of the CRT kind: p, q, dP, dQ, qInv. */
IppStatus ippsRSA_GetSizePrivateKeyType2(int pBits, int qBits, int *pKeySize);
IppStatus ippsRSA_InitPrivateKeyType2(int pBits, int qBits, IppsRSAPrivateKeyState *pKey,
                                      int keySize);
IppStatus ippsRSA_SetPrivateKeyType2(const IppsBigNumState *pP, const IppsBigNumState *pQ,
                                     const IppsBigNumState *pDp, const IppsBigNumState *pDq,
                                     const IppsBigNumState *pQinv, IppsRSAPrivateKeyState *pKey);
IppStatus ippsRSA_GetBufferSizePublicKey(int *pSize, const IppsRSAPublicKeyState *pKey);
IppStatus ippsRSA_GetBufferSizePrivateKey(int *pSize, const IppsRSAPrivateKeyState *pKey);

IppStatus ippsRSA_Encrypt(const IppsBigNumState *pPtxt, IppsBigNumState *pCtxt,
                          const IppsRSAPublicKeyState *pKey, Ipp8u *pBuffer);
IppStatus ippsRSA_Decrypt(const IppsBigNumState *pCtxt, IppsBigNumState *pPtxt,
                          const IppsRSAPrivateKeyState *pKey, Ipp8u *pBuffer);
/* RSAES-PKCS1-v1_5; the padding string is drawn by the kit. */
IppStatus ippsRSAEncrypt_PKCSv15(const Ipp8u *pSrc, int srcLen, Ipp8u *pDst,
                                 const IppsRSAPublicKeyState *pKey, Ipp8u *pBuffer);
/* Reads k bytes of ciphertext; pDst needs room for k - 11 bytes. */
IppStatus ippsRSADecrypt_PKCSv15(const Ipp8u *pSrc, Ipp8u *pDst, int *pDstLen,
                                 const IppsRSAPrivateKeyState *pKey, Ipp8u *pBuffer);
/* Signatures hash the whole message; the public key, when given, checks the
 * result before it leaves the kit. */
IppStatus ippsRSASign_PKCS1v15(const Ipp8u *pMsg, int msgLen, Ipp8u *pSign,
                               const IppsRSAPrivateKeyState *pPrvKey,
                               const IppsRSAPublicKeyState *pPubKey, IppHashAlgId hashAlg,
                               Ipp8u *pBuffer);
IppStatus ippsRSAVerify_PKCS1v15(const Ipp8u *pMsg, int msgLen, const Ipp8u *pSign,
                                 int *pIsValid, const IppsRSAPublicKeyState *pKey,
                                 IppHashAlgId hashAlg, Ipp8u *pBuffer);
IppStatus ippsRSASign_PSS(const Ipp8u *pMsg, int msgLen, const Ipp8u *pSalt, int saltLen,
                          Ipp8u *pSign, const IppsRSAPrivateKeyState *pPrvKey,
                          const IppsRSAPublicKeyState *pPubKey, IppHashAlgId hashAlg,
                          Ipp8u *pBuffer);
/* Recovers the salt length from the encoded message. */
IppStatus ippsRSAVerify_PSS(const Ipp8u *pMsg, int msgLen, const Ipp8u *pSign, int *pIsValid,
                            const IppsRSAPublicKeyState *pKey, IppHashAlgId hashAlg,
                            Ipp8u *pBuffer);

#ifdef __cplusplus
}
#endif

#endif
