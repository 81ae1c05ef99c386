// Names DecodePnm as the decoder before fuzz_format.h, whose fuzz target calls it.
#define QUORVIN_FUZZ_DECODER DecodePnm
#include "fuzz_format.h"
