/* The system's IPP Cryptography kit: the subset of the kit's interface that
 * the crypto library extensions call, one header per area. */
#ifndef IPPCP_H
#define IPPCP_H

#include "ippcp/ippcp_types.h"
#include "ippcp/ippcp_sm3.h"
#include "ippcp/ippcp_sms4.h"

#endif
