// Names DecodeAnyPicture as the decoder before fuzz_format.h, whose fuzz target calls it.
#define QUORVIN_FUZZ_DECODER DecodeAnyPicture
#include "fuzz_format.h"
