/* The security library's public interface: include this one header. */
#ifndef NUBO_H
#define NUBO_H

#include "nubo/nubo_base.h"
#include "nubo/nubo_log_levels.h"
#include "nubo/nubo_crypto.h"
#include "nubo/nubo_keys.h"
#include "nubo/nubo_ke.h"

#endif
