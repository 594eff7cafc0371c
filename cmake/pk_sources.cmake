# The kit's public-key services and SM2/RSA over them.
target_sources(ippcp PRIVATE
  ippcp/pk_bn.cpp
  ippcp/pk_eccp.cpp
  ippcp/pk_mont.cpp
  ippcp/pk_prng.cpp
  ippcp/pk_rsa.cpp
  ippcp/pk_status.cpp)
target_sources(nubo PRIVATE
  crypto/sm2/sm2_asn1.c
  crypto/sm2/sm2_crypt.cpp
  crypto/sm2/sm2_ipp.cpp
  crypto/sm2/sm2_sign.cpp
  crypto/rsa/rsa_crpt.cpp
  crypto/rsa/rsa_ipp.cpp
  crypto/rsa/rsa_pmeth.cpp
  crypto/sm2/sm2_pmeth.cpp
  crypto/ec/ec_ameth.cpp
  crypto/ec/ec_pmeth.cpp
  crypto/evp/digest_sm.cpp
  crypto/evp/pmeth_sm.cpp)
target_include_directories(nubo PRIVATE ${PROJECT_SOURCE_DIR})

